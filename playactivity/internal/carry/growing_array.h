// A growing array of plain values on the heap (malloc): the core runs
// without the C++ runtime's containers.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace playactivity {

// add() fails (false) when memory runs out; the array is then as it was.
template <typename T>
class GrowingArray {
  static_assert(std::is_trivially_copyable<T>::value, "realloc moves the items as bytes");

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

}  // namespace playactivity
