// `playactivity stats` and `playactivity report` end to end on the scratch
// card, in timezones with daylight saving: sessions split at local midnights,
// days of 23 and 25 hours, weeks over a year's end, open, undated and
// interrupted sessions, and the page's escaping of what the database holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_in_zone.h"
#include "fixture.h"
#include "internal/schema.h"
#include "process.h"
#include "scratch.h"
#include "strict_csv.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

using testing_support::ProcessResult;
namespace ts = testing_support;


strict_json::Value json(const ProcessResult& r) {
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string error;
  std::optional<strict_json::Value> v = strict_json::parse(r.out, &error);
  if (!v) {
    ADD_FAILURE() << "not valid JSON: " << error << "\n" << r.out;
    return {};
  }
  return *v;
}

using Periods = std::vector<std::pair<std::string, long long>>;

// Each period's first day and play time.
Periods periodsOf(const strict_json::Value& doc) {
  Periods periods;
  for (const strict_json::Value& period : doc["periods"].items) {
    periods.emplace_back(period["start"].string(), period["play_time"].integer());
  }
  return periods;
}

class StatsAndReport : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }
  static void addGame(int id, const std::string& name, const std::string& filePath) {
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) + ", '', " +
            sqlText(name) + ", " + sqlText(filePath) + ", '')");
  }
  static void addSession(int romId, long long start, std::optional<long long> playTime) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
            std::to_string(romId) + ", " + (playTime ? std::to_string(*playTime) : "NULL") + ", " +
            std::to_string(start) + ", " + (playTime ? std::to_string(start + *playTime) : "NULL") + ")");
  }
};

// ---- stats -------------------------------------------------------------------------------

TEST_F(StatsAndReport, SessionsAreSplitAtLocalMidnightsAndDaylightSavingDaysKeepTheirLength) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  const struct {
    std::string what;
    std::string timezone;
    long long start;
    long long playTime;
    Periods days;
  } cases[] = {
      // 2024-05-01 23:00 CEST, two hours.
      {"over midnight", kBerlin, 1714597200, 7200, {{"2024-05-01", 3600}, {"2024-05-02", 3600}}},
      // From 10 minutes before 2024-10-27 (25 hours in Berlin) to 10 after it.
      {"over the autumn change", kBerlin, 1729980000 - 600, 90000 + 1200,
       {{"2024-10-26", 600}, {"2024-10-27", 90000}, {"2024-10-28", 600}}},
      // The same around 2024-03-31 (23 hours).
      {"over the spring change", kBerlin, 1711839600 - 600, 82800 + 1200,
       {{"2024-03-30", 600}, {"2024-03-31", 82800}, {"2024-04-01", 600}}},
      // 2024-11-03 in New York has 25 hours.
      {"over the autumn change elsewhere", kNewYork, 1730606400 - 600, 90000 + 1200,
       {{"2024-11-02", 600}, {"2024-11-03", 90000}, {"2024-11-04", 600}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    execSql("DELETE FROM play_activity");
    addSession(1, c.start, c.playTime);
    const strict_json::Value doc = json(playactivityIn(c.timezone, {"stats", "--json"}));
    EXPECT_EQ(periodsOf(doc), c.days);
    EXPECT_EQ(doc["play_time_total"].integer(), c.playTime);
    EXPECT_EQ(doc["sessions"].integer(), 1);
    for (const strict_json::Value& day : doc["periods"].items) {
      EXPECT_EQ(day["sessions"].integer(), 1);
      EXPECT_EQ(day["top_game_name"].string(), "Block Drop");
      EXPECT_EQ(day["top_game_file_path"].string(), "GB/Block Drop.gb");
    }
  }
}

TEST_F(StatsAndReport, WeeksStartOnMondayAndAWeekSpansTheYearsEnd) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addGame(2, "Star Fox", "SNES/Star Fox.sfc");
  addSession(1, 1735705800, 3600);  // Tuesday 2024-12-31 23:30 in New York, an hour
  addSession(2, 1735705800 + 86400, 600);  // Wednesday 2025-01-01 23:30, ten minutes
  addSession(2, 1735705800 + 5 * 86400, 60);  // Sunday 2025-01-05 23:30: the same week
  addSession(2, 1735705800 + 6 * 86400, 60);  // Monday 2025-01-06 23:30: the next one
  const struct {
    std::string by;
    Periods periods;
  } cases[] = {
      {"week", {{"2024-12-30", 4260}, {"2025-01-06", 60}}},
      {"month", {{"2024-12-01", 1800}, {"2025-01-01", 2520}}},
      {"year", {{"2024-01-01", 1800}, {"2025-01-01", 2520}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by);
    EXPECT_EQ(periodsOf(json(playactivityIn(kNewYork, {"stats", "--by", c.by, "--json"}))), c.periods);
  }
  // The week over the year's end: four sessions (the first counted once),
  // two games, the most played one first with its share of the week.
  const strict_json::Value week = json(playactivityIn(kNewYork, {"stats", "--json", "--by", "week"}))["periods"];
  EXPECT_EQ(week.items[0]["sessions"].integer(), 3);
  EXPECT_EQ(week.items[0]["games"].integer(), 2);
  EXPECT_EQ(week.items[0]["top_game_id"].integer(), 1);
  EXPECT_EQ(week.items[0]["top_game_play_time"].integer(), 3600);
  // The same moments in Berlin fall on other days.
  EXPECT_EQ(periodsOf(json(playactivityIn(kBerlin, {"stats", "--by", "year", "--json"}))),
            (Periods{{"2025-01-01", 4320}}));
}

TEST_F(StatsAndReport, FromAndToKeepTheDaysBetweenThemAndAPathNarrowsToOneGame) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addGame(2, "Star Fox", "SNES/Star Fox.sfc");
  addSession(1, 1714597200, 7200);  // 2024-05-01 23:00 to 05-02 01:00 in Berlin
  addSession(2, 1714597200 + 86400, 300);  // 2024-05-02 23:00
  addSession(2, 1714597200 + 86400, 0);    // a session of no length counts as one
  EXPECT_EQ(periodsOf(json(playactivityIn(kBerlin, {"stats", "--from", "2024-05-02", "--to", "2024-05-02", "--json"}))),
            (Periods{{"2024-05-02", 3900}}));
  EXPECT_EQ(periodsOf(json(playactivityIn(kBerlin, {"stats", "--by", "month", "--to", "2024-05-01", "--json"}))),
            (Periods{{"2024-05-01", 3600}}));
  const strict_json::Value starFox = json(playactivityIn(kBerlin, {"stats", gamePath("SNES/Star Fox.sfc"), "--json"}));
  EXPECT_EQ(periodsOf(starFox), (Periods{{"2024-05-02", 300}}));
  EXPECT_EQ(starFox["periods"].items[0]["sessions"].integer(), 2);
  const strict_json::Value unknown = json(playactivityIn(kBerlin, {"stats", "--json", gamePath("GB/None.gb")}));
  EXPECT_EQ(unknown["periods"].items.size(), 0u);
  EXPECT_EQ(unknown["sessions"].integer(), 0);
}

