// Local days for the play statistics: which local day a moment belongs to,
// and the moment (UTC seconds) at which each local day begins, by the
// timezone rules of TZ (or the system's). Days of 23 and 25 hours come out
// as they are, since every boundary is the local midnight that mktime finds.
#pragma once

#include "heap_array.h"

namespace playactivity {

// A day number: days since 1970-01-01 in the proleptic Gregorian calendar.
using DayNumber = long long;

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

DayNumber dayNumberOf(const CivilDate& date);
CivilDate civilDateOf(DayNumber day);
// The periods that play is counted in; weeks begin on Monday (ISO 8601).
enum class Grouping { Day, Week, Month, Year };

// 0 for Monday .. 6 for Sunday (ISO 8601).
int isoWeekdayOf(DayNumber day);
// "YYYY-MM-DD" into `text` (room for any year that an int holds).
void formatDate(char (&text)[16], DayNumber day);
// Reads "YYYY-MM-DD" (a real date, years 0001..9999); false otherwise.
bool parseDate(const char* text, DayNumber& day);

// The boundaries of the local days between `firstDay` and `lastDay`: each is
// computed once (one mktime per day), so a million sessions cost lookups in
// a table rather than calls into the timezone code.
class LocalCalendar {
 public:
  LocalCalendar(DayNumber firstDay, DayNumber lastDay);

  DayNumber firstDay() const { return firstDay_; }
  DayNumber lastDay() const { return lastDay_; }
  // UTC seconds at which the local day begins; `day` may be up to lastDay + 1.
  long long startOf(DayNumber day);
  // The local day of `moment`, which must lie in [startOf(firstDay), startOf(lastDay + 1)).
  DayNumber dayOf(long long moment);
  // The local hour (0..23) of `moment` within its day `day`.
  int hourOf(long long moment, DayNumber day);

 private:
  DayNumber firstDay_;
  DayNumber lastDay_;
  // By day - firstDay_, up to lastDay_ + 1; kUnknown until computed. Empty
  // when there was no memory for it: every day is then computed anew.
  HeapArray<long long> starts_;
  DayNumber lastFound_;
};

// The local day of a moment, straight from the C library (for one-off uses).
DayNumber localDayOf(long long moment);

// Calls piece(day, from, to) for each part [from, to) of [start, end) that
// lies in one local day between firstDay and lastDay, in order. `start` must
// lie within the calendar's days.
template <typename Piece>
void forEachDayPiece(LocalCalendar& calendar, long long start, long long end, DayNumber firstDay,
                     DayNumber lastDay, Piece piece) {
  DayNumber day = calendar.dayOf(start);
  if (day < firstDay) {
    if (end <= calendar.startOf(firstDay)) return;
    day = firstDay;
    start = calendar.startOf(firstDay);
  }
  while (start < end && day <= lastDay) {
    const long long dayEnd = calendar.startOf(day + 1);
    const long long to = end < dayEnd ? end : dayEnd;
    piece(day, start, to);
    start = to;
    ++day;
  }
}

}  // namespace playactivity
