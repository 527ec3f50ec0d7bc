// Growing arrays on the C heap for the program's statistics and page. The
// program is built without the C++ runtime's throwing parts (no std::vector,
// std::string or maps: they would link in the unwinder and its dependency
// on the dynamic loader), so these stand in for them. Running out of memory
// ends the program with a message and status 1.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace playactivity_cli {

[[noreturn]] void outOfMemory();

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
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    if (capacity > SIZE_MAX / sizeof(T)) outOfMemory();
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) outOfMemory();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) reserve(capacity_ < 8 ? 16 : capacity_ * 2);
    data_[size_++] = value;
  }
  void append(const T* values, size_t count) {
    if (count == 0) return;
    if (size_ + count > capacity_) reserve(size_ + count > capacity_ * 2 ? size_ + count : capacity_ * 2);
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  // `count` copies of `value`, replacing what was there.
  void assign(size_t count, const T& value) {
    reserve(count);
    for (size_t i = 0; i < count; ++i) data_[i] = value;
    size_ = count;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Bytes of text (not terminated).
class Text : public HeapArray<char> {
 public:
  Text& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  Text& operator+=(char c) {
    push_back(c);
    return *this;
  }
  std::string_view view() const { return std::string_view(begin(), size()); }
};

// Whole seconds per id (a game's), for ids in any order and number.
class TotalsById {
 public:
  struct Entry {
    long long id;
    long long seconds;
    bool used;
  };
  void add(long long id, long long seconds);
  const Entry* begin() const { return slots_.begin(); }
  const Entry* end() const { return slots_.end(); }  // unused slots have used == false

 private:
  Entry& slotOf(long long id);
  HeapArray<Entry> slots_;
  size_t used_ = 0;
};

}  // namespace playactivity_cli
