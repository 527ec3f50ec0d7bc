// Text helpers: matching, cutting, wrapping, replacing, trimming and
// formatting. Every function works on bytes; case-insensitive comparisons fold
// ASCII letters only.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "duration_text.h"
#include "helpers.h"
#include "platform.h"

namespace {

// Characters that trimString removes around a value.
bool isTrimChar(char c) {
  return c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == '{' || c == '}' || c == ',';
}

// Characters that end a quoted value.
bool isQuoteStop(char c) { return c == '\r' || c == '\n' || c == '"'; }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipTrimChars(const char* p) {
  while (*p != '\0' && isTrimChar(*p)) ++p;
  return p;
}

const char* firstTrimCharOrEnd(const char* p) {
  while (*p != '\0' && !isTrimChar(*p)) ++p;
  return p;
}

// Just past the last character of `text` that is not in the trim set.
const char* endOfTrimmedText(const char* text) {
  const char* end = text + std::strlen(text);
  while (end > text && isTrimChar(end[-1])) --end;
  return end;
}

// Where the break point for the next line lies, or nullptr when the text
// from `lineStart` fits in `width` bytes and needs no further break. The
// line start itself is returned when no space fits (an over-long word).
char* findLineBreak(char* lineStart, size_t width) {
  char* breakPoint = lineStart;
  char* space = lineStart[0] == '\0' ? nullptr : std::strchr(lineStart + 1, ' ');
  while (space != nullptr && static_cast<size_t>(space - lineStart) < width) {
    breakPoint = space;
    space = std::strchr(space + 1, ' ');
  }
  if (space == nullptr && std::strlen(lineStart) < width) return nullptr;
  return breakPoint;
}

size_t countOccurrences(std::string_view text, std::string_view pattern) {
  size_t count = 0;
  for (size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + pattern.size())) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" {

int prefixMatch(const char* prefix, const char* text) {
  return strncasecmp(prefix, text, std::strlen(prefix)) == 0 ? 1 : 0;
}

int suffixMatch(const char* suffix, const char* text) {
  const size_t suffixLength = std::strlen(suffix);
  const size_t textLength = std::strlen(text);
  if (textLength < suffixLength) return 0;
  return strncasecmp(suffix, text + textLength - suffixLength, suffixLength) == 0 ? 1 : 0;
}

int exactMatch(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return 0;
  return std::string_view(first) == std::string_view(second) ? 1 : 0;
}

int containsString(const char* text, const char* pattern) {
  return strcasestr(text, pattern) != nullptr ? 1 : 0;
}

int hide(const char* name) {
  return name[0] == '.' || suffixMatch(".disabled", name) || exactMatch(name, "map.txt") ? 1 : 0;
}

char* splitString(char* text, const char* separator) {
  char* at = std::strstr(text, separator);
  if (at == nullptr) return nullptr;
  *at = '\0';
  return at + std::strlen(separator);
}

void truncateString(char* text, size_t size) {
  if (std::strlen(text) + 1 <= size) return;
  // A buffer too small for the three dots keeps what fits of the text; a
  // zero size leaves no room for anything, not even a terminator.
  if (size < 4) {
    if (size > 0) text[size - 1] = '\0';
    return;
  }
  std::memcpy(text + size - 4, "...", 3);
  text[size - 1] = '\0';
}

void wrapString(char* text, size_t width, size_t lineLimit) {
  char* lineStart = text;
  for (size_t pass = 1; pass < lineLimit; ++pass) {
    char* breakPoint = findLineBreak(lineStart, width);
    if (breakPoint == nullptr) break;
    // Without a fitting space no later pass can find one either.
    if (breakPoint == lineStart) break;
    *breakPoint = '\n';
    lineStart = breakPoint + 1;
  }
  truncateString(lineStart, width);
}

char* replaceString2(const char* text, const char* pattern, const char* replacement) {
  if (text == nullptr || pattern == nullptr || pattern[0] == '\0') return nullptr;
  const std::string_view source(text);
  const std::string_view from(pattern);
  const std::string_view to(replacement != nullptr ? replacement : "");

  const size_t count = countOccurrences(source, from);
  // Each occurrence changes the length by to.size() - from.size(); computed
  // as growth or shrinkage so that the unsigned arithmetic stays exact.
  size_t length = source.size();
  if (to.size() >= from.size()) {
    length += count * (to.size() - from.size());
  } else {
    length -= count * (from.size() - to.size());
  }
  char* result = static_cast<char*>(std::malloc(length + 1));
  if (result == nullptr) return nullptr;

  char* out = result;
  size_t copiedUpTo = 0;
  for (size_t at = source.find(from); at != std::string_view::npos;
       at = source.find(from, copiedUpTo)) {
    std::memcpy(out, source.data() + copiedUpTo, at - copiedUpTo);
    out += at - copiedUpTo;
    std::memcpy(out, to.data(), to.size());
    out += to.size();
    copiedUpTo = at + from.size();
  }
  std::memcpy(out, source.data() + copiedUpTo, source.size() - copiedUpTo);
  out += source.size() - copiedUpTo;
  *out = '\0';
  return result;
}

size_t trimString(char* out, size_t size, const char* source, bool firstWordOnly) {
  if (size == 0) return 0;
  const char* start = skipTrimChars(source);
  // A source without a value reports 1, unlike a value that trims to nothing.
  if (*start == '\0' || (start[0] == '"' && start[1] == '\0')) {
    out[0] = '\0';
    return 1;
  }

  const bool quoted = *start == '"';
  const char* close = nullptr;
  if (quoted) {
    ++start;
    close = start;
    while (*close != '\0' && !isQuoteStop(*close)) ++close;
  }

  const char* end;
  if (firstWordOnly) {
    end = firstTrimCharOrEnd(quoted ? close : start + 1);
  } else {
    end = endOfTrimmedText(source);
    if (end < start + 1) end = start + 1;
  }
  if (quoted && end > start && end[-1] == '"') --end;

  size_t length = static_cast<size_t>(end - start);
  if (length > size - 1) length = size - 1;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return length;
}

size_t removeParentheses(char* out, const char* source) {
  constexpr size_t kWalkLimit = fw::kNameBufferSize;
  char kept[kWalkLimit + 1];
  size_t keptCount = 0;
  char partner = '\0';  // the bracket that ends the current part, or NUL outside one
  for (size_t i = 0; i < kWalkLimit && source[i] != '\0'; ++i) {
    const char c = source[i];
    if (partner != '\0') {
      if (c == partner) partner = '\0';
    } else if (c == '(') {
      partner = ')';
    } else if (c == '[') {
      partner = ']';
    } else {
      kept[keptCount++] = c;
    }
  }
  kept[keptCount] = '\0';
  constexpr bool kWholeValue = false;  // not just its first word
  return trimString(out, fw::kNameBufferSize - 1, kept, kWholeValue);
}

int serializeTime(char* out, int seconds) {
  return fw::formatDuration(out, fw::kDurationTextSize, seconds);
}

int countChar(const char* text, char ch) {
  int count = 0;
  for (const char* p = text;; ++p) {
    if (*p == ch) ++count;
    if (*p == '\0') break;
  }
  return count;
}

void normalizeNewline(char* line) {
  const size_t length = std::strlen(line);
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
    line[length - 2] = '\n';
    line[length - 1] = '\0';
  }
}

void trimTrailingNewlines(char* line) {
  size_t length = std::strlen(line);
  while (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
}

void trimSortingMeta(char** text) {
  char* p = *text;
  while (isAsciiDigit(*p)) ++p;
  if (*p != ')') return;
  ++p;
  while (isBlank(*p)) ++p;
  *text = p;
}

}  // extern "C"