TEST_F(StatsAndReport, AnOpenSessionCountsUpToNowAndUndatedSessionsAreCountedApart) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  const long long now = std::time(nullptr);
  addSession(1, now - 120, std::nullopt);           // open, two minutes ago
  addSession(1, 100, 500);                          // 1970: a clock never set
  addSession(1, 946684800 - 7200, 50);              // 1999-12-31 in UTC
  addSession(1, now + 10LL * 365 * 86400, 700);     // ten years ahead
  addSession(1, now + 86400, std::nullopt);         // open, tomorrow
  const long long before = std::time(nullptr);
  const strict_json::Value doc = json(playactivityIn(kBerlin, {"stats", "--json"}));
  const long long after = std::time(nullptr);
  // Today, or today and yesterday when the two minutes span midnight; no
  // periods between 1970 and now.
  ASSERT_GE(doc["periods"].items.size(), 1u);
  ASSERT_LE(doc["periods"].items.size(), 2u);
  long long open = 0;
  for (const strict_json::Value& day : doc["periods"].items) open += day["play_time"].integer();
  EXPECT_EQ(doc["play_time_total"].integer(), open);
  EXPECT_GE(open, 120 + (before - now));
  EXPECT_LE(open, 120 + (after - now));
  EXPECT_EQ(doc["sessions"].integer(), 1);
  EXPECT_EQ(doc["undated_sessions"].integer(), 4);
  EXPECT_EQ(doc["undated_play_time"].integer(), 500 + 50 + 700);

  const ProcessResult text = playactivityIn(kBerlin, {"stats"});
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("undated (the clock was not set: before 2000 or in the future): 4 sessions, 20m 50s"),
            std::string::npos)
      << text.out;
}

