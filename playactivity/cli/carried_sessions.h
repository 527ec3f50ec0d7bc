// The sessions a carry brings, held in memory, and the choice of those that
// are not yet on the card. Plain arrays from malloc: the program runs
// without the C++ runtime, and sorting two arrays of 100,000 sessions costs
// a fraction of what SQLite's sorter and temporary indexes would.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace playactivity_cli {

// A growing array of plain values; add() fails (false) when memory runs out.
template <typename T>
class GrowingArray {
 public:
  GrowingArray() = default;
  ~GrowingArray() { std::free(items_); }
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;

  bool add(const T& item) {
    if (size_ == capacity_) {
      const size_t capacity = capacity_ ? capacity_ * 2 : 256;
      void* grown = std::realloc(items_, capacity * sizeof(T));
      if (grown == nullptr) return false;
      items_ = static_cast<T*>(grown);
      capacity_ = capacity;
    }
    items_[size_++] = item;
    return true;
  }
  size_t size() const { return size_; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }

 private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A session to carry: this card's game id, whole seconds.
struct CarriedSession {
  long long romId;
  long long start;
  long long length;
  long long end;       // updated_at as the source had it
  bool endKnown;
  bool isNew;          // set by markNewSessions
  size_t order;        // the order in which it came
};

// A session of this card: its game and start.
struct SessionIdentity {
  long long romId;
  long long start;
};

// Marks the sessions in `incoming` that are not on the card, whose sessions'
// identities are `existing`; keeps the order in which they came.
//
// A session's identity is its game and its start second: the k-th incoming
// session of a game that starts in a given second is already here when the
// card has k or more sessions (open or closed) of that game starting in that
// second. So nothing is counted twice, and two sessions that really started
// in the same second both come over. Returns the number of games with ids
// below zero (a dry run's new games) that get a new session.
long long markNewSessions(GrowingArray<CarriedSession>& incoming,
                          GrowingArray<SessionIdentity>& existing);

}  // namespace playactivity_cli
