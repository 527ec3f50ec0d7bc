/*
 * Turns the words of a command line into numbers and groupings, refusing anything that is not
 * written exactly in the expected form. The numeric parsers share one digit reader and add their
 * own range. Most of them write the caller's value only on success, so a default set beforehand
 * survives a refusal.
 */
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
    // Tested after each digit, so a long row of digits is refused early instead of growing until
    // it overflows.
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

// Unlike the other parsers, this one writes to the caller's number even when it refuses: "0"
// leaves 0 there and returns false.
bool parseSessionNumber(const char* text, long long& number) {
  return parseWholeNumber(text, 0, LLONG_MAX / 10, number) && number >= 1;
}

bool parseLength(const char* text, int& seconds) {
  long long value = 0;
  if (parseWholeNumber(text, 0, INT_MAX, value)) {
    seconds = static_cast<int>(value);
    return true;
  }
  // Each unit, in order, at most once: "h", then "m", then "s".
  constexpr struct {
    char unit;
    long long seconds;
  } kUnits[] = {{'h', 3600}, {'m', 60}, {'s', 1}};
  // Only moves forward, which enforces the order of units. "1h30m" gives 3600 + 1800 = 5400; in
  // "30m1h" the h is searched for after m, is not found, and the text is refused. "1h30" fails
  // too, as its last number has no unit.
  size_t next = 0;
  long long total = 0;
  const char* at = text;
  while (*at != '\0') {
    long long amount = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
      amount = amount * 10 + (*at - '0');
      if (amount > INT_MAX) return false;
    }
    while (next < 3 && kUnits[next].unit != *at) ++next;
    if (digits == 0 || next == 3) return false;
    total += amount * kUnits[next++].seconds;
    if (total > INT_MAX) return false;
    ++at;
  }
  if (at == text) return false;
  seconds = static_cast<int>(total);
  return true;
}

bool parseYear(const char* text, int& year) {
  long long value = 0;
  // The range test is needed besides the four digits, to refuse "0000".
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
