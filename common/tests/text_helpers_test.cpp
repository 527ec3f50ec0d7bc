// The text helpers, case by case from their tables of behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "helpers.h"

namespace {

// Text returned by replaceString2 is released with std::free, because plain delete does not match
// memory from the C allocator. A null result needs no special care, since unique_ptr does not call
// its deleter on null.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<char, FreeDeleter>;

// A writable copy of a text, padded so that in-place edits stay in bounds.
std::string writable(const std::string& text) { return text + std::string(8, '\0'); }

// The argument order differs between the helpers: prefixMatch and suffixMatch take the part first
// and the text second, while containsString takes the text first. Those three ignore letter case
// and find an empty part in the texts tried here. exactMatch respects case, and a null on either
// side gives 0, even null against null.
TEST(Matching, TableOfCases) {
  enum class Fn { kPrefix, kSuffix, kExact, kContains };
  struct Case {
    Fn fn;
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {Fn::kPrefix, "/mnt/sdcard", "/mnt/SDCARD/Roms", 1},
      {Fn::kPrefix, "", "any text", 1},
      {Fn::kPrefix, "abc", "ab", 0},
      {Fn::kPrefix, "ab", "abc", 1},
      {Fn::kSuffix, ".GB", "game.gb", 1},
      {Fn::kSuffix, ".gb", "gb", 0},
      {Fn::kSuffix, "", "game", 1},
      {Fn::kSuffix, ".gb", "game.gbc", 0},
      {Fn::kExact, "abc", "ABC", 0},
      {Fn::kExact, nullptr, "abc", 0},
      {Fn::kExact, "abc", nullptr, 0},
      {Fn::kExact, nullptr, nullptr, 0},
      {Fn::kExact, "", "", 1},
      {Fn::kExact, "abc", "abcd", 0},
      {Fn::kExact, "abc", "abc", 1},
      {Fn::kContains, "Block Drop", "drop", 1},
      {Fn::kContains, "abc", "", 1},
      {Fn::kContains, "abc", "abcd", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "null") + " | " + (c.b ? c.b : "null"));
    switch (c.fn) {
      case Fn::kPrefix: EXPECT_EQ(prefixMatch(c.a, c.b), c.expected); break;
      case Fn::kSuffix: EXPECT_EQ(suffixMatch(c.a, c.b), c.expected); break;
      case Fn::kExact: EXPECT_EQ(exactMatch(c.a, c.b), c.expected); break;
      case Fn::kContains: EXPECT_EQ(containsString(c.a, c.b), c.expected); break;
    }
  }
}

// Three separate rules hide a name: a leading dot, the ending ".disabled" in upper or lower case,
// and exactly "map.txt" in lower case. "disabled" without its dot stays visible, and so does the
// empty name.
TEST(Hide, DotNamesDisabledEntriesAndTheMapFile) {
  for (const char* name : {".hidden", "game.disabled", "GAME.DISABLED", ".disabled", "map.txt"}) {
    EXPECT_EQ(hide(name), 1) << name;
  }
  for (const char* name : {"Map.txt", "maps.txt", "game.gb", "", "disabled"}) {
    EXPECT_EQ(hide(name), 0) << name;
  }
}

// The cut is made in place: a terminator overwrites the start of the separator, and the result
// points just past it. In "a::b::c" the separator starts at 1 and is 2 long, so the text becomes
// "a" and the rest starts at 3. An empty separator matches at 0, so the text is emptied and the
// rest is that same empty text, not null.
TEST(SplitString, CutsAtTheFirstSeparatorAndReturnsTheRest) {
  struct Case {
    const char* text;
    const char* separator;
    const char* textAfter;
    const char* rest;  // nullptr: no separator, the result is null
    size_t restOffset;
  };
  const Case cases[] = {
      {"key=value", "=", "key", "value", 4},
      {"a::b::c", "::", "a", "b::c", 3},
      {"abc", "x", "abc", nullptr, 0},
      {"abc", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.separator);
    std::string text = writable(c.text);
    char* rest = splitString(text.data(), c.separator);
    EXPECT_STREQ(text.c_str(), c.textAfter);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, nullptr);
    } else {
      ASSERT_NE(rest, nullptr);
      // Comparing addresses shows that the rest lies inside the caller's buffer: it is not a copy,
      // must not be freed, and lasts only as long as the buffer.
      EXPECT_EQ(rest, text.data() + c.restOffset);
      EXPECT_STREQ(rest, c.rest);
    }
  }
}

