// The text helpers on arbitrary input, each within its buffer contract. The
// first byte picks the helper, the next ones its sizes and flags, the rest
// holds its texts, separated by NUL bytes (see fuzz_input.h). Every buffer is allocated at exactly the size the helper is
// given, so AddressSanitizer sees any write past it. Beyond "no crash", each
// helper's result is checked against what it promises.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "helpers.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

bool isTrimChar(char c) { return c != '\0' && strchr("\r\n\t {},", c) != nullptr; }

// Does `part` occur in `whole`?
bool contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

void fuzzTrimString(FuzzInput& in) {
  const size_t size = in.number(0, 300);
  const bool firstWord = (in.byte() & 1) != 0;
  const std::vector<char> source = in.text();
  std::vector<char> out(size == 0 ? 1 : size, '#');

  const size_t result = trimString(out.data(), size, source.data(), firstWord);
  if (size == 0) {
    check(result == 0 && out[0] == '#');  // the buffer is not touched
    return;
  }
  const size_t length = strnlen(out.data(), size);
  check(length < size);
  // The written count, or 1 for a source without a value.
  check(result == length || (result == 1 && length == 0));
  const std::string_view value(out.data(), length);
  check(contains(source.data(), value));

  // An unquoted whole value that was not cut short has no trim characters at
  // either end.
  const char* start = source.data();
  while (isTrimChar(*start)) ++start;
  if (!firstWord && *start != '"' && *start != '\0' && strlen(start) < size) {
    check(length > 0 && !isTrimChar(value.front()) && !isTrimChar(value.back()));
  }
}

void fuzzTruncateString(FuzzInput& in) {
  const size_t size = in.number(4, 300);
  const std::vector<char> before = in.text();
  std::vector<char> text = before;
  truncateString(text.data(), size);

  const size_t oldLength = strlen(before.data());
  const std::string_view now(text.data());
  if (oldLength + 1 <= size) {
    check(text == before);
    return;
  }
  check(now.size() == size - 1);
  check(now.substr(now.size() - 3) == "...");
  check(memcmp(text.data(), before.data(), size - 4) == 0);
}

void fuzzWrapString(FuzzInput& in) {
  const size_t width = in.number(4, 64);
  const size_t lineLimit = in.number(0, 8);
  const std::vector<char> before = in.text();
  std::vector<char> text = before;
  wrapString(text.data(), width, lineLimit);

  const size_t oldLength = strlen(before.data());
  const size_t newLength = strlen(text.data());
  check(newLength <= oldLength);
  const bool cut = newLength < oldLength;
  if (cut) check(std::string_view(text.data() + newLength - 3, 3) == "...");

  // Lines are what the breaks (spaces turned into line feeds) separate; a
  // line feed that was in the text is an ordinary character.
  size_t breaks = 0, lineStart = 0;
  for (size_t i = 0; i < newLength; ++i) {
    const bool inDots = cut && i >= newLength - 3;
    if (text[i] == '\n' && before[i] == ' ' && !inDots) {
      ++breaks;
      check(i - lineStart <= width - 1);
      lineStart = i + 1;
    } else {
      check(text[i] == before[i] || inDots);
    }
  }
  check(newLength - lineStart <= width - 1);
  check(breaks + 1 <= (lineLimit > 1 ? lineLimit : 1));
}

void fuzzRemoveParentheses(FuzzInput& in) {
  const std::vector<char> source = in.text();
  std::vector<char> out(255, '#');
  removeParentheses(out.data(), source.data());
  const size_t length = strnlen(out.data(), out.size());
  check(length <= 254);
  // Brackets open the parts that are dropped; none is ever kept.
  check(memchr(out.data(), '(', length) == nullptr && memchr(out.data(), '[', length) == nullptr);
}

void fuzzSplitString(FuzzInput& in) {
  const std::vector<char> separator = in.text();
  const std::vector<char> before = in.text();
  std::vector<char> text = before;
  const char* rest = splitString(text.data(), separator.data());

  const char* first = strstr(before.data(), separator.data());
  if (first == nullptr) {
    check(rest == nullptr && text == before);
    return;
  }
  const size_t at = static_cast<size_t>(first - before.data());
  const size_t separatorLength = strlen(separator.data());
  check(rest == text.data() + at + separatorLength);
  check(strlen(text.data()) == at);
  check(memcmp(text.data(), before.data(), at) == 0);
  // The remainder is intact (an empty separator matches at the start, and
  // the remainder is then the emptied text itself).
  if (separatorLength > 0) check(strcmp(rest, before.data() + at + separatorLength) == 0);
}

// Every occurrence, left to right without overlap, replaced.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  size_t copied = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
    result.append(text.substr(copied, at - copied)).append(to);
    copied = at + from.size();
  }
  return result.append(text.substr(copied));
}

void fuzzReplaceString2(FuzzInput& in) {
  const uint8_t nulls = in.byte();  // which arguments are null
  const std::vector<char> pattern = in.text();
  const std::vector<char> replacement = in.text();
  const std::vector<char> text = in.text();
  const char* t = (nulls & 1) ? nullptr : text.data();
  const char* p = (nulls & 2) ? nullptr : pattern.data();
  const char* r = (nulls & 4) ? nullptr : replacement.data();

  char* result = replaceString2(t, p, r);
  if (t == nullptr || p == nullptr || *p == '\0') {
    check(result == nullptr);
    return;
  }
  check(result != nullptr);
  check(replacedAll(t, p, r ? r : "") == result);
  free(result);
}

void fuzzNormalizeNewline(FuzzInput& in) {
  const std::vector<char> before = in.text();
  std::vector<char> line = before;
  normalizeNewline(line.data());
  std::string expected = before.data();
  if (expected.size() >= 2 && expected.compare(expected.size() - 2, 2, "\r\n") == 0) {
    expected.replace(expected.size() - 2, 2, "\n");
  }
  check(expected == line.data());
}

void fuzzTrimSortingMeta(FuzzInput& in) {
  std::vector<char> text = in.text();
  const std::vector<char> before = text;
  char* start = text.data();
  char* p = start;
  trimSortingMeta(&p);
  check(text == before);  // the text itself never changes

  size_t i = 0;
  while (text[i] >= '0' && text[i] <= '9') ++i;
  if (text[i] != ')') {
    check(p == start);
    return;
  }
  ++i;
  while (text[i] == ' ' || text[i] == '\t') ++i;
  check(p == start + i);
}

void fuzzSerializeTime(FuzzInput& in) {
  const int seconds = in.int32();
  std::vector<char> out(13, '#');
  const int written = serializeTime(out.data(), seconds);
  const size_t length = strnlen(out.data(), out.size());
  check(length <= 12 && static_cast<size_t>(written) == length);
}

using Target = void (*)(FuzzInput&);
constexpr Target kTargets[] = {
    fuzzTrimString,       fuzzTruncateString,   fuzzWrapString,
    fuzzRemoveParentheses, fuzzSplitString,     fuzzReplaceString2,
    fuzzNormalizeNewline, fuzzTrimSortingMeta,  fuzzSerializeTime,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runOneTarget(kTargets, data, size);
}
