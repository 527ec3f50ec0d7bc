// Telling well-formed UTF-8 from other bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// The length of the well-formed UTF-8 sequence that `text` begins with, by
// Unicode's table of well-formed byte sequences (no overlong forms, no
// surrogates, nothing above U+10FFFF): 1 for an ASCII byte, 2 to 4 for the
// others; 0 when its first byte begins none (a sequence cut short included)
// or `text` is empty.
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace fw
