// The one growable array of the play-history core and the playactivity
// program. Both are built without the C++ runtime's throwing parts (no
// std::vector, std::string or maps: they would link in the unwinder and its
// dependency on the dynamic loader), so this stands in for them.
//
// Running out of memory: a growth that finds none leaves the array as it was
// and says false, and the caller gives up with what it has. Nothing here ends
// the process, since the core also runs inside libplayactivity.so, whose
// callers keep their process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace playactivity {

template <typename T>
class HeapArray {
  static_assert(std::is_trivially_copyable<T>::value, "values are moved with memcpy");

 public:
  HeapArray() = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  HeapArray(HeapArray&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  HeapArray& operator=(HeapArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~HeapArray() { std::free(data_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }

  [[nodiscard]] bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > SIZE_MAX / sizeof(T)) return false;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }
  [[nodiscard]] bool push_back(const T& value) {
    if (size_ == capacity_ && !reserve(capacity_ < 8 ? 16 : capacity_ * 2)) return false;
    data_[size_++] = value;
    return true;
  }
  [[nodiscard]] bool append(const T* values, size_t count) {
    if (count == 0) return true;
    if (size_ + count > capacity_ && !reserve(size_ + count > capacity_ * 2 ? size_ + count : capacity_ * 2)) {
      return false;
    }
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
    return true;
  }
  // `count` copies of `value`, replacing what was there.
  [[nodiscard]] bool assign(size_t count, const T& value) {
    if (!reserve(count)) return false;
    for (size_t i = 0; i < count; ++i) data_[i] = value;
    size_ = count;
    return true;
  }
  // Forgets the elements and keeps the room.
  void clear() { size_ = 0; }
  // Hands the elements over: the caller frees them with free(). The array
  // is left empty.
  T* release() {
    T* data = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return data;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace playactivity
