// `playactivity game PATH|TITLE` end to end on the scratch card: a
// multi-disc game with a region copy, the same title in another system, an
// interrupted and an undated session, a RetroArch log imported, read in two
// timezones; and the report of the same card, by title.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_in_zone.h"
#include "fixture.h"
#include "internal/schema.h"
#include "process.h"
#include "scratch.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

using testing_support::ProcessResult;
namespace ts = testing_support;


constexpr long long kMay10 = 1715335200;      // 2024-05-10T10:00:00Z
constexpr long long kMay31Late = 1717198200;  // 2024-05-31T23:30:00Z: June in Berlin, May in New York
constexpr long long kJune10 = 1718020800;     // 2024-06-10T12:00:00Z

const std::string kDisc1 = "PS/Final Fantasy VII (USA) (Disc 1).chd";
const std::string kDisc2 = "PS/Final Fantasy VII (USA) (Disc 2).chd";
const std::string kEurope = "PS/Final Fantasy VII (Europe).chd";
const std::string kSteam = "PC/Final Fantasy VII (Steam).exe";
const std::string kLogs = CARD_ROOT "/RetroArch/playlists/logs";

class GameCommand : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
    addGame(1, kDisc1);
    addGame(2, kDisc2);
    addGame(3, kEurope);
    addGame(4, kSteam);
    addSession(1, kMay31Late, 3600);
    addSession(1, kMay10, 1800);
    addSession(2, kJune10, 7200);  // rowid 3: interrupted
    addSession(3, 100, 600);       // undated
    addSession(4, kMay10, 500);
    execSql(
        std::string(playactivity::kClockSchema) +
        "INSERT INTO play_activity_clock VALUES(3, 2, " + std::to_string(kJune10) + ", 'b', 0, 7200, 1);");
    // Two hours that RetroArch measured, last played on 2024-07-01 at noon UTC.
    makeGame(kDisc1);
    ts::writeFile(kLogs + "/Beetle PSX/Final Fantasy VII (USA) (Disc 1).lrtl",
                  "{\n  \"version\": \"1.0\",\n  \"runtime\": \"2:00:00\",\n"
                  "  \"last_played\": \"2024-07-01 12:00:00\"\n}\n");
    const ProcessResult imported = playactivityIn("UTC", {"import", "retroarch", kLogs});
    ASSERT_EQ(imported.exitStatus, 0) << imported.err;
    ASSERT_EQ(queryInt("SELECT count(*) FROM play_activity"), 6);
  }
  static void addGame(int id, const std::string& path) {
    const size_t slash = path.find('/');
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) + ", '', " +
            sqlText(path.substr(slash + 1, path.rfind('.') - slash - 1)) + ", " + sqlText(path) + ", '')");
  }
  static void addSession(int romId, long long start, long long playTime) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
            std::to_string(romId) + ", " + std::to_string(playTime) + ", " + std::to_string(start) + ", " +
            std::to_string(start + playTime) + ")");
  }
};

TEST_F(GameCommand, TheTextTellsTheTitlesStoryInLocalTimeWithItsOffset) {
  const struct {
    std::string timezone;
    std::string first, last, months;
  } cases[] = {
      {kBerlin, "2024-05-10 12:00 +02:00", "2024-06-10 16:00 +02:00",
       "2024-05         1  30m 0s\n"
       "2024-06         2  3h 0m\n"},
      {kNewYork, "2024-05-10 06:00 -04:00", "2024-06-10 10:00 -04:00",
       "2024-05         2  1h 30m\n"
       "2024-06         1  2h 0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timezone);
    const ProcessResult r = playactivityIn(c.timezone, {"game", gamePath(kDisc2)});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out,
              "PS/Final Fantasy VII\n"
              "total: 5h 30m in 4 sessions\n"
              "imported (from another tracker, in the total, in no month below): 2h 0m in 1 session\n"
              "first played: " + c.first + "\n"
              "last played: " + c.last + "\n"
              "longest session: 2h 0m\n"
              "average session: 1h 10m\n"
              "interrupted (closed after a power loss or crash): 1 session\n"
              "undated (the clock was not set: before 2000 or in the future): 1 session, 10m 0s\n"
              "\n"
              "MONTH    SESSIONS  PLAY TIME\n" + c.months +
              "\n"
              " PLAY TIME  SESSIONS  FILE\n"
              "    3h 30m         3  " + kDisc1 + "\n"
              "     2h 0m         1  " + kDisc2 + "\n"
              "        0s         0  " + kEurope + "\n");
    EXPECT_EQ(r.err, "");
    // A region copy tells the same story.
    EXPECT_EQ(playactivityIn(c.timezone, {"game", gamePath(kEurope)}).out, r.out);
  }
}

