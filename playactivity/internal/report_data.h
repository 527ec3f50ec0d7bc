// What the play report shows, as numbers: the days counted and mapped, the
// time per day, game, hour of day and weekday, the games and systems ranked,
// streaks of days, this week and month against the last, the games last
// played, and the sessions counted apart (interrupted, undated, imported).
// Imported time (another tracker's) counts in the totals and per game but
// on no day, hour or weekday: its days are not known. The page itself is the
// program's (playactivity/cli/page/report_page.cpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "id_index.h"
#include "local_calendar.h"
#include "play_record.h"

namespace playactivity {

class Titles;
struct TitleStories;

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

// One game's (or, counted by title, one title's) play in the report.
struct GamePlay {
  long long id = 0;
  long long seconds = 0;  // measured and imported
  long long sessions = 0;
  SessionTime imported;
  bool played = false;  // a dated session measured here: firstPlayed and lastPlayed are known
  long long firstPlayed = 0;  // the earliest start of one
  long long lastPlayed = 0;   // the latest end of one (now for an open session)
};

// The longest session counted (its part in the counted days), of `game`.
struct LongestSession {
  long long seconds = 0;
  long long game = 0;
  long long start = 0;
};

// A day's or a month's play.
struct DayPlay {
  DayNumber day = 0;
  long long seconds = 0;
};
struct MonthPlay {
  int year = 0;
  int month = 0;  // 1 to 12; 0 when no month has play
  long long seconds = 0;
};

// A run of consecutive local days with play.
struct Streak {
  long long days = 0;
  DayNumber lastDay = 0;  // its last day, when days > 0
};

// Measured play of a period so far against the whole period before it.
struct PeriodComparison {
  bool known = false;  // both periods lie within the counted days
  DayNumber start = 0;  // the current period's first day
  DayNumber previousStart = 0;
  long long current = 0;
  long long previous = 0;
  long long change() const { return current - previous; }
};

struct ReportData {
  DayNumber today = 0;
  DayNumber firstDay = 0;  // the days counted
  DayNumber lastDay = 0;
  DayNumber mapFirstDay = 0;  // the days of the calendar map
  DayNumber mapLastDay = 0;
  HeapArray<long long> dayTotals;  // by day - firstDay
  HeapArray<GamePlay> games;       // in the order of their first session
  long long hours[24] = {};
  long long weekdays[7] = {};  // Monday first
  long long playTime = 0;  // measured: on the days
  long long sessions = 0;
  SessionTime imported;  // on no day
  ApartList interrupted;
  ApartList undated;
  LongestSession longestSession;

  long long totalPlayTime() const { return playTime + imported.playTime; }
  long long totalSessions() const { return sessions + imported.sessions; }

  // The seconds played on `day`; 0 for a day that is not counted.
  long long secondsOn(DayNumber day) const;
  long long daysWithPlay() const;
  long long gamesPlayed() const;
  // The most time of one day that the map shows, the scale of its shades.
  long long busiestMappedDay() const;
  // The longest run of days with play (the latest among equals).
  Streak longestStreak() const;
  // The counted day, and the calendar month, with the most play (the
  // earliest among equals; no seconds when there is no play).
  DayPlay busiestDay() const;
  MonthPlay busiestMonth() const;
  // The run that ends today, or yesterday while today has no play yet.
  Streak currentStreak() const;
  // The ISO week (Monday first) of today so far against the whole week
  // before; the calendar month likewise.
  PeriodComparison weekComparison() const;
  PeriodComparison monthComparison() const;
  bool empty() const { return totalSessions() == 0 && undated.count == 0; }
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
  bool addImported(const SessionRow& row);
  void addDayPiece(DayNumber day, long long from, long long to);
  GamePlay* gameOf(long long id);

  long long now_;
  long long earliest_;
  bool wholeRecord_;
  LocalCalendar calendar_;
  ReportData& data_;
  bool ready_;
  IdIndex gamePositions_;  // where each game is in data_.games
};

// Reads every session of `record` into `data`, up to `now`; false when the
// read fails (the record tells why). With `titles`, games are titles: each
// session counts under the id that stands for its game's title.
bool tallyReport(PlayRecord& record, const ReportScope& scope, long long now, ReportData& data,
                 const Titles* titles = nullptr);
// The report by title, as people read it: reads the games into `games` and
// `titles` and tallies as tallyReport with the titles; with `stories`, in the
// same pass, every title's whole story (title_stories.h). False when the read
// fails (the record tells why).
bool tallyTitleReport(PlayRecord& record, const ReportScope& scope, long long now, Games& games, Titles& titles,
                      ReportData& data, TitleStories* stories = nullptr);
// The report of no sessions at all (a card without a database); false when
// memory runs out.
bool emptyReport(const ReportScope& scope, long long now, ReportData& data);

// A year against the one before it and against all the years: what a
// year's report opens with (report_page.h).
struct YearReview {
  ReportData previous;  // the year before, by title
  // The titles whose first session of all was in the year, the earliest
  // first.
  HeapArray<long long> newTitles;
};
// The report of the year `scope` names, by title, as tallyTitleReport, and
// in the same pass over the sessions its review: the year before, and the
// titles first played in it, and with `stories` every title's whole story.
// False when the read fails (the record tells why).
bool tallyYearReview(PlayRecord& record, const ReportScope& scope, long long now, Games& games, Titles& titles,
                     ReportData& data, YearReview& review, TitleStories* stories = nullptr);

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
// Every game with play, the most played first (the lowest id among equals).
bool everyGame(const ReportData& data, HeapArray<GamePlay>& games);
// The `count` games played here last, the latest first (the lowest id among
// equals); games with imported time only are not among them.
bool recentlyPlayed(const ReportData& data, size_t count, HeapArray<GamePlay>& games);
// The systems with play, the most played first (by name among equals).
bool rankSystems(const ReportData& data, const Games& games, HeapArray<Ranked>& ranked);

}  // namespace playactivity