TEST_F(StatsAndReport, InterruptedSessionsAreThoseWhoseClockRecordStillMatches) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 1714550400, 100);  // row 1
  addSession(1, 1714550400 + 1000, 200);  // row 2
  addSession(1, 1714550400 + 2000, 300);  // row 3
  // Without the clock table nothing is interrupted.
  EXPECT_EQ(json(playactivityIn(kBerlin, {"stats", "--json"}))["interrupted_sessions"].integer(), 0);
  execSql(std::string(playactivity::kClockSchema) +
          "INSERT INTO play_activity_clock VALUES(1, 1, 1714550400, 'b', 0, 100, 1);"
          "INSERT INTO play_activity_clock VALUES(2, 1, 1714550400, 'b', 0, 200, 1);"  // another start
          "INSERT INTO play_activity_clock VALUES(3, 1, 1714552400, 'b', 0, 300, 0);");  // not interrupted
  const strict_json::Value doc = json(playactivityIn(kBerlin, {"stats", "--json"}));
  EXPECT_EQ(doc["interrupted_sessions"].integer(), 1);
  EXPECT_EQ(doc["periods"].items[0]["interrupted"].integer(), 1);
  EXPECT_EQ(doc["play_time_total"].integer(), 600);
  const std::string page = playactivityIn(kBerlin, {"report", "--year", "2024"}).out;
  EXPECT_NE(page.find("<section id=\"interrupted\">"), std::string::npos);
  EXPECT_NE(page.find("1 session, <data value=\"100\">1m 40s</data>"), std::string::npos) << page;
}

TEST_F(StatsAndReport, CsvHasThePeriodsAndTheTextIsATable) {
  addGame(1, "Say \"hi\", then\nleave", "GB/Say \"hi\", then\nleave.gb");
  addSession(1, 1714597200, 7200);
  const ProcessResult r = playactivityIn(kBerlin, {"stats", "--csv"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string error;
  const auto records = strict_csv::parse(r.out, &error);
  ASSERT_TRUE(records) << error;
  EXPECT_EQ(*records, (std::vector<strict_csv::Record>{
                          {"start", "play_time", "sessions", "games", "interrupted", "top_game_id", "top_game_name",
                           "top_game_system", "top_game_file_path", "top_game_play_time"},
                          {"2024-05-01", "3600", "1", "1", "0", "1", "Say \"hi\", then\nleave", "GB",
                           "GB/Say \"hi\", then\nleave.gb", "3600"},
                          {"2024-05-02", "3600", "1", "1", "0", "1", "Say \"hi\", then\nleave", "GB",
                           "GB/Say \"hi\", then\nleave.gb", "3600"}}));
  const ProcessResult text = playactivityIn(kBerlin, {"stats", "--by", "month"});
  EXPECT_EQ(text.out,
            "START        PLAY TIME  SESSIONS  GAMES  MOST PLAYED\n"
            "2024-05-01       2h 0m         1      1  GB/Say \"hi\", then?leave (2h 0m)\n"
            "total: 2h 0m in 1 session\n");
}

TEST_F(StatsAndReport, WrongCommandLinesRunNothing) {
  const std::vector<std::string> lines[] = {
      {"stats", "--by"},
      {"stats", "--by", "fortnight"},
      {"stats", "--by", "day", "--by", "week"},
      {"stats", "--from", "2024-02-30"},
      {"stats", "--to", "24-01-01"},
      {"stats", "--from", "2024-05-02", "--to", "2024-05-01"},
      {"stats", "--json", "--csv"},
      {"stats", "--human"},
      {"stats", "a.gb", "b.gb"},
      {"report", "-o"},
      {"report", "--year", "24"},
      {"report", "--json"},
      {"report", "extra"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.back());
    const ProcessResult r = playactivityIn(kBerlin, line);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: playactivity " + line[0]), std::string::npos) << r.err;
  }
  // The one check that no option table makes: the order of the dates.
  const ProcessResult backwards = playactivityIn(kBerlin, {"stats", "--from", "2024-05-02", "--to", "2024-05-01"});
  EXPECT_EQ(backwards.err.rfind("playactivity: --from is after --to\n", 0), 0u) << backwards.err;
}

// After "--" a word that begins with '-' is a game path, for every command
// that reads one; report takes "--" and nothing after it.
TEST_F(StatsAndReport, TheDoubleDashEndsTheOptions) {
  addGame(1, "Dash", "GB/-dash.gb");
  addGame(2, "Other", "GB/other.gb");
  addSession(1, 1714597200, 600);
  addSession(2, 1714600800, 900);
  EXPECT_EQ(json(playactivityIn(kBerlin, {"stats", "--json", "--", "GB/-dash.gb"}))["play_time_total"].integer(), 600);
  const ProcessResult history = playactivityIn(kBerlin, {"history", "--csv", "--", "GB/-dash.gb"});
  EXPECT_EQ(history.exitStatus, 0) << history.err;
  EXPECT_NE(history.out.find("GB/-dash.gb"), std::string::npos) << history.out;
  EXPECT_EQ(history.out.find("GB/other.gb"), std::string::npos) << history.out;
  const ProcessResult report = playactivityIn(kBerlin, {"report", "--"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.out, playactivityIn(kBerlin, {"report"}).out);
}

// ---- Both only read ---------------------------------------------------------------------

TEST_F(StatsAndReport, WithoutADatabaseBothAnswerEmptyAndMakeNothing) {
  ts::removeAll(CARD_ROOT "/.userdata");
  const strict_json::Value doc = json(playactivityIn(kBerlin, {"stats", "--json"}));
  EXPECT_EQ(doc["periods"].items.size(), 0u);
  const ProcessResult report = playactivityIn(kBerlin, {"report"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_NE(report.out.find("No play recorded yet"), std::string::npos);
  EXPECT_FALSE(ts::pathExists(CARD_ROOT "/.userdata"));
}

TEST_F(StatsAndReport, BothLeaveTheDatabaseFileAsItWas) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 1714597200, 7200);
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  // Read-only: even a card set read-only by its file system reads the same.
  ASSERT_EQ(chmod(kDatabaseFile.c_str(), 0444), 0);
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"stats", "--json"}, std::vector<std::string>{"report"}}) {
    const ProcessResult r = playactivityIn(kBerlin, line);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
  }
  chmod(kDatabaseFile.c_str(), 0644);
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);
}