TEST_F(GameCommand, JsonKeepsUtcMomentsAndListsFilesAndMonths) {
  addGame(5, "PS/Vagrant Story (USA).chd");
  const ProcessResult r = playactivityIn(kBerlin, {"game", "--json", "vagrant STORY"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string error;
  std::optional<strict_json::Value> empty = strict_json::parse(r.out, &error);
  ASSERT_TRUE(empty) << error << r.out;
  EXPECT_EQ((*empty)["sessions"].integer(), 0);
  EXPECT_TRUE((*empty)["first_played"].isNull());
  EXPECT_EQ((*empty)["files"].items.size(), 1u);
  EXPECT_TRUE((*empty)["months"].items.empty());

  const ProcessResult full = playactivityIn(kNewYork, {"game", gamePath(kDisc1), "--json"});
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  std::optional<strict_json::Value> doc = strict_json::parse(full.out, &error);
  ASSERT_TRUE(doc) << error << full.out;
  const strict_json::Value& d = *doc;
  EXPECT_EQ(d["title"].string(), "Final Fantasy VII");
  EXPECT_EQ(d["system"].string(), "PS");
  EXPECT_EQ(d["play_time_total"].integer(), 3600 + 1800 + 7200 + 7200);
  EXPECT_EQ(d["sessions"].integer(), 4);
  EXPECT_EQ(d["imported_sessions"].integer(), 1);
  EXPECT_EQ(d["imported_play_time"].integer(), 7200);
  EXPECT_EQ(d["first_played"].string(), "2024-05-10T10:00:00Z");
  EXPECT_EQ(d["first_played_unix"].integer(), kMay10);
  EXPECT_EQ(d["last_played"].string(), "2024-06-10T14:00:00Z");
  EXPECT_EQ(d["longest_session"].integer(), 7200);
  EXPECT_EQ(d["average_session"].integer(), 4200);
  EXPECT_EQ(d["interrupted_sessions"].integer(), 1);
  EXPECT_EQ(d["undated_sessions"].integer(), 1);
  EXPECT_EQ(d["undated_play_time"].integer(), 600);
  std::vector<std::string> files;
  for (const strict_json::Value& file : d["files"].items) files.push_back(file["file_path"].string());
  EXPECT_EQ(files, (std::vector<std::string>{kDisc1, kDisc2, kEurope}));
  std::vector<std::string> months;
  for (const strict_json::Value& month : d["months"].items) {
    months.push_back(month["month"].string() + " " + std::to_string(month["play_time"].integer()) + " " +
                     std::to_string(month["interrupted"].integer()));
  }
  EXPECT_EQ(months, (std::vector<std::string>{"2024-05 5400 0", "2024-06 7200 1"}));
}

TEST_F(GameCommand, StatsCountsTheDiscsOfOneGameAsOneTitle) {
  const ProcessResult r = playactivityIn(kBerlin, {"stats", "--by", "month", "--json"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string error;
  std::optional<strict_json::Value> doc = strict_json::parse(r.out, &error);
  ASSERT_TRUE(doc) << error << r.out;
  const auto& months = (*doc)["periods"].items;
  ASSERT_EQ(months.size(), 2u);
  // May: a disc of the PS title and the PC one; June: both discs, one title.
  const struct {
    long long games;
    std::string system;
    long long topPlayTime;
  } expected[] = {{2, "PS", 1800}, {1, "PS", 3600 + 7200}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(months[i]["games"].integer(), expected[i].games);
    EXPECT_EQ(months[i]["top_game_name"].string(), "Final Fantasy VII");
    EXPECT_EQ(months[i]["top_game_system"].string(), expected[i].system);
    EXPECT_EQ(months[i]["top_game_id"].integer(), 1);
    EXPECT_EQ(months[i]["top_game_play_time"].integer(), expected[i].topPlayTime);
  }
  // The imported log is in the total, apart, and in no month.
  EXPECT_EQ((*doc)["play_time_total"].integer(), 1800 + 500 + 3600 + 7200 + 7200);
  EXPECT_EQ((*doc)["imported_play_time"].integer(), 7200);
  EXPECT_EQ((*doc)["imported_sessions"].integer(), 1);
  const auto& imported = (*doc)["imported"].items;
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0]["game_id"].integer(), 1);
  EXPECT_EQ(imported[0]["name"].string(), "Final Fantasy VII");
  EXPECT_EQ(imported[0]["system"].string(), "PS");
  EXPECT_EQ(imported[0]["play_time"].integer(), 7200);
  const ProcessResult text = playactivityIn(kBerlin, {"stats", "--by", "month"});
  EXPECT_NE(text.out.find("  PS/Final Fantasy VII (3h 0m)\n"
                          "total: 5h 38m in 5 sessions\n"
                          "imported (from another tracker, in the total, in no day above): 2h 0m in 1 session\n"
                          "  PS/Final Fantasy VII: 2h 0m\n"),
            std::string::npos)
      << text.out;
  // A disc's path narrows to its title: every disc and copy, not the other system's.
  const ProcessResult ofTitle = playactivityIn(kBerlin, {"stats", gamePath(kDisc2), "--json"});
  ASSERT_EQ(ofTitle.exitStatus, 0) << ofTitle.err;
  EXPECT_NE(ofTitle.out.find("{\"play_time_total\":" + std::to_string(1800 + 3600 + 7200 + 7200) + ","),
            std::string::npos)
      << ofTitle.out;
  // Its last play is its one day: a scope after it leaves it out.
  const ProcessResult after = playactivityIn(kBerlin, {"stats", "--from", "2024-07-02", "--json"});
  ASSERT_EQ(after.exitStatus, 0) << after.err;
  EXPECT_NE(after.out.find("\"imported_play_time\":0,"), std::string::npos) << after.out;
}

TEST_F(GameCommand, TheReportCountsTitlesAndKeepsImportedTimeOffTheCalendar) {
  const ProcessResult r = playactivityIn(kBerlin, {"report", "--year", "2024"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string& page = r.out;
  const std::string expected[] = {
      // The discs and the region copy are one title; the other system's is another.
      "<data id=\"total-games\" value=\"2\">",
      "<tr><td class=\"name\"><a href=\"#title-1\">Final Fantasy VII</a> <span class=\"system\">PS</span></td><td><data value=\"19800\">"
      "5h 30m</data> <span class=\"imported\"><data value=\"7200\">2h 0m</data> imported</span></td>"
      "<td class=\"when\"><data value=\"1718028000\"><time>2024-06-10</time> <time>16:00 +02:00</time></data></td>"
      "<td><data value=\"4\">4</data></td></tr>",
      "<tr><td class=\"name\"><a href=\"#title-4\">Final Fantasy VII</a> <span class=\"system\">PC</span></td><td><data value=\"500\">"
      "8m 20s</data></td>",
      "id=\"top-game\" title=\"" + kDisc1 + "\"><a href=\"#title-1\">Final Fantasy VII</a><span class=\"system\">",
      // The imported two hours: in the totals and a tile of their own, on no day.
      "<data id=\"total-play-time\" value=\"20300\">",
      "<data id=\"total-sessions\" value=\"5\">",
      "<data id=\"total-imported\" value=\"7200\">",
      "<title>2024-07-01: no play</title>",
      "<data id=\"total-days\" value=\"3\">",
  };
  for (const std::string& text : expected) EXPECT_NE(page.find(text), std::string::npos) << text;
}

// history keeps counting files, and shows an imported session as what it
// is: a total up to its last play, with no start a person could read as a
// 2-hour sitting.
TEST_F(GameCommand, HistoryShowsAnImportedSessionAsImportedUpToItsLastPlay) {
  const struct {
    std::string timezone;
    std::string lines;
  } cases[] = {
      {kBerlin,
       "     2  2024-05-10 12:00 +02:00  2024-05-10 12:30 +02:00  30m 0s    " + kDisc1 + "\n"
       "     1  2024-06-01 01:30 +02:00  2024-06-01 02:30 +02:00  1h 0m     " + kDisc1 + "\n"
       "     6  imported                 2024-07-01 14:00 +02:00  2h 0m     " + kDisc1 + "\n"},
      {kNewYork,
       "     2  2024-05-10 06:00 -04:00  2024-05-10 06:30 -04:00  30m 0s    " + kDisc1 + "\n"
       "     1  2024-05-31 19:30 -04:00  2024-05-31 20:30 -04:00  1h 0m     " + kDisc1 + "\n"
       "     6  imported                 2024-07-01 08:00 -04:00  2h 0m     " + kDisc1 + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timezone);
    const ProcessResult r = playactivityIn(c.timezone, {"history", gamePath(kDisc1)});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.lines);
  }
  const ProcessResult json = playactivityIn(kBerlin, {"history", gamePath(kDisc1), "--json"});
  std::string error;
  const auto doc = strict_json::parse(json.out, &error);
  ASSERT_TRUE(doc) << error;
  std::vector<bool> imported;
  for (const strict_json::Value& s : (*doc)["sessions"].items) imported.push_back(s["imported"].boolean);
  EXPECT_EQ(imported, (std::vector<bool>{false, false, true}));
  EXPECT_EQ((*doc)["sessions"].items[2]["end"].string(), "2024-07-01T12:00:00Z");
  const ProcessResult csv = playactivityIn(kBerlin, {"history", gamePath(kDisc1), "--csv"});
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")),
            "game_id,name,file_path,start,start_unix,end,end_unix,play_time,open,interrupted,imported,session,edited");
}

// Imported time stays imported on the card it is merged into: the marks
// follow their sessions, whatever row ids those take there.
TEST_F(GameCommand, AMergeKeepsImportedTimeImported) {
  const std::string other = CARD_ROOT "/../other_card.sqlite";
  ts::removeAll(other);
  std::filesystem::copy_file(kDatabaseFile, other);
  ts::removeAll(kDatabaseFile);
  createDatabase();
  addGame(1, kSteam);  // the rows take other ids here
  addSession(1, kMay10, 60);
  const ProcessResult merged = playactivityIn(kBerlin, {"merge", other});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  const ProcessResult stats = playactivityIn(kBerlin, {"stats", "--json"});
  std::string error;
  const auto doc = strict_json::parse(stats.out, &error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ((*doc)["imported_sessions"].integer(), 1);
  EXPECT_EQ((*doc)["imported_play_time"].integer(), 7200);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_imported_session AS i JOIN play_activity AS p "
                     "ON p.rowid = i.session AND p.created_at = i.created_at WHERE p.play_time = 7200 AND "
                     "p.rom_id = (SELECT id FROM rom WHERE file_path = " + sqlText(kDisc1) + ")"),
            1);
  // Merged again: nothing new, and still one mark.
  ASSERT_EQ(playactivityIn(kBerlin, {"merge", other}).exitStatus, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_imported_session"), 1);
  ts::removeAll(other);
}

TEST_F(GameCommand, AControlByteInATitleKeepsItsLineWhole) {
  addGame(6, "GB/Say\nhi (USA).gb");
  addSession(6, kMay10, 60);
  const ProcessResult r = playactivityIn(kBerlin, {"game", "say\nhi"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("total:")), "GB/Say?hi\n");
}

// A PICO-8 cart saved as an image is found by its title; a sampler disc is
// a title of its own, outside the story of the game's discs.
TEST_F(GameCommand, ACartIsFoundByItsTitleAndASamplerIsATitleOfItsOwn) {
  addGame(7, "PICO/Jet Pig.p8.png");
  addSession(7, kMay10, 90);
  addGame(8, "PS/Final Fantasy VII (USA) (Interactive Sampler CD).chd");
  addSession(8, kMay10, 300);
  const struct {
    std::string what;
    std::string head;
  } cases[] = {
      {"jet pig", "PICO/Jet Pig\ntotal: 1m 30s in 1 session\n"},
      {"final fantasy vii (interactive sampler cd)",
       "PS/Final Fantasy VII (Interactive Sampler CD)\ntotal: 5m 0s in 1 session\n"},
      {gamePath(kDisc1), "PS/Final Fantasy VII\ntotal: 5h 30m in 4 sessions\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = playactivityIn(kBerlin, {"game", c.what});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.head.size()), c.head);
  }
}

TEST_F(GameCommand, AnUnknownOrAmbiguousTitleIsOneLineOnStandardErrorAndStatus1) {
  const struct {
    std::string what;
    std::string message;
  } cases[] = {
      {"Final Fantasy", "playactivity: Final Fantasy: no game at that path or with that title\n"},
      {gamePath("PS/Final Fantasy VIII (USA).chd"),
       "playactivity: " + gamePath("PS/Final Fantasy VIII (USA).chd") + ": no game at that path or with that title\n"},
      {"final fantasy VII",
       "playactivity: final fantasy VII: a title in several systems (PS, PC): give a game file's path\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = playactivityIn(kBerlin, {"game", c.what});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // The other system's copy by its path is a story of its own.
  const ProcessResult steam = playactivityIn(kBerlin, {"game", gamePath(kSteam), "--json"});
  ASSERT_EQ(steam.exitStatus, 0) << steam.err;
  EXPECT_NE(steam.out.find("\"play_time_total\":500,"), std::string::npos) << steam.out;
}

}  // namespace
}  // namespace playactivity_test
