// Tables keyed by id (a game's), for ids in any order and number, without
// the C++ runtime's maps (heap_array.h says why).
#pragma once

#include <cstddef>

#include "heap_array.h"

namespace playactivity {

// Where each id stands in an array of the caller's, for ids in any order and
// number: open addressing over a power-of-two table, at most half full.
class IdIndex {
 public:
  // The position recorded for `id`; false when it has none.
  bool find(long long id, size_t& position) const;
  // Records `position` for an `id` that has none; false when memory runs
  // out (nothing is recorded then).
  [[nodiscard]] bool add(long long id, size_t position);

  // The entry of `id` in `entries`, the array whose positions this index
  // holds; an id without one gets `fresh`, appended. Null when memory runs
  // out (nothing is added then).
  template <typename T>
  T* entryOf(HeapArray<T>& entries, long long id, const T& fresh) {
    size_t position = 0;
    if (find(id, position)) return &entries[position];
    if (!entries.push_back(fresh)) return nullptr;
    if (!add(id, entries.size() - 1)) {
      entries.pop_back();
      return nullptr;
    }
    return &entries.back();
  }

 private:
  struct Slot {
    long long id;
    size_t position;
    bool used;
  };
  size_t slotOf(long long id) const;
  HeapArray<Slot> slots_;
  size_t used_ = 0;
};

// Whole seconds per id (a game's), for ids in any order and number, in the
// order the ids came.
class TotalsById {
 public:
  struct Entry {
    long long id;
    long long seconds;
  };
  // False when memory runs out (the totals are then as they were).
  [[nodiscard]] bool add(long long id, long long seconds);
  const Entry* begin() const { return entries_.begin(); }
  const Entry* end() const { return entries_.end(); }

 private:
  HeapArray<Entry> entries_;
  IdIndex index_;
};

}  // namespace playactivity