// ---- report ------------------------------------------------------------------------------

TEST_F(StatsAndReport, TheReportShowsWhatTheDatabaseHoldsAsText) {
  const std::string names[] = {
      "<script>alert(1)</script>",
      "Say \"hi\" & 'bye'",
      "Not \xFF\xFEUTF-8",
  };
  for (int i = 0; i < 3; ++i) {
    addGame(i + 1, names[i], "GB/" + names[i] + ".gb");
    addSession(i + 1, 1714597200 + i * 10000, 3000 - i * 1000);
  }
  const ProcessResult r = playactivityIn(kBerlin, {"report", "--year", "2024"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string& page = r.out;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("Say &quot;hi&quot; &amp; &#39;bye&#39;"), std::string::npos);
  EXPECT_NE(page.find("Not \xEF\xBF\xBD\xEF\xBF\xBDUTF-8"), std::string::npos);
  EXPECT_EQ(page.find("\xFF"), std::string::npos);
  EXPECT_NE(page.find("<data id=\"total-play-time\" value=\"6000\">1h 40m</data>"), std::string::npos);
  // The game shows as its title with its system, its file's path on hover.
  EXPECT_NE(page.find("id=\"top-game\" title=\"GB/&lt;script&gt;alert(1)&lt;/script&gt;.gb\">"),
            std::string::npos);
  EXPECT_NE(page.find("Say &quot;hi&quot; &amp; &#39;bye&#39;</a><span class=\"system\"> \u00b7 GB</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>2024-05-01: 50m 0s</title>"), std::string::npos) << "the calendar's day";
}

// A table shows a system folder's short form (the word in the parentheses
// it ends with) under the title, the folder's whole name on hover.
TEST_F(StatsAndReport, TheReportsTablesShowASystemInShortWithItsWholeNameOnHover) {
  const struct {
    std::string folder;
    std::string shown;
  } cases[] = {
      {"Game Boy Advance (GBA)", "<span class=\"system\" title=\"Game Boy Advance (GBA)\">GBA</span>"},
      {"GB", "<span class=\"system\">GB</span>"},
      {"Neo Geo Pocket Color", "<span class=\"system\">Neo Geo Pocket Color</span>"},
      {"Sony PlayStation (Disc Images)", "<span class=\"system\">Sony PlayStation (Disc Images)</span>"},
      {"Odd ()", "<span class=\"system\">Odd ()</span>"},
      {"Odd (A(B))", "<span class=\"system\">Odd (A(B))</span>"},
      {"Ports (PORTS) extra", "<span class=\"system\">Ports (PORTS) extra</span>"},
      {"Sega \"Mark\" (S&M)", "<span class=\"system\" title=\"Sega &quot;Mark&quot; (S&amp;M)\">S&amp;M</span>"},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    addGame(id, "Block Drop", c.folder + "/Block Drop.gb");
    addSession(id, 1714597200 + id * 10000, 600 + id);
  }
  const ProcessResult r = playactivityIn(kBerlin, {"report"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string link = "<a href=\"#title-" + std::to_string(&c - cases + 1) + "\">";
    EXPECT_NE(r.out.find("<td class=\"name\">" + link + "Block Drop</a> " + c.shown + "</td>"), std::string::npos)
        << r.out;
  }
  EXPECT_EQ(r.out.find("<th>System</th>"), std::string::npos) << "the system is under the title, not a column";
}

// ---- recent -------------------------------------------------------------------------------

// The titles played last, the latest first: the discs of one game are one
// title (their sessions and time added, its last end the latest of them),
// N keeps the first N, and JSON, CSV and the table carry the same rows (the
// table with a system's short name, the others with its folder).
TEST_F(StatsAndReport, RecentListsTheTitlesPlayedLastLatestFirstInEveryFormat) {
  addGame(1, "Final Fantasy VII (USA) (Disc 1)", "Sony PlayStation (PS)/Final Fantasy VII (USA) (Disc 1).chd");
  addGame(2, "Final Fantasy VII (USA) (Disc 2)", "Sony PlayStation (PS)/Final Fantasy VII (USA) (Disc 2).chd");
  addGame(3, "Tetris (World) (Rev 1)", "GB/Tetris (World) (Rev 1).gb");
  addGame(4, "Root Game", "Root Game.gb");
  const long long day = 1714557600;  // 2024-05-01 10:00 UTC
  addSession(1, day, 3600);
  addSession(3, day + 86400, 600);
  addSession(2, day + 2 * 86400, 1800);  // the title's latest end: day 2 + 1800
  addSession(4, day + 3 * 86400, 60);
  addSession(3, day - 86400, 120);

  const strict_json::Value all = json(playactivityIn(kBerlin, {"recent", "--json"}));
  EXPECT_EQ(all["count"].integer(), 3);
  const std::vector<std::string> expected = {"Root Game", "Final Fantasy VII", "Tetris"};
  ASSERT_EQ(all["titles"].items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all["titles"].items[i]["title"].string(), expected[i]);
  const strict_json::Value& ff7 = all["titles"].items[1];
  EXPECT_EQ(ff7["system"].string(), "Sony PlayStation (PS)");
  EXPECT_EQ(ff7["sessions"].integer(), 2);
  EXPECT_EQ(ff7["play_time"].integer(), 5400);
  EXPECT_EQ(ff7["last_played_unix"].integer(), day + 2 * 86400 + 1800);
  EXPECT_EQ(ff7["last_played"].string(), "2024-05-03T10:30:00Z");
  EXPECT_EQ(all["titles"].items[0]["system"].string(), "(games root)");
  EXPECT_EQ(all["titles"].items[2]["sessions"].integer(), 2);

  const strict_json::Value two = json(playactivityIn(kBerlin, {"recent", "2", "--json"}));
  ASSERT_EQ(two["titles"].items.size(), 2u);
  EXPECT_EQ(two["titles"].items[1]["title"].string(), "Final Fantasy VII");

  const ProcessResult csv = playactivityIn(kBerlin, {"recent", "--csv", "1"});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "last_played,last_played_unix,play_time,sessions,system,title\r\n"
            "2024-05-04T10:01:00Z,1714816860,60,1,(games root),Root Game\r\n");

  const ProcessResult text = playactivityIn(kBerlin, {"recent", "2"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "LAST PLAYED               PLAY TIME  SESSIONS  SYSTEM        TITLE\n"
            "2024-05-04 12:01 +02:00       1m 0s         1  (games root)  Root Game\n"
            "2024-05-03 12:30 +02:00      1h 30m         2  PS            Final Fantasy VII\n");
}

// stats, recent and the page name a game outside every system folder alike.
TEST_F(StatsAndReport, EveryOutputPlacesAGameAtTheGamesRootAlike) {
  addGame(1, "Root Game", "Root Game.gb");
  addSession(1, 1714557600, 600);
  const strict_json::Value stats = json(playactivityIn(kBerlin, {"stats", "--json"}));
  ASSERT_EQ(stats["periods"].items.size(), 1u);
  EXPECT_EQ(stats["periods"].items[0]["top_game_system"].string(), "(games root)");
  EXPECT_EQ(stats["periods"].items[0]["top_game_name"].string(), "Root Game");
  const strict_json::Value recent = json(playactivityIn(kBerlin, {"recent", "--json"}));
  EXPECT_EQ(recent["titles"].items[0]["system"].string(), "(games root)");
  const ProcessResult page = playactivityIn(kBerlin, {"report"});
  ASSERT_EQ(page.exitStatus, 0) << page.err;
  EXPECT_NE(page.out.find("Root Game</a> <span class=\"system\">(games root)</span>"), std::string::npos) << page.out;
}

// A game whose file gives no title (a name of tags alone, or no path at all,
// as an earlier firmware left some rows) is shown by one rule everywhere: its
// stored name, else its path.
TEST_F(StatsAndReport, EveryOutputNamesAGameWithoutATitleAlike) {
  addGame(1, "Lost Prototype", "GB/(Proto).gb");
  addSession(1, 1714557600, 600);
  execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(2, '', 'Pocket Quiz', NULL, '')");
  addSession(2, 1714657600, 300);
  const strict_json::Value stats = json(playactivityIn(kBerlin, {"stats", "--json"}));
  ASSERT_EQ(stats["periods"].items.size(), 2u);
  EXPECT_EQ(stats["periods"].items[0]["top_game_name"].string(), "Lost Prototype");
  EXPECT_EQ(stats["periods"].items[1]["top_game_name"].string(), "Pocket Quiz");
  const strict_json::Value recent = json(playactivityIn(kBerlin, {"recent", "--json"}));
  ASSERT_EQ(recent["titles"].items.size(), 2u);
  EXPECT_EQ(recent["titles"].items[0]["title"].string(), "Pocket Quiz");
  EXPECT_EQ(recent["titles"].items[1]["title"].string(), "Lost Prototype");
  const std::string text = playactivityIn(kBerlin, {"stats"}).out;
  EXPECT_NE(text.find("  Lost Prototype (10m 0s)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Pocket Quiz (5m 0s)\n"), std::string::npos) << text;
  const std::string page = playactivityIn(kBerlin, {"report"}).out;
  EXPECT_NE(page.find("<td class=\"name\"><a href=\"#title-1\">Lost Prototype</a> <span"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"name\"><a href=\"#title-2\">Pocket Quiz</a> <span"), std::string::npos) << page;
}

// Sessions of a game that no rom row names (an earlier firmware's leftover)
// have their page too, under the name every output gives them, without files.
TEST_F(StatsAndReport, AGameWithoutARomRowHasItsPageWithoutFiles) {
  addSession(42, 1714557600, 600);
  const std::string page = playactivityIn(kBerlin, {"report"}).out;
  const size_t story = page.find("<section class=\"story\" id=\"title-42\">");
  ASSERT_NE(story, std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"#title-42\">(game 42)</a>"), std::string::npos) << page;
  const std::string section = page.substr(story, page.find("</section>\n<footer>", story) - story);
  EXPECT_NE(section.find("<h2>(game 42)"), std::string::npos) << section;
  EXPECT_EQ(section.find("<h3>Files</h3>"), std::string::npos) << section;
  EXPECT_NE(section.find("<data id=\"title-42-play-time\" value=\"600\">"), std::string::npos) << section;
}

// A year's page opens with the year against the one before: its figures, the
// titles first played in it, its busiest month and day, its longest session.
TEST_F(StatsAndReport, AYearsPageOpensWithTheYearInReview) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addGame(2, "Old Times", "SNES/Old Times (USA).sfc");
  addGame(3, "Old Times", "SNES/Old Times (Europe).sfc");  // the same title
  addSession(1, 1714564800, 3600);  // 2024-05-01
  addSession(2, 1741608000, 7200);  // 2025-03-10
  addSession(3, 1741694400, 1800);  // 2025-03-11
  addSession(1, 1751371200, 3600);  // 2025-07-01
  const std::string page = playactivityIn(kBerlin, {"report", "--year", "2025"}).out;
  const auto figure = [&](const std::string& id) {
    const std::string open = "<data id=\"" + id + "\" value=\"";
    const size_t at = page.find(open);
    if (at == std::string::npos) return std::string("(none)");
    const size_t from = at + open.size();
    return page.substr(from, page.find('"', from) - from);
  };
  const struct {
    const char* id;
    const char* value;
  } cases[] = {
      {"year-play-time", "12600"},       {"year-days", "3"},
      {"year-sessions", "3"},            {"year-titles", "2"},
      {"year-new-titles", "1"},          {"year-streak", "2"},
      {"year-previous-play-time", "3600"}, {"year-play-time-change", "9000"},
      {"year-previous-days", "1"},       {"year-top-title", "9000"},
      {"year-busiest-month", "9000"},    {"year-busiest-day", "7200"},
      {"year-longest-session", "7200"},
  };
  for (const auto& c : cases) EXPECT_EQ(figure(c.id), c.value) << c.id;
  const std::string review = page.substr(page.find("<section id=\"year-review\""));
  EXPECT_NE(review.find("First played this year:</span> <a href=\"#title-2\">Old Times</a>"), std::string::npos)
      << review;
  EXPECT_NE(review.find("Busiest month:</span> Mar, "), std::string::npos) << review;
  EXPECT_NE(review.find("Busiest day:</span> <time>2025-03-10</time>"), std::string::npos) << review;
  // The page of every year has no review.
  EXPECT_EQ(playactivityIn(kBerlin, {"report"}).out.find("year-review"), std::string::npos);
}

