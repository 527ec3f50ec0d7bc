#include "time_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "local_calendar.h"

namespace playactivity {

namespace {

using Breakdown = std::tm* (*)(const std::time_t*, std::tm*);

// The moment's calendar fields by `breakdown`; false outside the years
// 0000..9999.
bool fieldsOf(long long seconds, Breakdown breakdown, std::tm& fields) {
  const auto time = static_cast<std::time_t>(seconds);
  return breakdown(&time, &fields) != nullptr && fields.tm_year >= -1900 && fields.tm_year <= 9999 - 1900;
}

// Writes `value` as `width` decimal digits (0 <= value < 10^width) at `at`;
// returns the end. Moments are written by the ten thousand, where printf's
// parsing of its format would be most of their cost.
char* putDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

// "YYYY-MM-DD hh:mm +hh:mm", for a year within 0000..9999 and an offset
// within a day of UTC.
TimeText localText(int year, int month, int day, int hour, int minute, int offsetMinutes) {
  TimeText out;
  const int offset = std::abs(offsetMinutes);
  char* at = putDigits(out.text, year, 4);
  *at++ = '-';
  at = putDigits(at, month, 2);
  *at++ = '-';
  at = putDigits(at, day, 2);
  *at++ = ' ';
  at = putDigits(at, hour, 2);
  *at++ = ':';
  at = putDigits(at, minute, 2);
  *at++ = ' ';
  *at++ = offsetMinutes < 0 ? '-' : '+';
  at = putDigits(at, offset / 60 % 100, 2);
  *at++ = ':';
  at = putDigits(at, offset % 60, 2);
  *at = '\0';
  out.valid = true;
  return out;
}

}  // namespace

TimeText utcText(long long seconds) {
  TimeText out;
  std::tm fields{};
  if (!fieldsOf(seconds, gmtime_r, fields)) return out;
  std::snprintf(out.text, sizeof out.text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  out.valid = true;
  return out;
}

TimeText localTimeText(long long seconds) {
  std::tm fields{};
  if (!fieldsOf(seconds, localtime_r, fields)) return TimeText{};
  return localText(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                   static_cast<int>(fields.tm_gmtoff / 60));
}

TimeText localTimeText(LocalCalendar& calendar, long long seconds) {
  constexpr long long kDay = 86400;
  if (seconds < calendar.startOf(calendar.firstDay()) || seconds >= calendar.startOf(calendar.lastDay() + 1)) {
    return localTimeText(seconds);
  }
  const DayNumber day = calendar.dayOf(seconds);
  const long long midnight = calendar.startOf(day);
  if (calendar.startOf(day + 1) - midnight != kDay) return localTimeText(seconds);
  // No change of the clock that day: its offset is the one at its midnight.
  const long long offsetSeconds = day * kDay - midnight;
  const long long intoDay = seconds - midnight;
  const CivilDate date = civilDateOf(day);
  if (date.year < 0 || date.year > 9999 || offsetSeconds % 60 != 0) return localTimeText(seconds);
  return localText(date.year, date.month, date.day, static_cast<int>(intoDay / 3600),
                   static_cast<int>(intoDay % 3600 / 60), static_cast<int>(offsetSeconds / 60));
}

TimeText shownMoment(bool known, long long seconds) {
  TimeText time = known ? localTimeText(seconds) : TimeText{};
  if (!time.valid) std::snprintf(time.text, sizeof time.text, "-");
  return time;
}

}  // namespace playactivity
