// The local calendar and the texts of moments, straight on the core: civil
// dates and day numbers, local midnights over daylight-saving changes (days of
// 23 and 25 hours, a midnight that does not exist), and local time with its
// offset.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "local_calendar.h"
#include "time_text.h"
#include "timezone.h"

namespace playactivity_test {
namespace {

using playactivity::CivilDate;
using playactivity::DayNumber;
using playactivity::LocalCalendar;

constexpr long long kDay = 86400;
constexpr long long kHour = 3600;

DayNumber day(int year, int month, int dayOfMonth) { return playactivity::dayNumberOf({year, month, dayOfMonth}); }

std::string dateText(DayNumber number) {
  char text[16];
  playactivity::formatDate(text, number);
  return text;
}

TEST(CivilDates, DayNumbersAndDatesGoBothWaysOverEveryDayOfFourCenturies) {
  EXPECT_EQ(day(1970, 1, 1), 0);
  EXPECT_EQ(day(2000, 1, 1), 10957);
  EXPECT_EQ(day(1969, 12, 31), -1);
  // 1900 and 2100 have no 29 February, 2000 has one: each day once, in order.
  DayNumber expected = day(1900, 1, 1);
  for (int year = 1900; year < 2300; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      for (int d = 1; d <= days[month - 1]; ++d) {
        ASSERT_EQ(day(year, month, d), expected) << year << "-" << month << "-" << d;
        const CivilDate back = playactivity::civilDateOf(expected);
        ASSERT_EQ(back.year * 10000 + back.month * 100 + back.day, year * 10000 + month * 100 + d);
        ++expected;
      }
    }
  }
}

TEST(CivilDates, WeeksBeginOnMonday) {
  EXPECT_EQ(playactivity::isoWeekdayOf(day(1970, 1, 1)), 3);   // a Thursday
  EXPECT_EQ(playactivity::isoWeekdayOf(day(2024, 12, 30)), 0);  // a Monday
  EXPECT_EQ(playactivity::isoWeekdayOf(day(2025, 1, 5)), 6);    // a Sunday
  EXPECT_EQ(playactivity::isoWeekdayOf(day(1969, 12, 29)), 0);  // before 1970 too
}

TEST(CivilDates, OnlyRealDatesAreRead) {
  const std::pair<const char*, bool> cases[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"2024-04-31", false}, {"0001-01-01", true},
      {"9999-12-31", true},  {"0000-01-01", false}, {"2024-13-01", false}, {"2024-1-01", false},
      {"24-01-01", false},   {"2024-01-01x", false}, {"2024/01/01", false}, {"+024-01-01", false},
      {"2024-01-+1", false}, {"", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    DayNumber read = -12345;
    EXPECT_EQ(playactivity::parseDate(text, read), valid);
    if (valid) {
      EXPECT_EQ(dateText(read), text);
    }
  }
}

// How long each local day is, by the midnights the calendar finds.
TEST(LocalCalendarDays, DaysOfAChangeOfTheClockKeepTheirLength) {
  const struct {
    const char* zone;
    DayNumber day;
    long long start;  // UTC seconds of the local midnight
    long long length;
  } cases[] = {
      {kCentralEurope, day(2024, 3, 30), 1711753200, 24 * kHour},
      {kCentralEurope, day(2024, 3, 31), 1711839600, 23 * kHour},
      {kCentralEurope, day(2024, 10, 27), 1729980000, 25 * kHour},
      {kEastern, day(2024, 11, 3), 1730606400, 25 * kHour},
      {kEastern, day(2024, 3, 10), 1710046800, 23 * kHour},
      // Changes at midnight: 00:00 does not exist and the day begins at
      // 01:00; 00:00 comes twice and the day begins at the first.
      {"AAA3BBB,M3.5.0/0,M10.5.0/1", day(2024, 3, 31), 1711854000, 23 * kHour},
      {"AAA3BBB,M3.5.0/0,M10.5.0/1", day(2024, 10, 27), 1729994400, 25 * kHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + dateText(c.day));
    InTimezone zone(c.zone);
    LocalCalendar calendar(c.day - 10, c.day + 10);
    // The next day first: mktime's guess of an ambiguous time follows the
    // moment it found last.
    const long long next = calendar.startOf(c.day + 1);
    EXPECT_EQ(calendar.startOf(c.day), c.start);
    EXPECT_EQ(next - calendar.startOf(c.day), c.length);
    EXPECT_EQ(calendar.dayOf(c.start), c.day);
    EXPECT_EQ(calendar.dayOf(c.start - 1), c.day - 1);
    EXPECT_EQ(calendar.dayOf(c.start + c.length - 1), c.day);
    EXPECT_EQ(calendar.dayOf(c.start + c.length), c.day + 1);
    // The same answers as the C library's, one moment at a time.
    EXPECT_EQ(playactivity::localDayOf(c.start + c.length - 1), c.day);
  }
}

TEST(LocalCalendarDays, MomentsFarApartAreFoundInEitherOrder) {
  InTimezone zone(kCentralEurope);
  LocalCalendar calendar(day(2000, 1, 1), day(2025, 12, 31));
  const std::vector<std::pair<long long, DayNumber>> moments = {
      {1729980000 + 25 * kHour - 1, day(2024, 10, 27)},
      {946681200, day(2000, 1, 1)},  // its first moment
      {1711839600 + 2 * kHour, day(2024, 3, 31)},
      {1735686000 - 1, day(2024, 12, 31)},
  };
  for (const auto& [moment, expected] : moments) EXPECT_EQ(calendar.dayOf(moment), expected) << moment;
}

TEST(LocalCalendarDays, HoursOfADayOfTwentyFiveHoursRepeatTheHourTheClockGoesBack) {
  InTimezone zone(kCentralEurope);
  const DayNumber autumn = day(2024, 10, 27);
  LocalCalendar calendar(autumn - 1, autumn + 1);
  const long long midnight = calendar.startOf(autumn);
  std::vector<int> hours;
  for (long long moment = midnight; moment < calendar.startOf(autumn + 1); moment += kHour) {
    hours.push_back(calendar.hourOf(moment, autumn));
  }
  EXPECT_EQ(hours, (std::vector<int>{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                     21, 22, 23}));
  const DayNumber ordinary = autumn + 1;
  EXPECT_EQ(calendar.hourOf(calendar.startOf(ordinary) + 13 * kHour + 59, ordinary), 13);
}

TEST(LocalCalendarDays, ASessionIsCutAtEachLocalMidnightWithinTheDaysAsked) {
  InTimezone zone(kCentralEurope);
  const DayNumber autumn = day(2024, 10, 27);
  LocalCalendar calendar(autumn - 5, autumn + 5);
  const long long start = calendar.startOf(autumn) - 600;
  const long long end = calendar.startOf(autumn + 1) + 600;
  std::vector<std::pair<DayNumber, long long>> pieces;
  const auto collect = [&](DayNumber d, long long from, long long to) { pieces.emplace_back(d, to - from); };
  playactivity::forEachDayPiece(calendar, start, end, autumn - 5, autumn + 5, collect);
  EXPECT_EQ(pieces, (std::vector<std::pair<DayNumber, long long>>{
                        {autumn - 1, 600}, {autumn, 25 * kHour}, {autumn + 1, 600}}));
  // Days outside those asked for are left out, at either end.
  pieces.clear();
  playactivity::forEachDayPiece(calendar, start, end, autumn, autumn, collect);
  EXPECT_EQ(pieces, (std::vector<std::pair<DayNumber, long long>>{{autumn, 25 * kHour}}));
  pieces.clear();
  playactivity::forEachDayPiece(calendar, start, end, autumn + 2, autumn + 5, collect);
  EXPECT_TRUE(pieces.empty());
}

TEST(TimeTexts, PeopleReadLocalTimeWithItsOffsetAndScriptsReadUtc) {
  const struct {
    const char* zone;
    long long moment;
    const char* local;
  } cases[] = {
      {kCentralEurope, 1711846800, "2024-03-31 03:00 +02:00"},  // the spring change itself
      {kCentralEurope, 1711846799, "2024-03-31 01:59 +01:00"},
      {kCentralEurope, 1730001600, "2024-10-27 05:00 +01:00"},
      {kEastern, 1735705800, "2024-12-31 23:30 -05:00"},
      {"<+0530>-5:30", 0, "1970-01-01 05:30 +05:30"},
      {"<-0330>3:30", 0, "1969-12-31 20:30 -03:30"},
      {"UTC0", 1714557600, "2024-05-01 10:00 +00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.moment));
    InTimezone zone(c.zone);
    const playactivity::TimeText local = playactivity::localTimeText(c.moment);
    EXPECT_TRUE(local.valid);
    EXPECT_STREQ(local.text, c.local);
  }
  InTimezone zone(kCentralEurope);
  EXPECT_STREQ(playactivity::utcText(1711846800).text, "2024-03-31T01:00:00Z");
  // Years beyond four digits have no text.
  const long long year10000 = 253402300800LL;
  const long long beforeYear0 = -62167219201LL;
  EXPECT_FALSE(playactivity::utcText(year10000).valid);
  EXPECT_FALSE(playactivity::utcText(beforeYear0).valid);
  EXPECT_FALSE(playactivity::localTimeText(year10000 + kDay).valid);
  EXPECT_FALSE(playactivity::localTimeText(beforeYear0 - kDay).valid);
  EXPECT_TRUE(playactivity::utcText(253402300799LL).valid) << "9999-12-31T23:59:59Z";
}

// A long list's moments, told through a calendar, read as the C library
// tells them: across changes of the clock at 02:00, at midnight (the clock
// skipping 00:00 or going back to it) and in offsets of half an hour, each
// way through the days and from a cold calendar.
TEST(TimeTexts, ACalendarTellsEveryMomentAsTheCLibraryDoes) {
  const char* const zones[] = {
      kCentralEurope,
      kEastern,
      "<-04>4<-03>,M9.1.6/24,M4.1.6/24",  // the clock goes from 23:59:59 to 01:00, and back at midnight
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "<+0530>-5:30",
  };
  const long long from = 1704067200;  // 2024-01-01T00:00:00Z
  const long long to = from + 400 * kDay;
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    InTimezone zone(name);
    playactivity::LocalCalendar forward(playactivity::localDayOf(from), playactivity::localDayOf(to));
    playactivity::LocalCalendar backward(playactivity::localDayOf(from), playactivity::localDayOf(to));
    int wrong = 0;
    for (long long moment = from; moment < to && wrong < 5; moment += 1357) {
      const long long back = to - (moment - from);
      for (const auto& [calendar, at] : {std::pair<playactivity::LocalCalendar*, long long>{&forward, moment},
                                         std::pair<playactivity::LocalCalendar*, long long>{&backward, back}}) {
        const playactivity::TimeText told = playactivity::localTimeText(*calendar, at);
        const playactivity::TimeText library = playactivity::localTimeText(at);
        if (std::string(told.text) != library.text || told.valid != library.valid) {
          ADD_FAILURE() << at << ": " << told.text << " against " << library.text;
          ++wrong;
        }
      }
    }
  }
}

}  // namespace
}  // namespace playactivity_test