// Imported time (under a game's total and the sentence under the table) shows
// where there is some, and only there.
TEST_F(StatsAndReport, TheReportSpeaksOfImportedTimeOnlyOnACardWithSome) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addGame(2, "Old Times", "SNES/Old Times.sfc");
  addSession(1, 1714597200, 3000);
  addSession(2, 1714607200, 1200);
  const std::string measured = playactivityIn(kBerlin, {"report"}).out;
  const std::string body = measured.substr(measured.find("</style>"));  // the style names its class
  EXPECT_EQ(body.find("mported"), std::string::npos) << measured;

  execSql(std::string(playactivity::kImportedSessionsSchema) +
          "INSERT INTO play_activity_imported_session SELECT rowid, created_at FROM play_activity WHERE rom_id = 2;");
  const std::string imported = playactivityIn(kBerlin, {"report"}).out;
  EXPECT_NE(imported.find("<td><data value=\"1200\">20m 0s</data> <span class=\"imported\"><data value=\"1200\">"
                          "20m 0s</data> imported</span></td>"),
            std::string::npos) << imported;
  EXPECT_NE(imported.find("<td><data value=\"3000\">50m 0s</data></td>"), std::string::npos) << imported;
  EXPECT_NE(imported.find("Totals include imported time"), std::string::npos);
}

