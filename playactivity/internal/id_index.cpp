/*
 * Maps ids to array positions by hashing and linear probing; the totals use that index to reach an
 * id's entry and add to it.
 */
#include "id_index.h"

#include <utility>

namespace playactivity {

size_t IdIndex::slotOf(long long id) const {
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(static_cast<unsigned long long>(id) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
  while (slots_[i].used && slots_[i].id != id) i = (i + 1) & mask;
  return i;
}

bool IdIndex::find(long long id, size_t& position) const {
  // Without a table, slotOf's mask would wrap around and it would read a slot that does not exist.
  if (slots_.empty()) return false;
  const Slot& slot = slots_[slotOf(id)];
  if (!slot.used) return false;
  position = slot.position;
  return true;
}

bool IdIndex::add(long long id, size_t position) {
  if ((used_ + 1) * 2 > slots_.size()) {
    HeapArray<Slot> old(std::move(slots_));
    if (!slots_.assign(old.size() < 64 ? 128 : old.size() * 2, Slot{0, 0, false})) {
      slots_ = std::move(old);
      return false;
    }
    // A slot's place depends on the mask, so entries are hashed again.
    for (const Slot& slot : old) {
      if (slot.used) slots_[slotOf(slot.id)] = slot;
    }
  }
  // A repeated id would be counted twice in used_; entryOf calls find first.
  slots_[slotOf(id)] = Slot{id, position, true};
  ++used_;
  return true;
}

bool TotalsById::add(long long id, long long seconds) {
  Entry* entry = index_.entryOf(entries_, id, Entry{id, 0});
  if (entry == nullptr) return false;
  entry->seconds += seconds;
  return true;
}

}  // namespace playactivity
