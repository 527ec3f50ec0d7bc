// Bytes of text (not terminated) that grow from many small pieces: a page, a
// line of a report. Like HeapArray, it never ends the process when memory
// runs out.
#pragma once

#include <cstddef>
#include <string_view>

#include "heap_array.h"

namespace playactivity {

// Bytes of text (not terminated), built from many small pieces (a page). A
// piece that finds no memory is dropped and the text remembers it, so that
// whoever writes the text out asks once, with failed().
class Text {
 public:
  Text& operator+=(std::string_view text) {
    if (!bytes_.append(text.data(), text.size())) failed_ = true;
    return *this;
  }
  Text& operator+=(char c) {
    if (!bytes_.push_back(c)) failed_ = true;
    return *this;
  }
  void reserve(size_t size) {
    if (!bytes_.reserve(size)) failed_ = true;
  }
  std::string_view view() const { return std::string_view(bytes_.begin(), bytes_.size()); }
  size_t size() const { return bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  HeapArray<char> bytes_;
  bool failed_ = false;
};

}  // namespace playactivity
