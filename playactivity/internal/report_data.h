// What the play report shows, as numbers: the days counted and mapped, the
// time per day, game, hour of day and weekday, the games and systems ranked,
// and the sessions counted apart (interrupted, undated). The page itself is
// the program's (playactivity/cli/report.cpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "heap_array.h"
#include "local_calendar.h"
#include "play_record.h"

namespace playactivity {

// A whole year, or (without one) everything, with the last 53 weeks mapped.
struct ReportScope {
  bool hasYear = false;
  int year = 0;
};

// Sessions counted apart that the page lists one by one; the rest are counted.
constexpr size_t kListedApart = 20;

// A session counted apart, as the page lists it.
struct ApartSession {
  long long game;
  long long start;
  bool hasStart;
  long long playTime;
  bool open;
};

struct ApartList {
  long long count = 0;
  long long playTime = 0;
  HeapArray<ApartSession> listed;  // the first kListedApart

  [[nodiscard]] bool add(const SessionRow& row, long long seconds);
};

struct ReportData {
  DayNumber today = 0;
  DayNumber firstDay = 0;  // the days counted
  DayNumber lastDay = 0;
  DayNumber mapFirstDay = 0;  // the days of the calendar map
  DayNumber mapLastDay = 0;
  HeapArray<long long> dayTotals;  // by day - firstDay
  TotalsById gameTotals;
  long long hours[24] = {};
  long long weekdays[7] = {};  // Monday first
  long long playTime = 0;
  long long sessions = 0;
  ApartList interrupted;
  ApartList undated;

  // The seconds played on `day`; 0 for a day that is not counted.
  long long secondsOn(DayNumber day) const;
  long long daysWithPlay() const;
  long long gamesPlayed() const;
  // The most time of one day that the map shows, the scale of its shades.
  long long busiestMappedDay() const;
  bool empty() const { return sessions == 0 && undated.count == 0; }
};

// Counts sessions into a report's data.
class ReportTally {
 public:
  // Counts in local days from the day of `earliest` (earliestDatedMoment)
  // to the day of `now`, both Unix seconds, into `data`.
  ReportTally(const ReportScope& scope, long long now, long long earliest, ReportData& data);
  // False when there was no memory for the days (nothing can be added then).
  bool ready() const { return ready_; }
  // Counts one session; false when memory runs out.
  [[nodiscard]] bool add(const SessionRow& row);

 private:
  bool addDated(const SessionRow& row, const SessionSpan& span);
  void addDayPiece(DayNumber day, long long from, long long to);

  long long now_;
  long long earliest_;
  LocalCalendar calendar_;
  ReportData& data_;
  bool ready_;
};

// Reads every session of `record` into `data`, up to `now`; false when the
// read fails (the record tells why).
bool tallyReport(PlayRecord& record, const ReportScope& scope, long long now, ReportData& data);
// The report of no sessions at all (a card without a database); false when
// memory runs out.
bool emptyReport(const ReportScope& scope, long long now, ReportData& data);

// The shade of a day on the map, 0 (no play) to 4 (the busiest day shown).
int shadeOf(long long seconds, long long busiest);

// A game (by id) or a system (by its label) with its time.
struct Ranked {
  std::string_view label;
  long long id;
  long long seconds;
};
// The games with play, the most played first (the lowest id among equals).
bool rankGames(const ReportData& data, HeapArray<Ranked>& ranked);
// The systems with play, the most played first (by name among equals).
bool rankSystems(const ReportData& data, const Games& games, HeapArray<Ranked>& ranked);
// The system of a game: the first folder of its path under the games root.
std::string_view systemOf(const GameNames& game);

}  // namespace playactivity