// The size counts the terminator. "abcdef" needs 7 bytes; with 6 there is room for 5 characters,
// two letters and the three dots. At 4 only the dots fit, and below that the text is cut without
// dots. Size 0 leaves even the terminator alone.
TEST(TruncateString, CutsTextsThatDoNotFitWithThreeDots) {
  struct Case {
    const char* text;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 7, "abcdef"},
      {"abcdef", 6, "ab..."},
      {"abcdef", 4, "..."},
      {"", 1, ""},
      // Sizes too small for the dots keep what fits; nothing is written
      // outside the given size.
      {"abcdef", 3, "ab"},
      {"abcdef", 1, ""},
      {"abcdef", 0, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    std::string text = writable(c.text);
    truncateString(text.data(), c.size);
    EXPECT_STREQ(text.c_str(), c.expected);
  }
}

// The search runs from left to right and goes on after each match, so matches do not overlap:
// "aaa" with "aa" becomes "b" plus the remaining "a". A null replacement deletes the matches, but
// a null text, a null pattern or an empty pattern gives null.
TEST(ReplaceString2, ReplacesEveryOccurrenceIntoANewText) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;  // nullptr: the result is null
  };
  const Case cases[] = {
      {"Star_Quest_World", "_", " ", "Star Quest World"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "b", nullptr, "ac"},
      {"ABC", "b", "x", "ABC"},
      {"/mnt/SDCARD/Roms/PP/x.gb", "/mnt/SDCARD/Roms/", "", "PP/x.gb"},
      {"abc", "", "y", nullptr},
      {nullptr, "a", "y", nullptr},
      {"abc", nullptr, "y", nullptr},
      {"a-b-c", "-", "<->", "a<->b<->c"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "null") + " / " + (c.pattern ? c.pattern : "null"));
    // A null text is recorded as empty. That row expects a null result, so the loop moves on
    // before the final comparison could read c.text.
    const std::string before = c.text ? c.text : "";
    Owned result(replaceString2(c.text, c.pattern, c.replacement));
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr);
      continue;
    }
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result.get(), c.expected);
    EXPECT_NE(result.get(), c.text);  // always a new copy
    EXPECT_EQ(before, c.text);
  }
}

// A line holds at most width - 1 characters: "ab cd" has 5, so width 5 breaks it. Spaces turn into
// line feeds in place. The last allowed line ends in dots if text remains, as "bb..." does with
// its 5 characters at width 6, and a limit of 0 acts like 1. A word too long for its line ends the
// text with dots even when lines are left. A line feed already in the text does not use up the
// limit.
TEST(WrapString, BreaksAtSpacesWithinTheWidthAndLineLimit) {
  struct Case {
    const char* text;
    size_t width;
    size_t lineLimit;
    const char* expected;
  };
  const Case cases[] = {
      {"the quick brown fox", 10, 2, "the quick\nbrown fox"},
      {"the quick brown fox", 10, 3, "the quick\nbrown fox"},
      {"the quick brown fox", 10, 1, "the qu..."},
      {"the quick brown fox", 10, 0, "the qu..."},
      {"aaa bbb ccc ddd", 8, 2, "aaa bbb\nccc ddd"},
      {"aaa bbb ccc ddd", 6, 2, "aaa\nbb..."},
      {"ab cd", 5, 2, "ab\ncd"},
      {"ab cd", 10, 2, "ab cd"},
      {"abcdefghijkl mn", 5, 3, "a..."},
      {"a\nbc def", 6, 2, "a\nbc\ndef"},  // line feeds in the text are ordinary characters
      {"", 4, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " w" + std::to_string(c.width) + " l" +
                 std::to_string(c.lineLimit));
    std::string text = writable(c.text);
    wrapString(text.data(), c.width, c.lineLimit);
    EXPECT_STREQ(text.c_str(), c.expected);
  }
}

