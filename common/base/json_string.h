// Any bytes as one JSON string (RFC 8259), as quoril's output and the
// playactivity command's exports both write them:
//
// - '"' and '\' take a backslash;
// - the control bytes with a short form are written \b \f \n \r \t, every
//   other byte below 0x20 as \u00xx (lower-case hexadecimal digits);
// - DEL (0x7F) and every other well-formed UTF-8 sequence (utf8.h) pass
//   unchanged: JSON allows them as they are;
// - each byte that begins no well-formed UTF-8 sequence (a Latin-1 name, an
//   overlong form, a surrogate, a code point above U+10FFFF, a sequence cut
//   short) is written \ufffd, one for every such byte, so the document is
//   UTF-8 whatever the text holds.
#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// Receives the written bytes piece by piece, in order; `count` is never 0.
// `context` is the caller's, passed through.
using ByteSink = void (*)(void* context, const char* bytes, std::size_t count);

// Writes `text` as a JSON string, the quotes included. Runs of bytes that
// need no escape go to `sink` in one piece.
void writeJsonString(std::string_view text, ByteSink sink, void* context);

// The same into anything with append(const char* bytes, std::size_t count).
template <typename Output>
void writeJsonString(std::string_view text, Output& out) {
  writeJsonString(
      text,
      [](void* context, const char* bytes, std::size_t count) {
        static_cast<Output*>(context)->append(bytes, count);
      },
      &out);
}

}  // namespace fw
