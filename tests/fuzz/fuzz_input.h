// Splits a fuzz input into the arguments of one call: single bytes and small
// numbers from the front, then texts separated by NUL bytes (the last text
// runs to the end). Numbers and bytes past the end read as 0, missing texts
// as empty, so every input is a valid call. The layout keeps hand-written
// seeds simple: "\x02\x0a\x00\x02the quick brown fox".
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A number in [low, high] from two bytes (big-endian).
  size_t number(size_t low, size_t high) {
    const size_t raw = static_cast<size_t>(byte()) << 8 | byte();
    return low + raw % (high - low + 1);
  }

  int int32() {
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw = raw << 8 | byte();
    int value;
    memcpy(&value, &raw, sizeof value);
    return value;
  }

  // The next text with its terminator, in a heap block of exactly that size
  // (so that AddressSanitizer sees a read or write past its end).
  std::vector<char> text() {
    const uint8_t* start = data_ + pos_;
    const void* nul = memchr(start, '\0', size_ - pos_);
    const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start)
                              : size_ - pos_;
    pos_ += nul ? length + 1 : length;
    std::vector<char> result(start, start + length);
    result.push_back('\0');
    return result;
  }

  // What is left, NUL bytes included.
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> result(data_ + pos_, data_ + size_);
    pos_ = size_;
    return result;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Runs one of `targets`, chosen by the input's first byte, on the rest of it.
template <size_t N>
int runOneTarget(void (*const (&targets)[N])(FuzzInput&), const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  targets[in.byte() % N](in);
  return 0;
}