TEST_F(StatsAndReport, TheReportListsTheSessionsCountedApartAndAYearCountsItsOwnDaysOnly) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 1714597200, 7200);      // 2024-05-01/02 in Berlin
  addSession(1, 1704067200 - 1800, 3600);  // 2023-12-31 23:30 UTC: 2024-01-01 00:30 in Berlin
  addSession(1, 100, 60);               // undated
  const std::string year = playactivityIn(kBerlin, {"report", "--year", "2024"}).out;
  EXPECT_NE(year.find("<data id=\"total-play-time\" value=\"10800\">"), std::string::npos);
  EXPECT_NE(year.find("id=\"undated\""), std::string::npos);
  EXPECT_EQ(year.find("id=\"interrupted\""), std::string::npos);
  const std::string otherYear = playactivityIn(kNewYork, {"report", "--year", "2024"}).out;
  EXPECT_NE(otherYear.find("<data id=\"total-play-time\" value=\"7200\">"), std::string::npos)
      << "in New York the hour around the year's end in Berlin is still 2023-12-31";
}

// Times that people read are local, with their offset: nothing says UTC.
TEST_F(StatsAndReport, TheReportListsTimesInLocalTimeWithTheirOffset) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 100, 60);                  // undated: 1970-01-01 00:01:40 UTC
  addSession(1, 1714597200, 7200);
  execSql(std::string(playactivity::kClockSchema) +
          "INSERT INTO play_activity_clock VALUES(2, 1, 1714597200, 'b', 0, 7200, 1);");
  const struct {
    std::string timezone;
    std::string undated;
    std::string interrupted;
  } cases[] = {
      {kBerlin, "1970-01-01 01:01 +01:00", "2024-05-01 23:00 +02:00"},
      {kNewYork, "1969-12-31 19:01 -05:00", "2024-05-01 17:00 -04:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timezone);
    const ProcessResult r = playactivityIn(c.timezone, {"report"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Each cell's text, without the marks of its date and time.
    std::string cells = r.out;
    for (const std::string mark : {"<time>", "</time>"}) {
      for (size_t at = cells.find(mark); at != std::string::npos; at = cells.find(mark, at)) {
        cells.erase(at, mark.size());
      }
    }
    EXPECT_NE(cells.find(">" + c.undated + "</td>"), std::string::npos) << r.out;
    EXPECT_NE(cells.find(">" + c.interrupted + "</td>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("UTC"), std::string::npos);
  }
}

// The calendar shows the last 12 months; a busier day before them must not
// make every day it shows look idle.
TEST_F(StatsAndReport, TheCalendarIsShadedAgainstTheBusiestDayItShows) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  // Noon UTC, so that no session spans midnight whatever the hour the test runs.
  const long long today = std::time(nullptr) / 86400 * 86400;
  const long long noon = today + 12 * 3600;
  addSession(1, noon - 2 * 365 * 86400LL, 10 * 3600);  // two years ago: counted, not shown
  addSession(1, noon - 7 * 86400, 3600);
  addSession(1, noon - 5 * 86400, 900);
  const ProcessResult r = playactivityIn("UTC0", {"report"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string& page = r.out;
  EXPECT_NE(page.find("<data id=\"total-play-time\" value=\"40500\">"), std::string::npos);
  const size_t busiest = page.find("<rect class=\"l4\"");
  ASSERT_NE(busiest, std::string::npos) << "the busiest day shown has the darkest shade";
  EXPECT_EQ(page.find("<rect class=\"l4\"", busiest + 1), std::string::npos);
  EXPECT_NE(page.find(": 1h 0m</title>", busiest), std::string::npos);
  EXPECT_NE(page.find("<rect class=\"l1\""), std::string::npos) << "a quarter of it";
}

TEST_F(StatsAndReport, TheReportReplacesTheOutputFileWhole) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 1714597200, 7200);
  const std::string folder = CARD_ROOT "/reports";
  const std::string file = folder + "/play.html";
  ts::writeFile(file, "an old page that is much longer than nothing");
  const ProcessResult r = playactivityIn(kBerlin, {"report", "-o", file});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ts::readFileOrDie(file), playactivityIn(kBerlin, {"report"}).out);
  EXPECT_EQ(ts::folderEntries(folder), std::set<std::string>{"play.html"}) << "no temporary file is left";

  const ProcessResult nowhere = playactivityIn(kBerlin, {"report", "-o", folder + "/missing/play.html"});
  EXPECT_EQ(nowhere.exitStatus, 1);
  EXPECT_NE(nowhere.err.find("playactivity: cannot write " + folder + "/missing/play.html: "), std::string::npos)
      << nowhere.err;
}

// -o names the page as a person means it: a symbolic link's file is
// replaced and the link kept; a FIFO, a folder or a device is refused and
// stays as it is, and nothing is left beside any of them.
TEST_F(StatsAndReport, TheReportWritesOnlyToARegularFile) {
  addGame(1, "Block Drop", "GB/Block Drop.gb");
  addSession(1, 1714597200, 7200);
  static const std::string folder = CARD_ROOT "/reports";
  static const std::string pages = CARD_ROOT "/pages";
  static const std::string name = folder + "/play.html";
  const std::string page = playactivityIn(kBerlin, {"report"}).out;
  const std::string refused = "playactivity: " + name + " is not a regular file\n";
  const struct {
    const char* what;
    bool needsRoot;  // a device node is made by root only
    void (*make)();
    std::string err;
    std::string written;  // the file that takes the page
  } cases[] = {
      {"a link to a page elsewhere", false,
       [] {
         ts::writeFile(pages + "/real.html", "an old page");
         ASSERT_EQ(symlink("../pages/real.html", name.c_str()), 0);
       },
       "", pages + "/real.html"},
      {"a link to a page not made yet", false, [] { ASSERT_EQ(symlink("../pages/new.html", name.c_str()), 0); },
       "", pages + "/new.html"},
      {"a FIFO", false, [] { ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); }, refused, ""},
      {"a folder", false, [] { ts::makeDirs(name); }, refused, ""},
      {"a device", true, [] { ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); }, refused,
       ""},
  };
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no symbolic links, FIFOs or device nodes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;
    ts::removeAll(folder);
    ts::removeAll(pages);
    ts::makeDirs(folder);
    ts::makeDirs(pages);
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat(name.c_str(), &before), 0);

    const ProcessResult r = playactivityIn(kBerlin, {"report", "-o", name});
    EXPECT_EQ(r.exitStatus, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    if (!c.written.empty()) {
      std::string written;
      EXPECT_TRUE(ts::readFile(c.written, &written) && written == page) << c.written << " does not hold the page";
    }
    struct stat after {};
    ASSERT_EQ(lstat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "what lies at the name keeps its kind";
    for (const std::string& where : {folder, pages}) {
      for (const std::string& entry : ts::folderEntries(where)) {
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << where << "/" << entry;
      }
    }
  }
}

}  // namespace
}  // namespace playactivity_test
