// The pieces of the play report's markup that every section uses: numbers,
// figures that keep their raw value, dates and moments.
#pragma once

#include <string_view>

#include "heap_array.h"
#include "text.h"
#include "local_calendar.h"

namespace playactivity_cli {

// A short text by value.
struct ShortText {
  char text[16] = "";
};

// YYYY-MM-DD.
ShortText dateText(playactivity::DayNumber day);

// A number in decimal: digits[start..] ("-" first when negative).
struct DecimalText {
  char digits[20];
  size_t start = sizeof digits;
  std::string_view view() const;
};
DecimalText decimalText(long long number);

void appendNumber(playactivity::Text& html, long long number);

// A stretch of markup from its pieces in order: texts as they are, numbers
// in decimal.
inline void appendPiece(playactivity::Text& html, std::string_view text) { html += text; }
inline void appendPiece(playactivity::Text& html, char c) { html += c; }
inline void appendPiece(playactivity::Text& html, int number) { appendNumber(html, number); }
inline void appendPiece(playactivity::Text& html, long long number) { appendNumber(html, number); }

template <typename... Pieces>
void appendAll(playactivity::Text& html, const Pieces&... pieces) {
  (appendPiece(html, pieces), ...);
}

// `<data id="ID" value="RAW">` (without an id when `id` is null): every
// figure on the page keeps its raw number for a reader of the page's source.
void openData(playactivity::Text& html, const char* id, long long raw);
// A duration for people, its seconds kept in the element's value.
void appendDuration(playactivity::Text& html, const char* id, long long seconds);
// A number for people, its value kept in the element's value.
void appendCount(playactivity::Text& html, const char* id, long long count);
// A moment in local time with its offset: its date and its time of day each
// kept on one line, a narrow column free to put them on two; "unknown" when
// it has no text.
void appendLocalTime(playactivity::Text& html, long long seconds);

}  // namespace playactivity_cli
