#include "page_markup.h"

#include <cstdio>
#include <cstring>

#include "duration_text.h"
#include "time_text.h"

namespace playactivity_cli {

using playactivity::DayNumber;
using playactivity::Text;

ShortText dateText(DayNumber day) {
  ShortText out;
  char text[16];
  playactivity::formatDate(text, day);
  std::memcpy(out.text, text, sizeof text);
  return out;
}

std::string_view DecimalText::view() const { return std::string_view(digits + start, sizeof digits - start); }

// By hand rather than by printf, whose parsing of its format would be most
// of the cost of the page's tens of thousands of numbers.
DecimalText decimalText(long long number) {
  DecimalText out;
  unsigned long long magnitude =
      number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
  out.start = sizeof out.digits;
  do {
    out.digits[--out.start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (number < 0) out.digits[--out.start] = '-';
  return out;
}

void appendNumber(Text& html, long long number) { html += decimalText(number).view(); }

// `<data id="ID" value="RAW">` (without an id when `id` is null): every
// figure on the page keeps its raw number for a reader of the page's source.
void openData(Text& html, const char* id, long long raw) {
  html += "<data";
  if (id != nullptr) {
    html += " id=\"";
    html += id;
    html += '"';
  }
  html += " value=\"";
  appendNumber(html, raw);
  html += "\">";
}

// A duration for people, its seconds kept in the element's value.
void appendDuration(Text& html, const char* id, long long seconds) {
  openData(html, id, seconds);
  html += fw::durationText(seconds).text;
  html += "</data>";
}

// A number for people, its value kept in the element's value.
void appendCount(Text& html, const char* id, long long count) {
  openData(html, id, count);
  appendNumber(html, count);
  html += "</data>";
}


// A moment in local time with its offset: its date and its time of day each
// kept on one line, a narrow column free to put them on two.
void appendLocalTime(Text& html, long long seconds) {
  const playactivity::TimeText moment = playactivity::localTimeText(seconds);
  if (!moment.valid) {
    html += "unknown";
    return;
  }
  // "YYYY-MM-DD hh:mm +hh:mm"; split by hand, as substr would bring the
  // library's exceptions into the program.
  const char* const text = moment.text;
  const char* const dateEnd = std::strchr(text, ' ');
  html += "<time>";
  html += dateEnd != nullptr ? std::string_view(text, static_cast<size_t>(dateEnd - text)) : std::string_view(text);
  html += "</time>";
  if (dateEnd == nullptr) return;
  html += " <time>";
  html += dateEnd + 1;
  html += "</time>";
}

}  // namespace playactivity_cli
