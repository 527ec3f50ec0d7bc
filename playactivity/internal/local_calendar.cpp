#include "local_calendar.h"

#include <climits>
#include <cstdio>
#include <ctime>

namespace playactivity {

namespace {

constexpr long long kUnknown = LLONG_MIN;
constexpr long long kSecondsPerDay = 86400;

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The first moment at or after `from` whose local day is `day` or later,
// where `to` is such a moment: a binary search on the C library's days.
long long firstMomentOf(DayNumber day, long long from, long long to) {
  while (from < to) {
    const long long middle = from + (to - from) / 2;
    if (localDayOf(middle) >= day) {
      to = middle;
    } else {
      from = middle + 1;
    }
  }
  return from;
}

// UTC seconds of the local midnight that begins `day`: mktime's, when the
// moment before it lies in the day before. A change of the clock at 00:00
// makes mktime's answer an hour or so off: a midnight that the rules skip
// (the clock goes from 23:59:59 to 01:00) begins the day at the first moment
// that exists, and a midnight that comes twice (the clock goes back from
// 00:59:59 to 00:00) at the first of the two. The day's first moment lies
// within half a day of mktime's answer either way.
long long computeStartOf(DayNumber day) {
  const CivilDate date = civilDateOf(day);
  std::tm fields{};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  fields.tm_isdst = -1;
  const std::time_t start = std::mktime(&fields);
  const bool midnight = fields.tm_hour == 0 && fields.tm_min == 0 && fields.tm_sec == 0;
  if (midnight && localDayOf(start - 1) < day) return start;
  const long long halfDay = kSecondsPerDay / 2;
  return firstMomentOf(day, start - halfDay, start + halfDay);
}

// Whether `moment` is 00:00:00 local time on `day`.
bool isMidnightOf(long long moment, DayNumber day) {
  const std::time_t time = moment;
  std::tm fields{};
  return localtime_r(&time, &fields) != nullptr && fields.tm_hour == 0 && fields.tm_min == 0 && fields.tm_sec == 0 &&
         dayNumberOf({fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday}) == day;
}

}  // namespace

// Days from civil and back: the well-known era-based algorithms.
DayNumber dayNumberOf(const CivilDate& date) {
  const long long y = date.year - (date.month <= 2);
  const long long era = floorDiv(y, 400);
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate civilDateOf(DayNumber day) {
  const long long z = day + 719468;
  const long long era = floorDiv(z, 146097);
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2));
  return date;
}

int isoWeekdayOf(DayNumber day) {
  // 1970-01-01 was a Thursday (3 counting Monday as 0).
  return static_cast<int>(((day % 7) + 7 + 3) % 7);
}

void formatDate(char (&text)[16], DayNumber day) {
  const CivilDate date = civilDateOf(day);
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
}

bool parseDate(const char* text, DayNumber& day) {
  int year = 0, month = 0, dayOfMonth = 0, consumed = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%n", &year, &month, &dayOfMonth, &consumed) != 3) return false;
  if (consumed != 10 || text[10] != '\0' || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1) return false;
  const CivilDate date{year, month, dayOfMonth};
  day = dayNumberOf(date);
  // A day past the month's end (2023-02-30) comes back as another date.
  const CivilDate back = civilDateOf(day);
  return back.month == month && back.day == dayOfMonth;
}

LocalCalendar::LocalCalendar(DayNumber firstDay, DayNumber lastDay)
    : firstDay_(firstDay),
      lastDay_(lastDay < firstDay ? firstDay : lastDay),
      lastFound_(firstDay) {
  if (!starts_.assign(static_cast<size_t>(lastDay_ - firstDay_ + 2), kUnknown)) starts_.clear();
}

long long LocalCalendar::startOf(DayNumber day) {
  if (day < firstDay_ || static_cast<unsigned long long>(day - firstDay_) >= starts_.size()) {
    return computeStartOf(day);
  }
  const size_t at = static_cast<size_t>(day - firstDay_);
  long long& start = starts_[at];
  if (start != kUnknown) return start;
  // Most days last 24 hours: the day before's start and a day, when that is
  // the day's midnight. mktime only otherwise, since without TZ it looks at
  // the timezone's file again on every call (a stat each, thousands a page).
  const long long dayBefore = at > 0 ? starts_[at - 1] : kUnknown;
  start = dayBefore != kUnknown && isMidnightOf(dayBefore + kSecondsPerDay, day) ? dayBefore + kSecondsPerDay
                                                                                 : computeStartOf(day);
  return start;
}

DayNumber LocalCalendar::dayOf(long long moment) {
  // Sessions mostly follow one another: start from the day found last, or
  // from the guess that the day's UTC offset still holds.
  DayNumber day = lastFound_;
  if (moment < startOf(day) || moment >= startOf(day + 1)) {
    const long long offset = day * kSecondsPerDay - startOf(day);
    day = floorDiv(moment + offset, kSecondsPerDay);
    if (day < firstDay_) day = firstDay_;
    if (day > lastDay_) day = lastDay_;
    while (day > firstDay_ && moment < startOf(day)) --day;
    while (day < lastDay_ && moment >= startOf(day + 1)) ++day;
  }
  lastFound_ = day;
  return day;
}

int LocalCalendar::hourOf(long long moment, DayNumber day) {
  const long long start = startOf(day);
  const long long end = startOf(day + 1);
  if (end - start == kSecondsPerDay) {
    // No change of the clock that day: the hours run evenly from midnight.
    return static_cast<int>((moment - start) / 3600);
  }
  const std::time_t time = moment;
  std::tm fields{};
  localtime_r(&time, &fields);
  return fields.tm_hour;
}

DayNumber localDayOf(long long moment) {
  const std::time_t time = moment;
  std::tm fields{};
  localtime_r(&time, &fields);
  return dayNumberOf({fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday});
}

}  // namespace playactivity
