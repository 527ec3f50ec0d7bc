/*
 * Sums seconds per id in a hash table that add enlarges before probing, so slotOf's loop always
 * meets the id or a free slot.
 */
#include "heap_array.h"

#include <utility>

namespace playactivity {

TotalsById::Entry& TotalsById::slotOf(long long id) {
  // Open addressing over a power-of-two table, at most half full.
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(static_cast<unsigned long long>(id) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
  while (slots_[i].used && slots_[i].id != id) i = (i + 1) & mask;
  return slots_[i];
}

bool TotalsById::add(long long id, long long seconds) {
  if ((used_ + 1) * 2 > slots_.size()) {
    HeapArray<Entry> old(std::move(slots_));
    // With 64 ids in 128 slots, (64 + 1) * 2 exceeds 128, so the next call doubles the table, even
    // for a known id.
    if (!slots_.assign(old.size() < 64 ? 128 : old.size() * 2, Entry{0, 0, false})) {
      slots_ = std::move(old);
      return false;
    }
    for (const Entry& entry : old) {
      if (entry.used) slotOf(entry.id) = entry;
    }
  }
  Entry& slot = slotOf(id);
  if (!slot.used) {
    slot = Entry{id, 0, true};
    ++used_;
  }
  slot.seconds += seconds;
  return true;
}

}  // namespace playactivity
