// Reading RetroArch's runtime logs: the two texts' forms, local time, and
// what makes a file no log.
#include "carry/runtime_log.h"

#include <gtest/gtest.h>

#include <string>

#include "sqlite_owners.h"
#include "timezone.h"

namespace playactivity {
namespace {

// Hours may have one to nine digits, so ten are refused, while minutes and seconds need exactly
// two digits each and stay below 60. 1:02:03 gives 3600 + 2 * 60 + 3 = 3723. The nine-digit case
// comes to more than 32 bits hold, so the result has to stay a long long.
TEST(RuntimeLog, RuntimeIsHoursOfAnyLengthThenMinutesAndSeconds) {
  const struct {
    const char* text;
    long long seconds;  // -1: not a runtime
  } kCases[] = {
      {"0:00:00", 0},           {"1:02:03", 3723},       {"01:00:00", 3600},
      {"123456789:59:59", 123456789LL * 3600 + 3599},    {"1234567890:00:00", -1},
      {"1:60:00", -1},          {"1:00:60", -1},         {"1:0:00", -1},
      {":00:00", -1},           {"1:00", -1},            {"1:00:00 ", -1},
      {" 1:00:00", -1},         {"-1:00:00", -1},        {"1:00:0x", -1},
      {"", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The start value is neither -1 nor any expected result, so a parser that returns true without
    // writing its output fails the check below.
    long long seconds = -7;
    EXPECT_EQ(parseRuntime(c.text, seconds), c.seconds >= 0);
    if (c.seconds >= 0) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

// The same text gives different moments in different zones: noon in Central Europe is 11:00 UTC on
// the January day and 10:00 UTC on the July day.
TEST(RuntimeLog, LastPlayedIsADayAndTimeThatExistInLocalTime) {
  const struct {
    const char* zone;
    const char* text;
    long long unixSeconds;  // -1: not a time
  } kCases[] = {
      {"UTC0", "2024-05-01 12:00:00", 1714564800},
      {"UTC0", "2024-02-29 00:00:00", 1709164800},  // a leap day
      {"UTC0", "2023-02-29 00:00:00", -1},
      {"UTC0", "2024-04-31 00:00:00", -1},
      {"UTC0", "2024-13-01 00:00:00", -1},
      {"UTC0", "2024-05-01 24:00:00", -1},
      {"UTC0", "2024-05-01 12:60:00", -1},
      {"UTC0", "2024-05-01T12:00:00", -1},
      {"UTC0", "2024-5-01 12:00:00", -1},
      {"UTC0", "2024-05-01 12:00:00Z", -1},
      // Central European time: one hour ahead in winter, two in summer.
      {playactivity_test::kCentralEurope, "2024-01-15 12:00:00", 1705316400},
      {playactivity_test::kCentralEurope, "2024-07-01 12:00:00", 1719828000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // The zone has to be in force before the text is parsed, since the expected seconds hold only
    // there. Each case sets its own.
    const playactivity_test::InTimezone zone(c.zone);
    long long unixSeconds = -7;
    EXPECT_EQ(parseLastPlayed(c.text, unixSeconds), c.unixSeconds >= 0);
    if (c.unixSeconds >= 0) {
      EXPECT_EQ(unixSeconds, c.unixSeconds);
    }
  }
}

// readRuntimeLog returns null for a log and otherwise the text of the problem, which is compared
// word for word. Changing a message means changing it here too.
TEST(RuntimeLog, AFileIsALogOnlyAsAnObjectWithBothTexts) {
  const playactivity_test::InTimezone zone("UTC0");
  sqlite3* opened = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
  // readRuntimeLog takes a SQLite connection. An empty in-memory database is enough, as no table
  // is created for it.
  const fw::Connection json(opened);
  const std::string log = R"({"version": "1.0", "runtime": "1:00:00", "last_played": "2024-05-01 12:00:00"})";
  // The two size cases pad the log with leading spaces, which JSON allows, to exactly
  // kMaxRuntimeLogBytes and to one byte more. Only the length can therefore decide between them.
  const struct {
    const char* name;
    std::string text;
    const char* problem;  // null: a log
  } kCases[] = {
      {"a log", log, nullptr},
      {"members in another order", R"({"last_played":"2024-05-01 12:00:00","runtime":"1:00:00"})", nullptr},
      {"empty", "", "the file is empty"},
      {"too large", std::string(kMaxRuntimeLogBytes + 1 - log.size(), ' ') + log,
       "the file is too large for a runtime log"},
      {"the largest", std::string(kMaxRuntimeLogBytes - log.size(), ' ') + log, nullptr},
      {"not JSON", "runtime=1:00:00", "not JSON"},
      {"cut", log.substr(0, log.size() - 1), "not JSON"},
      {"an array", R"(["1:00:00"])", "not a JSON object"},
      {"a number", "3600", "not a JSON object"},
      {"a number of seconds", R"({"runtime":3600,"last_played":"2024-05-01 12:00:00"})",
       "no \"runtime\" text"},
      {"an object for the runtime", R"({"runtime":{"h":1},"last_played":"2024-05-01 12:00:00"})",
       "no \"runtime\" text"},
      {"no last play", R"({"runtime":"1:00:00"})", "no \"last_played\" text"},
      {"a bad runtime", R"({"runtime":"1h","last_played":"2024-05-01 12:00:00"})",
       "\"runtime\" is not H:MM:SS"},
      {"a bad last play", R"({"runtime":"1:00:00","last_played":"yesterday"})",
       "\"last_played\" is not a time YYYY-MM-DD HH:MM:SS"},
      {"a NUL in a text", std::string(R"({"runtime":"1:00:00)") + '\0' + R"(","last_played":"x"})",
       "not JSON"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RuntimeLog read;
    const char* problem = readRuntimeLog(json.get(), c.text, read);
    if (c.problem == nullptr) {
      // The message is streamed only when the check fails, and then the pointer is not null.
      EXPECT_EQ(problem, nullptr) << problem;
      // Each accepted text holds the same runtime and last play, so one pair of expected values
      // serves them all.
      EXPECT_EQ(read.runtimeSeconds, 3600);
      EXPECT_EQ(read.lastPlayed, 1714564800);
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_STREQ(problem, c.problem);
    }
  }
}

}  // namespace
}  // namespace playactivity
