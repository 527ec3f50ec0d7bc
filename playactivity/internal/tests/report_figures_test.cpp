// The report's figures that count local days: streaks, this week and month
// against the last, and imported time kept off the days. Sessions are given
// in local time in two timezones whose daylight-saving changes fall on
// different days.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "local_calendar.h"
#include "play_record.h"
#include "report_data.h"
#include "session_rows.h"
#include "timezone.h"

namespace playactivity_test {
namespace {

using playactivity::CivilDate;
using playactivity::DayNumber;
using playactivity::GamePlay;
using playactivity::HeapArray;
using playactivity::PeriodComparison;
using playactivity::ReportData;
using playactivity::ReportScope;
using playactivity::ReportTally;
using playactivity::SessionRow;

constexpr long long kHour = 3600;

// The moment of a local time in the current timezone.
long long localMoment(const CivilDate& date, int hour, int minute) {
  std::tm fields{};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

CivilDate plusDays(const CivilDate& date, long long days) {
  return playactivity::civilDateOf(playactivity::dayNumberOf(date) + days);
}

struct Report {
  ReportData data;

  Report(const ReportScope& scope, long long now, const std::vector<SessionRow>& rows) {
    ReportTally counter(scope, now, playactivity::earliestDatedMoment(), data);
    EXPECT_TRUE(counter.ready());
    for (const SessionRow& row : rows) EXPECT_TRUE(counter.add(row));
  }
};

// A zone and the days of its changes of 2025: the spring day has 23 hours,
// the autumn day 25.
struct Zone {
  const char* rules;
  CivilDate spring;
  CivilDate autumn;
};
const Zone kZones[] = {
    {kCentralEurope, {2025, 3, 30}, {2025, 10, 26}},
    {kEastern, {2025, 3, 9}, {2025, 11, 2}},
};

// A session of `minutes` at a local time, `days` after `date`.
struct Play {
  long long days;
  int hour;
  int minute;
  long long minutes;
};

struct StreakCase {
  const char* what;
  CivilDate Zone::*around;  // null: around the last day of January
  std::vector<Play> plays;
  Play now;
  long long longest;
  long long current;
};

TEST(ReportStreaks, DaysAreLocalDaysOverAMonthsEndAndEitherChangeOfTheClock) {
  const CivilDate january31{2025, 1, 31};
  const StreakCase cases[] = {
      {"over a month's end, up to today", nullptr, {{-1, 20, 0, 30}, {0, 20, 0, 30}, {1, 20, 0, 30}, {2, 9, 0, 5}},
       {2, 10, 0, 0}, 4, 4},
      {"today without play yet: the run up to yesterday", nullptr, {{-1, 20, 0, 30}, {0, 20, 0, 30}},
       {1, 10, 0, 0}, 2, 2},
      {"no play yesterday or today: no current run", nullptr, {{-3, 20, 0, 30}, {-2, 20, 0, 30}, {-1, 20, 0, 30}},
       {1, 10, 0, 0}, 3, 0},
      {"the longest run before a shorter current one", nullptr,
       {{-6, 12, 0, 10}, {-5, 12, 0, 10}, {-4, 12, 0, 10}, {-2, 12, 0, 10}, {-1, 12, 0, 10}},
       {0, 10, 0, 0}, 3, 2},
      {"a session over midnight plays on both days", nullptr, {{-1, 23, 30, 60}}, {0, 10, 0, 0}, 2, 2},
      // A day of 23 hours: its last minutes are still that day, not the next.
      {"the spring day's last minutes", &Zone::spring, {{-1, 12, 0, 30}, {0, 23, 50, 5}}, {5, 10, 0, 0}, 2, 0},
      {"over the spring change at night", &Zone::spring, {{-1, 23, 30, 120}, {1, 12, 0, 10}}, {1, 13, 0, 0}, 3, 3},
      // A day of 25 hours: its last hour is still that day.
      {"the autumn day's last hour", &Zone::autumn, {{-1, 12, 0, 30}, {0, 23, 30, 10}}, {5, 10, 0, 0}, 2, 0},
      {"the autumn day's first hour", &Zone::autumn, {{0, 0, 10, 10}, {1, 0, 10, 10}}, {1, 10, 0, 0}, 2, 2},
  };
  for (const Zone& zone : kZones) {
    InTimezone inZone(zone.rules);
    for (const StreakCase& c : cases) {
      SCOPED_TRACE(std::string(zone.rules) + ": " + c.what);
      const CivilDate base = c.around == nullptr ? january31 : zone.*(c.around);
      std::vector<SessionRow> rows;
      for (const Play& play : c.plays) {
        rows.push_back(closed(1, localMoment(plusDays(base, play.days), play.hour, play.minute), play.minutes * 60));
      }
      const Report report({}, localMoment(plusDays(base, c.now.days), c.now.hour, c.now.minute), rows);
      EXPECT_EQ(report.data.longestStreak().days, c.longest);
      EXPECT_EQ(report.data.currentStreak().days, c.current);
    }
  }
}

TEST(ReportStreaks, ARunEndsOnItsLastDayAndImportedTimeMakesNoDay) {
  InTimezone zone(kCentralEurope);
  const CivilDate may10{2025, 5, 10};
  const Report report({}, localMoment(may10, 18, 0),
                      {closed(1, localMoment({2025, 5, 7}, 12, 0), 600), closed(1, localMoment({2025, 5, 8}, 12, 0), 600),
                       // Imported time on the days between would join the runs.
                       imported(2, localMoment({2025, 5, 9}, 1, 0), 20 * kHour),
                       closed(1, localMoment(may10, 12, 0), 600)});
  EXPECT_EQ(report.data.longestStreak().days, 2);
  EXPECT_EQ(report.data.longestStreak().lastDay, playactivity::dayNumberOf({2025, 5, 8}));
  EXPECT_EQ(report.data.currentStreak().days, 1);
}

// Now is Monday 2025-06-02 10:00; the week before ran 05-26..06-01. Sessions
// over midnight at both boundaries are split between the periods.
TEST(ReportComparisons, TheWeekAndMonthSoFarAgainstTheWholeOnesBefore) {
  for (const Zone& zone : kZones) {
    SCOPED_TRACE(zone.rules);
    InTimezone inZone(zone.rules);
    const Report report({}, localMoment({2025, 6, 2}, 10, 0),
                        {
                            closed(1, localMoment({2025, 4, 30}, 23, 50), 1200),  // 600 April, 600 May
                            closed(1, localMoment({2025, 5, 25}, 12, 0), 1000),   // May, the week before last
                            closed(1, localMoment({2025, 5, 26}, 0, 10), 300),    // last week's Monday
                            closed(2, localMoment({2025, 5, 31}, 23, 30), 3600),  // May and June, last week
                            closed(2, localMoment({2025, 6, 1}, 23, 30), 3600),   // last week and this
                            closed(3, localMoment({2025, 6, 2}, 9, 0), 600),
                            imported(4, localMoment({2025, 6, 2}, 0, 0), 5 * kHour),  // on no day
                        });
    const PeriodComparison week = report.data.weekComparison();
    ASSERT_TRUE(week.known);
    EXPECT_EQ(week.start, playactivity::dayNumberOf({2025, 6, 2}));
    EXPECT_EQ(week.current, 1800 + 600);
    EXPECT_EQ(week.previous, 300 + 3600 + 1800);
    EXPECT_EQ(week.change(), 2400 - 5700);
    const PeriodComparison month = report.data.monthComparison();
    ASSERT_TRUE(month.known);
    EXPECT_EQ(month.current, 1800 + 3600 + 600);
    EXPECT_EQ(month.previous, 600 + 1000 + 300 + 1800);
  }
}

TEST(ReportComparisons, JanuaryComparesWithDecemberAndAPastYearComparesNothing) {
  InTimezone zone(kEastern);
  const long long newYearsDay = localMoment({2025, 1, 1}, 10, 0);  // a Wednesday
  const std::vector<SessionRow> rows = {closed(1, localMoment({2024, 12, 31}, 23, 30), 3600),
                                        closed(1, localMoment({2024, 12, 1}, 0, 0), 60),
                                        closed(1, localMoment({2024, 11, 30}, 23, 0), 60)};
  const Report report({}, newYearsDay, rows);
  const PeriodComparison month = report.data.monthComparison();
  EXPECT_EQ(month.previousStart, playactivity::dayNumberOf({2024, 12, 1}));
  EXPECT_EQ(month.current, 1800);
  EXPECT_EQ(month.previous, 1800 + 60);
  EXPECT_EQ(report.data.weekComparison().current, 3600) << "Monday 2024-12-30 begins the week";

  ReportScope year2024;
  year2024.hasYear = true;
  year2024.year = 2024;
  const Report pastYear(year2024, newYearsDay, rows);
  EXPECT_FALSE(pastYear.data.weekComparison().known) << "today is not among the year's days";
  EXPECT_FALSE(pastYear.data.monthComparison().known);
}

// The report's play of game `id`; null when it has none.
const GamePlay* playOf(const ReportData& data, long long id) {
  for (const GamePlay& game : data.games) {
    if (game.id == id) return &game;
  }
  return nullptr;
}

std::vector<long long> idsOf(const HeapArray<GamePlay>& games) {
  std::vector<long long> ids;
  for (const GamePlay& game : games) ids.push_back(game.id);
  return ids;
}

// Imported time counts in the totals and its game's, never on a day, an
// hour, a weekday or the calendar's scale; its year is that of its end.
TEST(ReportImportedTime, CountsInTheTotalsAndPerGameButOnNoDay) {
  InTimezone zone(kCentralEurope);
  const long long now = localMoment({2025, 6, 1}, 14, 0);
  const long long mayNoon = localMoment({2025, 5, 20}, 12, 0);
  const std::vector<SessionRow> rows = {
      closed(1, mayNoon, kHour),
      closed(2, mayNoon + 2 * kHour, 600),
      closed(3, mayNoon - 86400, 300),
      imported(1, mayNoon - 30 * kHour, 30 * kHour),          // ends that noon: a day of 31 hours if spread
      imported(4, localMoment({2024, 12, 31}, 0, 0), 2 * kHour),  // a game played elsewhere only, in 2024
      [] {
        SessionRow undated = imported(4, 0, 500);
        undated.hasStart = false;
        return undated;
      }(),
  };
  const Report report({}, now, rows);
  const ReportData& data = report.data;
  EXPECT_EQ(data.playTime, kHour + 600 + 300);
  EXPECT_EQ(data.sessions, 3);
  EXPECT_EQ(data.imported.playTime, 30 * kHour + 2 * kHour + 500);
  EXPECT_EQ(data.imported.sessions, 3);
  EXPECT_EQ(data.totalPlayTime(), data.playTime + data.imported.playTime);
  EXPECT_EQ(data.totalSessions(), 6);
  EXPECT_EQ(data.secondsOn(playactivity::localDayOf(mayNoon)), kHour + 600);
  EXPECT_EQ(data.busiestMappedDay(), kHour + 600);
  EXPECT_EQ(data.daysWithPlay(), 2);
  long long hours = 0, weekdays = 0;
  for (const long long seconds : data.hours) hours += seconds;
  for (const long long seconds : data.weekdays) weekdays += seconds;
  EXPECT_EQ(hours, data.playTime);
  EXPECT_EQ(weekdays, data.playTime);
  EXPECT_EQ(data.monthComparison().previous, data.playTime) << "May's measured time only";

  const GamePlay* first = playOf(data, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->seconds, 31 * kHour);
  EXPECT_EQ(first->imported.playTime, 30 * kHour);
  EXPECT_EQ(first->sessions, 2);
  EXPECT_EQ(first->lastPlayed, mayNoon + kHour) << "the measured session's end";
  const GamePlay* elsewhere = playOf(data, 4);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_FALSE(elsewhere->played);
  EXPECT_EQ(data.gamesPlayed(), 4);

  HeapArray<GamePlay> every, recent, lastTwo;
  ASSERT_TRUE(playactivity::everyGame(data, every));
  EXPECT_EQ(idsOf(every), (std::vector<long long>{1, 4, 2, 3}));
  ASSERT_TRUE(playactivity::recentlyPlayed(data, 10, recent));
  EXPECT_EQ(idsOf(recent), (std::vector<long long>{2, 1, 3})) << "a game only imported was not played here";
  ASSERT_TRUE(playactivity::recentlyPlayed(data, 2, lastTwo));
  EXPECT_EQ(idsOf(lastTwo), (std::vector<long long>{2, 1}));

  // A year counts the imported time that ended in it; undated, none.
  ReportScope year2024;
  year2024.hasYear = true;
  year2024.year = 2024;
  const Report of2024(year2024, now, rows);
  EXPECT_EQ(of2024.data.imported.playTime, 2 * kHour);
  EXPECT_EQ(of2024.data.totalSessions(), 1);
  EXPECT_FALSE(of2024.data.empty());
}

}  // namespace
}  // namespace playactivity_test
