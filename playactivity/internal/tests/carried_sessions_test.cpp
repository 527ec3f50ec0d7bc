// Which incoming sessions are new: markNewSessions on small arrays, and on a
// large shuffled one against a plain count.
#include "carry/carried_sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

namespace playactivity {
namespace {

struct Identity {
  long long romId;
  long long start;
};

void fill(HeapArray<CarriedSession>& incoming, const std::vector<Identity>& sessions) {
  for (const Identity& s : sessions) {
    ASSERT_TRUE(incoming.push_back({s.romId, s.start, 60, s.start + 60, true, false, false, incoming.size()}));
  }
}

void fill(HeapArray<SessionIdentity>& existing, const std::vector<Identity>& sessions) {
  for (const Identity& s : sessions) ASSERT_TRUE(existing.push_back({s.romId, s.start}));
}

TEST(MarkNewSessions, ASessionIsNewUnlessTheCardHasAsManyOfItsGameAndSecond) {
  const struct {
    const char* name;
    std::vector<Identity> incoming;
    std::vector<Identity> onCard;
    std::vector<bool> isNew;       // in the order the sessions came
    long long newGamesBelowZero;
  } kCases[] = {
      {"nothing comes", {}, {{1, 100}}, {}, 0},
      {"an empty card", {{1, 100}, {2, 100}}, {}, {true, true}, 0},
      {"already there", {{1, 100}}, {{1, 100}}, {false}, 0},
      {"another game's second", {{1, 100}}, {{2, 100}}, {true}, 0},
      {"another second of the game", {{1, 100}}, {{1, 101}}, {true}, 0},
      {"two of one second, one there", {{1, 100}, {1, 100}}, {{1, 100}}, {false, true}, 0},
      {"one of one second, two there", {{1, 100}}, {{1, 100}, {1, 100}}, {false}, 0},
      {"the card's order does not matter",
       {{3, 5}, {1, 100}, {2, 7}},
       {{2, 7}, {9, 9}, {1, 100}, {0, 0}},
       {true, false, false},
       0},
      {"the order they came in is kept",
       {{2, 50}, {1, 100}, {2, 10}, {1, 100}},
       {{1, 100}},
       {true, false, true, true},
       0},
      {"a dry run's new games, each counted once",
       {{-2, 100}, {-3, 100}, {-2, 200}, {4, 100}},
       {{4, 100}},
       {true, true, true, false},
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HeapArray<CarriedSession> incoming;
    HeapArray<SessionIdentity> existing;
    fill(incoming, c.incoming);
    fill(existing, c.onCard);
    EXPECT_EQ(markNewSessions(incoming, existing), c.newGamesBelowZero);
    ASSERT_EQ(incoming.size(), c.incoming.size());
    for (size_t i = 0; i < incoming.size(); ++i) {
      EXPECT_EQ(incoming[i].romId, c.incoming[i].romId) << i;
      EXPECT_EQ(incoming[i].start, c.incoming[i].start) << i;
      EXPECT_EQ(incoming[i].order, i);
      EXPECT_EQ(incoming[i].isNew, c.isNew[i]) << i;
    }
  }
}

// Many sessions in few games and seconds, so that identities repeat on both
// sides: per identity, exactly the sessions beyond the card's count are new.
TEST(MarkNewSessions, ManyRepeatedIdentitiesAgreeWithAPlainCount) {
  std::mt19937 random(20240501);
  std::uniform_int_distribution<long long> game(-3, 12);
  std::uniform_int_distribution<long long> second(0, 40);
  std::vector<Identity> comes;
  std::vector<Identity> onCard;
  for (int i = 0; i < 20000; ++i) comes.push_back({game(random), second(random)});
  for (int i = 0; i < 15000; ++i) onCard.push_back({game(random) < 0 ? 1 : game(random), second(random)});

  HeapArray<CarriedSession> incoming;
  HeapArray<SessionIdentity> existing;
  fill(incoming, comes);
  fill(existing, onCard);
  const long long newGames = markNewSessions(incoming, existing);

  std::map<std::pair<long long, long long>, long long> room;  // sessions the card still lacks
  for (const Identity& s : onCard) --room[{s.romId, s.start}];
  std::map<long long, bool> gamesBelowZero;
  for (size_t i = 0; i < comes.size(); ++i) {
    const bool expectNew = ++room[{comes[i].romId, comes[i].start}] > 0;
    ASSERT_EQ(incoming[i].isNew, expectNew) << i;
    ASSERT_EQ(incoming[i].order, i);
    if (expectNew && comes[i].romId < 0) gamesBelowZero[comes[i].romId] = true;
  }
  EXPECT_EQ(newGames, static_cast<long long>(gamesBelowZero.size()));
}

}  // namespace
}  // namespace playactivity
