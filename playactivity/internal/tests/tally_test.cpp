// The core's counting, straight on sessions given as rows: a session's span,
// the statistics' periods and the report's numbers, in a timezone with
// daylight saving.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "local_calendar.h"
#include "period_tally.h"
#include "play_record.h"
#include "report_data.h"
#include "session_rows.h"
#include "timezone.h"

namespace playactivity_test {
namespace {

using playactivity::DayNumber;
using playactivity::Grouping;
using playactivity::kNoGame;
using playactivity::PeriodScope;
using playactivity::PeriodTally;
using playactivity::PeriodTotals;
using playactivity::ReportData;
using playactivity::ReportScope;
using playactivity::ReportTally;
using playactivity::SessionRow;
using playactivity::SessionSpan;

// Fixed lengths in seconds. Adding kDay keeps the local time of day only while no clock change
// lies between, as from 1 May to 6 May.
constexpr long long kHour = 3600;
constexpr long long kDay = 86400;
// 2024-05-01 00:00 in Central Europe (+02:00).
constexpr long long kMay1 = 1714514400;
// "Now" for the tallies: 2025-06-01 12:00 UTC.
constexpr long long kNow = 1748779200;
// The tallies below take earliestDatedMoment() instead, so the span cases do not depend on what it
// returns.
constexpr long long kEarliest = 946684800;  // 2000-01-01 UTC, for spans

DayNumber day(int year, int month, int dayOfMonth) { return playactivity::dayNumberOf({year, month, dayOfMonth}); }

// The text is YYYY-MM-DD, ten characters and the terminator, which fits the 16 bytes. Expected
// periods can then be written as readable dates.
std::string dateText(DayNumber number) {
  char text[16];
  playactivity::formatDate(text, number);
  return text;
}

// An open session has no recorded length. Whatever time it counts for comes from its span, which
// runs up to now.
SessionRow open(long long game, long long start) {
  SessionRow row = closed(game, start, 0);
  row.open = true;
  return row;
}

// The start stays 0 in the row, so only hasStart tells a missing start from a session begun in
// 1970.
SessionRow withoutStart(long long game, long long playTime) {
  SessionRow row = closed(game, 0, playTime);
  row.hasStart = false;
  return row;
}

// ---- spans --------------------------------------------------------------------------

TEST(SessionSpans, ADatedSessionRunsFromItsStartForItsLengthButNeverPastNow) {
  // The session began 1000 seconds before now, so a length of 300 fits, while 5000 and LLONG_MAX
  // are both cut to kNow. The latter also shows that start plus length must not be computed
  // unchecked, since signed overflow is undefined.
  const long long start = kNow - 1000;
  const struct {
    const char* what;
    SessionRow row;
    bool dated;
    long long begin;
    long long end;
  } cases[] = {
      {"closed", closed(1, start, 300), true, start, start + 300},
      {"open: up to now", open(1, start), true, start, kNow},
      {"longer than the time since it began", closed(1, start, 5000), true, start, kNow},
      {"a length that overflows", closed(1, start, LLONG_MAX), true, start, kNow},
      {"a negative length counts as none", closed(1, start, -50), true, start, start},
      {"begun this very second", open(1, kNow), true, kNow, kNow},
      {"no start", withoutStart(1, 300), false, 0, 0},
      {"before the earliest moment", closed(1, kEarliest - 1, 300), false, 0, 0},
      {"at the earliest moment", closed(1, kEarliest, 300), true, kEarliest, kEarliest + 300},
      {"after now", closed(1, kNow + 1, 300), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SessionSpan span = playactivity::spanOf(c.row, kNow, kEarliest);
    EXPECT_EQ(span.dated, c.dated);
    // The zeros in the undated cases are only placeholders. The span's start and end are not
    // checked when dated is false.
    if (!c.dated) continue;
    EXPECT_EQ(span.start, c.begin);
    EXPECT_EQ(span.end, c.end);
  }
}

// endOf needs a start, a closed session and a sum that fits: LLONG_MAX - 10 plus 50 does not, so
// it returns false. Unlike spanOf it takes no present moment, so it cuts nothing there.
// undatedSecondsOf reads the recorded length alone, with a negative one counted as 0.
TEST(SessionSpans, EndsAndUndatedSecondsComeFromTheRecordedLength) {
  long long end = 0;
  EXPECT_TRUE(playactivity::endOf(closed(1, 100, 50), end));
  EXPECT_EQ(end, 150);
  EXPECT_FALSE(playactivity::endOf(open(1, 100), end));
  EXPECT_FALSE(playactivity::endOf(withoutStart(1, 50), end));
  EXPECT_FALSE(playactivity::endOf(closed(1, LLONG_MAX - 10, 50), end));

  EXPECT_EQ(playactivity::undatedSecondsOf(closed(1, 100, 50)), 50);
  EXPECT_EQ(playactivity::undatedSecondsOf(closed(1, 100, -50)), 0);
  EXPECT_EQ(playactivity::undatedSecondsOf(open(1, 100)), 0);
}

// ---- the statistics' periods ------------------------------------------------------------

using Periods = std::vector<std::pair<std::string, long long>>;

// Runs the rows through a fresh tally, so one call leaves nothing behind for the next. The totals
// are filled only by finish, which has to come after the last row.
PeriodTotals tally(const PeriodScope& scope, const std::vector<SessionRow>& rows) {
  PeriodTally counter(scope, kNow, playactivity::earliestDatedMoment());
  for (const SessionRow& row : rows) EXPECT_TRUE(counter.add(row));
  PeriodTotals totals;
  EXPECT_TRUE(counter.finish(totals));
  return totals;
}

// The order of the periods is kept as the tally gives it, so comparing with an expected list also
// checks that they ascend by date.
Periods periodsOf(const PeriodTotals& totals) {
  Periods periods;
  for (const playactivity::Period& period : totals.periods) periods.emplace_back(dateText(period.start), period.playTime);
  return periods;
}

TEST(PeriodTallies, EachGroupingGathersTheLocalDaysOfItsPeriods) {
  InTimezone zone(kCentralEurope);
  // Two of the three sessions cross midnight and are split there: the first gives an hour to each
  // day, the last 1800 seconds to each year.
  const std::vector<SessionRow> rows = {
      closed(1, kMay1 - kHour, 2 * kHour),                 // Tuesday 04-30 23:00 over midnight
      closed(2, kMay1 + 5 * kDay + 10 * kHour, 600),       // Monday 05-06
      closed(1, 1735686000 - 1800, kHour),                 // 2024-12-31 23:30, over the year's end
  };
  // A week is not cut at a month's or a year's end: the one of Monday 2024-12-30 keeps the whole
  // 3600 seconds that Month and Year split in two. May gathers 3600 + 600 = 4200, and 2024 gathers
  // 7200 + 600 + 1800 = 9600.
  const struct {
    Grouping by;
    Periods periods;
  } cases[] = {
      {Grouping::Day,
       {{"2024-04-30", 3600}, {"2024-05-01", 3600}, {"2024-05-06", 600}, {"2024-12-31", 1800}, {"2025-01-01", 1800}}},
      {Grouping::Week, {{"2024-04-29", 7200}, {"2024-05-06", 600}, {"2024-12-30", 3600}}},
      {Grouping::Month, {{"2024-04-01", 3600}, {"2024-05-01", 4200}, {"2024-12-01", 1800}, {"2025-01-01", 1800}}},
      {Grouping::Year, {{"2024-01-01", 9600}, {"2025-01-01", 1800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.by));
    PeriodScope scope;
    scope.by = c.by;
    const PeriodTotals totals = tally(scope, rows);
    EXPECT_EQ(periodsOf(totals), c.periods);
    // The totals do not depend on the grouping. A session split between two periods still counts
    // once here, so there are 3 and not 5.
    EXPECT_EQ(totals.playTime, 3 * kHour + 600);
    EXPECT_EQ(totals.sessions, 3);
  }
}

TEST(PeriodTallies, FromAndToKeepTheirDaysAndAWeekCutByFromKeepsItsMonday) {
  InTimezone zone(kCentralEurope);
  const std::vector<SessionRow> rows = {
      closed(1, kMay1 - kHour, 2 * kHour),            // 04-30 and 05-01
      closed(1, kMay1 + kDay + kHour, 300),           // 05-02
  };
  // The first session keeps only its hour after midnight, so the week has 3600 + 300 = 3900
  // seconds. Its start is still Monday 04-29, a day before from.
  PeriodScope scope;
  scope.by = Grouping::Week;
  scope.hasFrom = true;
  scope.from = day(2024, 5, 1);
  PeriodTotals totals = tally(scope, rows);
  EXPECT_EQ(periodsOf(totals), (Periods{{"2024-04-29", 3900}}));
  EXPECT_EQ(totals.sessions, 2) << "the session over midnight counts for its part";

  // The scope is reused, so hasFrom must be cleared; the old date stays in from without effect.
  // The last day, to, is itself included, which leaves the first session's hour before midnight.
  scope.by = Grouping::Day;
  scope.hasFrom = false;
  scope.hasTo = true;
  scope.to = day(2024, 4, 30);
  totals = tally(scope, rows);
  EXPECT_EQ(periodsOf(totals), (Periods{{"2024-04-30", 3600}}));
  EXPECT_EQ(totals.sessions, 1);
}

TEST(PeriodTallies, APeriodNamesItsMostPlayedGameAndCountsSessionsGamesAndInterruptions) {
  InTimezone zone(kCentralEurope);
  const long long noon = kMay1 + 12 * kHour;
  // Game 7 comes first with 100 seconds, and game 3 reaches the same with 60 + 40, so the tie is
  // settled by id and not by which was added first. Game 9's session of no length still adds to
  // the sessions and the games.
  const PeriodTotals totals = tally({}, {
                                            closed(7, noon, 100),
                                            closed(3, noon + 200, 60),
                                            closed(3, noon + 400, 40, true),
                                            closed(9, noon + 600, 0),  // no length: counted that day
                                        });
  ASSERT_EQ(totals.periods.size(), 1u);
  const playactivity::Period& period = totals.periods[0];
  EXPECT_EQ(period.sessions, 4);
  EXPECT_EQ(period.games, 3);
  EXPECT_EQ(period.interrupted, 1);
  EXPECT_EQ(period.playTime, 200);
  EXPECT_EQ(period.topGame, 3) << "100 s each: the lowest id";
  EXPECT_EQ(period.topGamePlayTime, 100);
  EXPECT_EQ(totals.apart.interrupted, 1);
}

TEST(PeriodTallies, UndatedSessionsAreCountedApartWithTheirRecordedTime) {
  InTimezone zone(kCentralEurope);
  // This is the only row with a usable date, so it alone makes a period. The other four lie before
  // the earliest moment, after now or have no start, and their recorded time is 500 + 50 + 0 + 0 =
  // 550.
  SessionRow gameless = closed(0, kMay1, 30);
  gameless.hasGame = false;
  const PeriodTotals totals = tally({}, {
                                            withoutStart(1, 500),
                                            closed(1, 100, 50),            // 1970
                                            open(1, kNow + kDay),          // tomorrow
                                            closed(1, kNow + kDay, -20),   // a negative length adds none
                                            gameless,
                                        });
  EXPECT_EQ(totals.apart.undated.sessions, 4);
  EXPECT_EQ(totals.apart.undated.playTime, 550);
  ASSERT_EQ(totals.periods.size(), 1u);
  EXPECT_EQ(totals.periods[0].topGame, kNoGame) << "a session without a game counts under none";
}

// ---- the report's numbers ---------------------------------------------------------------

struct Report {
  ReportData data;

  // The tally writes straight into data, so the numbers can be read once the constructor has ended
  // and the counter is gone. There is no finishing call as with PeriodTally, but ready() is
  // checked before the first row is added.
  Report(const ReportScope& scope, const std::vector<SessionRow>& rows) {
    ReportTally counter(scope, kNow, playactivity::earliestDatedMoment(), data);
    EXPECT_TRUE(counter.ready());
    for (const SessionRow& row : rows) EXPECT_TRUE(counter.add(row));
  }
};

ReportScope year(int y) {
  ReportScope scope;
  scope.hasYear = true;
  scope.year = y;
  return scope;
}

// The map shows the last 53 weeks; a busier day before them must not make
// every day it shows look idle.
TEST(ReportTallies, TheMapIsShadedAgainstTheBusiestDayItShows) {
  InTimezone zone(kCentralEurope);
  // Against the old day's ten hours, an hour would be a tenth and get shade 1. Against the busiest
  // mapped day, which is that hour itself, it gets 4 and half an hour gets 2. The old day still
  // counts in the play time and the days with play.
  const long long lastMonth = kNow - 30 * kDay;
  const Report report({}, {
                              closed(1, kMay1, 10 * kHour),  // 2024-05-01: more than a year ago
                              closed(1, lastMonth, kHour),
                              closed(2, lastMonth + 3 * kDay, kHour / 2),
                          });
  const ReportData& data = report.data;
  EXPECT_GT(data.mapFirstDay, day(2024, 5, 1)) << "the old day is counted but not mapped";
  EXPECT_EQ(data.secondsOn(day(2024, 5, 1)), 10 * kHour);
  EXPECT_EQ(data.busiestMappedDay(), kHour);
  EXPECT_EQ(playactivity::shadeOf(data.secondsOn(playactivity::localDayOf(lastMonth)), data.busiestMappedDay()), 4);
  EXPECT_EQ(playactivity::shadeOf(kHour / 2, data.busiestMappedDay()), 2);
  EXPECT_EQ(data.playTime, 11 * kHour + kHour / 2);
  EXPECT_EQ(data.daysWithPlay(), 3);
  EXPECT_EQ(data.gamesPlayed(), 2);
}

// A share is rounded up to the next quarter, so one second already shows as 1, and 25 of 100 is
// still 1 while 26 is 2. More than the busiest day stays at 4, and a negative time is 0.
TEST(ReportTallies, ShadesRiseInQuartersOfTheBusiestDay) {
  const std::pair<long long, int> cases[] = {{0, 0}, {-5, 0}, {1, 1}, {25, 1}, {26, 2}, {50, 2},
                                             {51, 3}, {75, 3}, {76, 4}, {100, 4}, {150, 4}};
  for (const auto& [seconds, shade] : cases) EXPECT_EQ(playactivity::shadeOf(seconds, 100), shade) << seconds;
  // With a busiest day of 0 there is nothing to divide by, so the shade has to be 0 whatever the
  // seconds are.
  EXPECT_EQ(playactivity::shadeOf(10, 0), 0) << "no play shown at all";
}

TEST(ReportTallies, AYearCountsItsOwnDaysHoursAndWeekdaysOnly) {
  InTimezone zone(kCentralEurope);
  // 1704063600 is 2024-01-01 00:00 in Central Europe. Half of the first session falls in the year
  // and is counted, at hour 0 of a Monday. Game 2 played only on the evening before, so it is
  // missing from the games as well.
  const Report report(year(2024), {
                                      closed(1, 1704063600 - 1800, kHour),  // 2023-12-31 23:30 to 00:30
                                      closed(1, kMay1 + 13 * kHour, 90),    // Wednesday 13:00
                                      closed(2, 1704063600 - 7200, 600),    // all in 2023: not counted
                                  });
  const ReportData& data = report.data;
  EXPECT_EQ(data.mapFirstDay, day(2024, 1, 1));
  EXPECT_EQ(data.mapLastDay, day(2024, 12, 31));
  EXPECT_EQ(data.playTime, 1800 + 90);
  EXPECT_EQ(data.sessions, 2);
  EXPECT_EQ(data.hours[0], 1800);
  EXPECT_EQ(data.hours[13], 90);
  EXPECT_EQ(data.weekdays[0], 1800) << "2024-01-01 was a Monday";
  EXPECT_EQ(data.weekdays[2], 90);
  EXPECT_EQ(data.gamesPlayed(), 1);
}

TEST(ReportTallies, SessionsCountedApartAreAllCountedAndTheFirstOnesListed) {
  InTimezone zone(kCentralEurope);
  std::vector<SessionRow> rows;
  // The number of rows must not be below kListedApart, or the list could not fill up. Count and
  // play time go on past the list's limit: 25 sessions of 10 seconds make 250.
  for (int i = 0; i < 25; ++i) rows.push_back(closed(1, 100 + i, 10));  // 1970: undated
  rows.push_back(closed(2, kMay1, 60, true));
  // An open session that was interrupted counts its time up to now, 60 seconds here, though its
  // recorded length is 0. With the closed one that makes the 120 expected below.
  rows.push_back(open(3, kNow - 60));
  rows.back().interrupted = true;
  const Report report({}, rows);
  const ReportData& data = report.data;
  EXPECT_EQ(data.undated.count, 25);
  EXPECT_EQ(data.undated.playTime, 250);
  EXPECT_EQ(data.undated.listed.size(), playactivity::kListedApart);
  EXPECT_EQ(data.undated.listed[0].start, 100);
  EXPECT_EQ(data.interrupted.count, 2);
  EXPECT_EQ(data.interrupted.playTime, 120);
  EXPECT_TRUE(data.interrupted.listed[1].open);
  EXPECT_FALSE(data.empty());
}

TEST(ReportTallies, GamesAndSystemsAreRankedByTimeThenByIdOrName) {
  playactivity::Games games;
  // The lambda returns nothing because ASSERT_TRUE leaves with a plain return. A failed assertion
  // ends only this call, not the test. A missing path is passed as null with length 0.
  const auto addGame = [&](long long id, const char* name, const char* path) {
    ASSERT_TRUE(games.add(id, name, std::string(name).size(), path, path ? std::string(path).size() : 0));
  };
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addGame(2, "Moon Jump", "P8/Moon Jump.p8");
  addGame(3, "Star Fox", "SNES/Star Fox.sfc");
  addGame(4, "Loose", "Loose.gb");   // a game in the games root itself
  addGame(5, "Orphan", nullptr);      // no path
  addGame(6, "Tetris", "GB/Tetris.gb");
  games.finish();

  InTimezone zone(kCentralEurope);
  const long long noon = kMay1 + 12 * kHour;
  // The sessions all begin at the same noon and overlap, yet each counts in full for its game. The
  // times contain ties on purpose: 2 and 3 have 500 each, 4 and 5 have 50 each, and the lower id
  // goes first.
  const Report report({}, {closed(1, noon, 300), closed(2, noon, 500), closed(3, noon, 500), closed(4, noon, 50),
                           closed(5, noon, 50), closed(6, noon, 200)});
  playactivity::HeapArray<playactivity::Ranked> ranked;
  ASSERT_TRUE(playactivity::rankGames(report.data, ranked));
  std::vector<long long> ids;
  for (const playactivity::Ranked& game : ranked) ids.push_back(game.id);
  EXPECT_EQ(ids, (std::vector<long long>{2, 3, 1, 6, 4, 5}));

  // A system is the first folder of a game's path. GB gets 300 + 200 = 500 from games 1 and 6,
  // which ties it with P8 and SNES, so the three are ordered by name. A game without a folder and
  // one without a path get labels of their own instead of being dropped.
  playactivity::HeapArray<playactivity::Ranked> systems;
  ASSERT_TRUE(playactivity::rankSystems(report.data, games, systems));
  std::vector<std::pair<std::string, long long>> bySystem;
  for (const playactivity::Ranked& system : systems) bySystem.emplace_back(system.label, system.seconds);
  EXPECT_EQ(bySystem, (std::vector<std::pair<std::string, long long>>{
                          {"GB", 500}, {"P8", 500}, {"SNES", 500}, {"(games root)", 50}, {"(unknown)", 50}}));
}

}  // namespace
}  // namespace playactivity_test