// Blanks, commas and braces are trimmed from the ends but kept inside, so "{x} Name}" gives "x}
// Name". An opening quote is dropped and protects the blanks after it, even for the first word
// only; a quote followed by more text stays in the value.
TEST(TrimString, TakesTheValueOutOfALine) {
  struct Case {
    std::string source;
    bool firstWordOnly;
    size_t size;
    const char* expected;
    // The length written, after any cut to the size. An empty output has two results: 1 when there
    // was no value at all, as for a lone quote, and 0 when the value was empty or had no room, as
    // for a pair of quotes.
    size_t result;
  };
  const std::string q = "\"";
  const Case cases[] = {
      {"  ab ,", false, 255, "ab", 2},
      {"  hello world  ", false, 255, "hello world", 11},
      {"  hello world  ", true, 255, "hello", 5},
      {" " + q + "hello world" + q + ",", false, 255, "hello world", 11},
      {" " + q + "hello world" + q + ",", true, 255, "hello world", 11},
      {q + "ab" + q + "cd ef", false, 255, "ab\"cd ef", 8},
      {q + "ab" + q + "cd ef", true, 255, "ab\"cd", 5},
      {q + "hello world", true, 255, "hello world", 11},
      {q + "\nabc", true, 255, "", 0},
      {q + "\nabc", false, 255, "\nabc", 4},
      {"", false, 255, "", 1},
      {"", true, 255, "", 1},
      {" \t,{}", false, 255, "", 1},
      {" \t,{}", true, 255, "", 1},
      {q, false, 255, "", 1},
      {q, true, 255, "", 1},
      {q + q, false, 255, "", 0},
      {q + q, true, 255, "", 0},
      {"abcdef", false, 4, "abc", 3},
      {"abc", false, 1, "", 0},
      {"a, b", false, 255, "a, b", 4},
      {"{x} Name}", false, 255, "x} Name", 7},
      {"key: value, next", true, 255, "key:", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.source + "] first=" + std::to_string(c.firstWordOnly) + " size " +
                 std::to_string(c.size));
    char out[256];
    // The fill makes a stray write visible. With size 4, "abc" and its terminator take bytes 0 to
    // 3, and out[4] must still be '#'. The largest size used is 255, so that index stays inside
    // the 256 bytes.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(trimString(out, c.size, c.source.c_str(), c.firstWordOnly), c.result);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[c.size], '#') << "wrote past the given size";
  }
}

TEST(TrimString, SizeZeroLeavesTheBufferUntouched) {
  for (bool firstWordOnly : {false, true}) {
    char out[4] = {'#', '#', '#', '\0'};
    EXPECT_EQ(trimString(out, 0, "value", firstWordOnly), 0u);
    EXPECT_STREQ(out, "###");
  }
}

// A part ends at the first closing bracket of its own kind, without nesting: "a(b(c)d)e" loses
// "(b(c)" and keeps "d)e", while the ')' in "a[b)c]d" closes nothing. An unclosed part runs to the
// end. Braces open no part, but the final trim removes one at the end. Without brackets, only the
// first 256 characters count: after 255 spaces just the "a" survives.
TEST(RemoveParentheses, DropsBracketedPartsAndTrims) {
  struct Case {
    std::string source;
    std::string expected;
  };
  const Case cases[] = {
      {"Game (USA) [!]", "Game"},
      {"(Proto) Game", "Game"},
      {"a(b(c)d)e", "ad)e"},
      {"a[b)c]d", "ad"},
      {"Game (unclosed", "Game"},
      {"(all)", ""},
      {"Name {Hack}", "Name {Hack"},
      {std::string(255, ' ') + "abc", "a"},
      {std::string(256, ' ') + "abc", ""},
      {std::string(300, 'x'), std::string(254, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40));
    // No size is passed, so the buffer must have room for 254 characters and the terminator, which
    // the row of 300 letters fills completely.
    char out[255];
    removeParentheses(out, c.source.c_str());
    EXPECT_EQ(std::string(out), c.expected);
  }
}

