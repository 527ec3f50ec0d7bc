#include "option_values.h"

#include <climits>
#include <string_view>

namespace playactivity_cli {

namespace {

// A whole number in decimal digits only, at most `max`; with `digits` > 0,
// exactly that many digits.
bool parseWholeNumber(const char* text, int digits, long long max, long long& value) {
  value = 0;
  int count = 0;
  for (; text[count] != '\0'; ++count) {
    if (text[count] < '0' || text[count] > '9') return false;
    value = value * 10 + (text[count] - '0');
    if (value > max) return false;
  }
  return count > 0 && (digits == 0 || count == digits);
}

}  // namespace

bool parseSeconds(const char* text, int& seconds) {
  long long value = 0;
  if (!parseWholeNumber(text, 0, INT_MAX, value)) return false;
  seconds = static_cast<int>(value);
  return true;
}

bool parseYear(const char* text, int& year) {
  long long value = 0;
  if (!parseWholeNumber(text, 4, 9999, value) || value < 1) return false;
  year = static_cast<int>(value);
  return true;
}

bool parseCount(const char* text, int& count) {
  long long value = 0;
  if (!parseWholeNumber(text, 0, 9999, value) || value < 1) return false;
  count = static_cast<int>(value);
  return true;
}

bool parseGrouping(const char* text, Grouping& by) {
  constexpr struct {
    const char* name;
    Grouping by;
  } kGroupings[] = {
      {"day", Grouping::Day}, {"week", Grouping::Week}, {"month", Grouping::Month}, {"year", Grouping::Year}};
  const std::string_view word = text;
  for (const auto& entry : kGroupings) {
    if (word == entry.name) {
      by = entry.by;
      return true;
    }
  }
  return false;
}

}  // namespace playactivity_cli
