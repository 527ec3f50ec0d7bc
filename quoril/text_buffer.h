// A growing byte buffer on the C heap. quoril uses it instead of std::string
// so that the program needs no C++ runtime library: it starts as fast as a
// plain C program and links nothing but libc.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string_view>

namespace quoril {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { free(data_); }

  TextBuffer& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  TextBuffer& operator+=(char c) {
    append(&c, 1);
    return *this;
  }
  void push_back(char c) { append(&c, 1); }

  void append(const char* bytes, size_t count) {
    if (count == 0 || !reserve(size_ + count)) return;
    memcpy(data_ + size_, bytes, count);
    size_ += count;
  }

  // Makes room for `capacity` bytes; false (and the buffer marked failed)
  // when memory runs out.
  bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    if (failed_) return false;
    size_t grown = capacity_ < 256 ? 256 : capacity_ * 2;
    if (grown < capacity) grown = capacity;
    char* bigger = static_cast<char*>(realloc(data_, grown));
    if (bigger == nullptr) {
      failed_ = true;
      return false;
    }
    data_ = bigger;
    capacity_ = grown;
    return true;
  }

  std::string_view view() const { return std::string_view(data_ ? data_ : "", size_); }
  size_t size() const { return size_; }
  // An allocation failed: the buffer lacks some of what was appended.
  bool failed() const { return failed_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace quoril