// A result of 1 does not prove that a character was left, so a caller has to look at the text
// itself.
TEST(RemoveParentheses, ReturnsTheTrimmedLength) {
  char out[255];
  EXPECT_EQ(removeParentheses(out, "Game (USA)"), 4u);
  EXPECT_EQ(removeParentheses(out, "(all)"), 1u);  // trimString's "no value" result
}

// At most two units are shown, and the smaller remainder is dropped: 3661 seconds lose their last
// second. Hours do not roll over into days, so 90061 is 25 hours, 1 minute and a dropped second.
// Negative values stay in seconds, however large.
TEST(SerializeTime, FormatsSecondsMinutesAndHours) {
  struct Case {
    int seconds;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0s"},          {59, "59s"},          {60, "1m 0s"},           {3599, "59m 59s"},
      {3600, "1h 0m"},    {3661, "1h 1m"},      {90061, "25h 1m"},       {-5, "-5s"},
      {INT32_MIN, "-2147483648s"}, {INT32_MAX, "596523h 14m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The longest text here, "-2147483648s", has 12 characters and fills this buffer exactly with
    // its terminator.
    char out[13];
    const int written = serializeTime(out, c.seconds);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(written, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST(CountChar, CountsTheTerminatorToo) {
  EXPECT_EQ(countChar("/a/b/c", '/'), 3);
  EXPECT_EQ(countChar("abc", 'x'), 0);
  EXPECT_EQ(countChar("", 'a'), 0);
  EXPECT_EQ(countChar("abc", '\0'), 1);
}

// Normalizing changes only a "\r\n" at the very end, and trimming removes only line feeds. To
// clear a "\r\n" ending completely, normalize first: "abc\r\n" becomes "abc\n" and then "abc". In
// the other order the "\r" stays.
TEST(LineCleaners, NormalizeAndTrimLineEnds) {
  enum class Fn { kNormalize, kTrim };
  struct Case {
    Fn fn;
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {Fn::kNormalize, "abc\r\n", "abc\n"},
      {Fn::kNormalize, "\r\n", "\n"},
      {Fn::kNormalize, "ab\r\ncd", "ab\r\ncd"},
      {Fn::kNormalize, "abc\r", "abc\r"},
      {Fn::kNormalize, "\n", "\n"},
      {Fn::kNormalize, "", ""},
      {Fn::kTrim, "abc\n\n", "abc"},
      {Fn::kTrim, "abc\r\n", "abc\r"},
      {Fn::kTrim, "\n\n", ""},
      {Fn::kTrim, "abc\ndef", "abc\ndef"},
      {Fn::kTrim, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = writable(c.line);
    if (c.fn == Fn::kNormalize) {
      normalizeNewline(line.data());
    } else {
      trimTrailingNewlines(line.data());
    }
    EXPECT_STREQ(line.c_str(), c.expected);
  }
}

// The closing parenthesis decides: digits before it and blanks after it are skipped too, but both
// are optional. Without it the pointer stays put, so "12 Game" keeps its number. "1) " moves to
// the terminator and leaves an empty name.
TEST(TrimSortingMeta, SkipsALeadingSortNumber) {
  struct Case {
    const char* text;
    size_t expectedOffset;
  };
  const Case cases[] = {
      {"01) Game", 4},  {"12)\tGame", 4}, {")  Game", 3}, {"12)Game", 3},
      {"12 Game", 0},   {"123", 0},       {"1) ", 3},     {"Game", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = writable(c.text);
    // The helper moves the pointer it is given, so a separate variable is passed and text.data()
    // still marks the start.
    char* pointer = text.data();
    trimSortingMeta(&pointer);
    EXPECT_EQ(pointer, text.data() + c.expectedOffset);
    EXPECT_STREQ(text.c_str(), c.text);  // the text itself is not changed
  }
}

}  // namespace
