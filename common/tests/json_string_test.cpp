// The one JSON string writer of quoril and the playactivity command, and the
// UTF-8 check under it.
#include "json_string.h"

#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace {

struct Collected {
  std::string text;
  bool emptyPiece = false;  // the writer promises never to send one
  void append(const char* bytes, std::size_t count) {
    if (count == 0) emptyPiece = true;
    text.append(bytes, count);
  }
};

std::string json(std::string_view text) {
  Collected out;
  fw::writeJsonString(text, out);
  EXPECT_FALSE(out.emptyPiece) << "an empty piece for " << out.text;
  return out.text;
}

TEST(JsonString, EscapesQuotesBackslashesControlBytesAndInvalidUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      // The control bytes with a short form take it; the others \u00xx.
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"\x7f", "\"\x7f\""},  // DEL is allowed as it is
      // Valid UTF-8 passes through; every byte that begins no valid
      // character becomes U+FFFD.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae\""},
      {"\xff", "\"\\ufffd\""},
      {"a\x80" "b", "\"a\\ufffdb\""},
      {"\xc3", "\"\\ufffd\""},                        // cut short at the end
      {"\xc3(", "\"\\ufffd(\""},                      // cut short by ASCII
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // overlong '/'
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},     // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
      {"\xef\xbf\xbf", "\"\xef\xbf\xbf\""},              // U+FFFF is a character
      {"\", \"radius\": 99, \"x\": \"", "\"\\\", \\\"radius\\\": 99, \\\"x\\\": \\\"\""},
      {"x\xe2\x82\xac\t\xff\"y", "\"x\xe2\x82\xac\\t\\ufffd\\\"y\""},  // runs between escapes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json(c.text), c.json);
  }
}

TEST(Utf8, SequenceLengthFollowsTheTableOfWellFormedSequences) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {std::string("\0", 1), 1},
      {"A\xff", 1},
      {"\xc2\x80", 2},            // U+0080, the first two-byte character
      {"\xdf\xbf", 2},
      {"\xc1\xbf", 0},            // overlong
      {"\xe0\xa0\x80", 3},        // U+0800
      {"\xe0\x9f\xbf", 0},        // overlong
      {"\xed\x9f\xbf", 3},        // U+D7FF, just below the surrogates
      {"\xed\xa0\x80", 0},        // U+D800
      {"\xee\x80\x80", 3},        // U+E000, just above them
      {"\xf0\x90\x80\x80", 4},    // U+10000
      {"\xf0\x8f\xbf\xbf", 0},    // overlong
      {"\xf4\x8f\xbf\xbf", 4},    // U+10FFFF, the last code point
      {"\xf4\x90\x80\x80", 0},    // above it
      {"\xf5\x80\x80\x80", 0},
      {"\x80", 0},                // a continuation byte alone
      {"\xe2\x82", 0},            // cut short
      {"\xe2\x82\x41", 0},        // a third byte that continues nothing
      {"\xf0\x9f\x8e\xae!", 4},   // only the first sequence counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fw::utf8SequenceLength(c.text), c.length);
  }
}

}  // namespace
