/*
 * Decides which incoming sessions the card lacks by sorting both lists into the same order, game
 * then start second, and walking the incoming one in groups of equal identity. For each group a
 * binary search counts the card's matching sessions, and that many incoming ones are taken as
 * already there. Both arrays are reordered in place: the incoming one gets its arrival order back
 * at the end, the card's list stays sorted.
 */
#include "carried_sessions.h"

#include <algorithm>

namespace playactivity {

namespace {

// Compares rather than subtracts, since a difference of two 64-bit values can overflow or lose its
// sign when cut to int.
int compareNumbers(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compareIdentities(const void* left, const void* right) {
  const auto* a = static_cast<const SessionIdentity*>(left);
  const auto* b = static_cast<const SessionIdentity*>(right);
  const int byGame = compareNumbers(a->romId, b->romId);
  return byGame != 0 ? byGame : compareNumbers(a->start, b->start);
}

// The arrival order breaks ties: std::sort is not stable, and without it either of two equal
// sessions could be the one marked new.
int compareByIdentityThenOrder(const void* left, const void* right) {
  const auto* a = static_cast<const CarriedSession*>(left);
  const auto* b = static_cast<const CarriedSession*>(right);
  const int byGame = compareNumbers(a->romId, b->romId);
  if (byGame != 0) return byGame;
  const int byStart = compareNumbers(a->start, b->start);
  return byStart != 0 ? byStart : compareNumbers(static_cast<long long>(a->order),
                                                 static_cast<long long>(b->order));
}

int compareByOrder(const void* left, const void* right) {
  return compareNumbers(static_cast<long long>(static_cast<const CarriedSession*>(left)->order),
                        static_cast<long long>(static_cast<const CarriedSession*>(right)->order));
}

// The first identity in the sorted `existing` that is not below `key`.
size_t lowerBound(const HeapArray<SessionIdentity>& existing, const SessionIdentity& key) {
  // The answer stays within low..high; when every identity is below the key, both meet at size(),
  // which callers must not index.
  size_t low = 0;
  size_t high = existing.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (compareIdentities(&existing[middle], &key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// How many sessions of the card have the identity `key`.
size_t countOnCard(const HeapArray<SessionIdentity>& existing, const SessionIdentity& key) {
  size_t count = 0;
  for (size_t i = lowerBound(existing, key);
       i < existing.size() && compareIdentities(&existing[i], &key) == 0; ++i) {
    ++count;
  }
  return count;
}

}  // namespace

long long markNewSessions(HeapArray<CarriedSession>& incoming,
                          HeapArray<SessionIdentity>& existing) {
  if (incoming.size() == 0) return 0;
  // std::sort rather than qsort: the comparisons inlined, for the hundred
  // thousand sessions of a merge.
  std::sort(existing.begin(), existing.end(),
            [](const SessionIdentity& a, const SessionIdentity& b) { return compareIdentities(&a, &b) < 0; });
  std::sort(incoming.begin(), incoming.end(), [](const CarriedSession& a, const CarriedSession& b) {
    return compareByIdentityThenOrder(&a, &b) < 0;
  });

  long long newGamesBelowZero = 0;
  // Zero matches no id below zero. Remembering one id is enough because the sort puts all groups
  // of a game side by side.
  long long lastCountedGame = 0;  // ids below zero are counted once each
  size_t group = 0;
  while (group < incoming.size()) {
    const SessionIdentity key = {incoming[group].romId, incoming[group].start};
    const size_t onCard = countOnCard(existing, key);
    size_t end = group;
    for (; end < incoming.size() && incoming[end].romId == key.romId &&
           incoming[end].start == key.start;
         ++end) {
      // With one such session on the card and three incoming, positions 0, 1 and 2 give false,
      // true, true.
      incoming[end].isNew = end - group >= onCard;
      if (incoming[end].isNew && key.romId < 0 && key.romId != lastCountedGame) {
        lastCountedGame = key.romId;
        ++newGamesBelowZero;
      }
    }
    group = end;
  }
  std::sort(incoming.begin(), incoming.end(),
            [](const CarriedSession& a, const CarriedSession& b) { return compareByOrder(&a, &b) < 0; });
  return newGamesBelowZero;
}

}  // namespace playactivity
