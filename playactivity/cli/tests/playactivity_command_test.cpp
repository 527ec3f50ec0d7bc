// The playactivity program end to end on the scratch card: every command and
// exit status, and the JSON and CSV exports read back by strict readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

#include "fixture.h"
#include "json_document.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"
#include "strict_csv.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

using testing_support::ProcessResult;
namespace ts = testing_support;

const std::string kUsageLine = "usage: playactivity";
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

ProcessResult playactivity(const std::vector<std::string>& args) {
  return ts::runProgram(PLAYACTIVITY_BINARY, args);
}

// Central European time as POSIX rules: +01:00, +02:00 in summer.
const std::string kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

ProcessResult playactivityIn(const std::string& timezone, const std::vector<std::string>& args) {
  return ts::runProgram(PLAYACTIVITY_BINARY, args, {{"TZ", timezone}});
}

std::string describe(const std::vector<std::string>& args) {
  std::string all = "playactivity";
  for (const auto& a : args) all += " [" + a.substr(0, 80) + "]";
  return all;
}

std::vector<strict_csv::Record> csv(const std::string& text) {
  std::string error;
  auto records = strict_csv::parse(text, &error);
  if (!records) {
    ADD_FAILURE() << "not valid CSV: " << error << "\n" << text;
    return {};
  }
  return *records;
}

std::string sqlTextOrNull(const std::optional<std::string>& bytes) {
  return bytes ? sqlText(*bytes) : "NULL";
}

std::string sqlNumberOrNull(std::optional<long long> number) {
  return number ? std::to_string(*number) : "NULL";
}

class PlayactivityCommand : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }

  static void addGame(int id, const std::string& name, const std::optional<std::string>& filePath,
                      const std::string& type = "") {
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) +
            ", " + sqlText(type) + ", " + sqlText(name) + ", " + sqlTextOrNull(filePath) + ", '')");
  }
  // A session of the game `romId` that began at `start` (Unix seconds);
  // open when it has no play time.
  static void addSession(int romId, std::optional<long long> start, std::optional<long long> playTime) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
            std::to_string(romId) + ", " + sqlNumberOrNull(playTime) + ", " + sqlNumberOrNull(start) +
            ", " + (start && playTime ? std::to_string(*start + *playTime) : "NULL") + ")");
  }

  // The library's own statistics over a small set of games: one with odd
  // bytes in its name and no file path, one with a bracketed title.
  static void addTwoPlayedGames() {
    addGame(1, "Block Drop (World)", "PP/Block Drop (World).gb");
    addSession(1, 0, 100);
    addSession(1, 86400, std::nullopt);
    addGame(2, kOddName, std::nullopt, "ORPHAN");
    addSession(2, 1714557600, 300);
    addGame(3, "Never Finished", "PP/Never Finished.gb");  // only an open session: not listed
    addSession(3, 1714557600, std::nullopt);
  }
  inline static const std::string kOddName = "Say \"hi\", then\nleave\t\\ \xFF\xFE end";
  inline static const std::string kOddNameInJson =
      "Say \"hi\", then\nleave\t\\ " + kReplacement + kReplacement + " end";
};

// ---- Sessions ---------------------------------------------------------------------

TEST_F(PlayactivityCommand, StartAndStopRecordSessionsOfGamesWhosePathsHoldAnyBytes) {
  const struct {
    std::string relPath;
    std::string inJson;  // the path as the JSON export decodes
  } games[] = {
      {"PP/Block Drop.gb", "PP/Block Drop.gb"},
      {"PP/Say \"hi\" 'now'.gb", "PP/Say \"hi\" 'now'.gb"},
      {"PP/Comma, Inc.gb", "PP/Comma, Inc.gb"},
      {"PP/Line\nBreak\r.gb", "PP/Line\nBreak\r.gb"},
      {"PP/Not \xFF\xFEUTF-8.gb", "PP/Not " + kReplacement + kReplacement + "UTF-8.gb"},
  };
  for (const auto& g : games) {
    SCOPED_TRACE(g.relPath);
    const std::string path = gamePath(g.relPath);  // not on the card: the games root is cut off
    ProcessResult r = playactivity({"start", path});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string id = std::to_string(
        queryInt("SELECT id FROM rom WHERE file_path = " + sqlText(g.relPath)));
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL AND rom_id = " + id), 1);

    execSql("UPDATE play_activity SET created_at = created_at - 90 WHERE rom_id = " + id);
    r = playactivity({"stop", path});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");

    const std::vector<strict_csv::Record> records = csv(playactivity({"history", path, "--csv"}).out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][2], g.relPath) << "file_path, byte for byte";
    EXPECT_EQ(records[1][8], "false") << "closed";
    const strict_json::Value sessions = json(playactivity({"history", "--json", path}).out)["sessions"];
    ASSERT_EQ(sessions.items.size(), 1u);
    EXPECT_EQ(sessions.items[0]["file_path"].string(), g.inJson);
    EXPECT_GE(sessions.items[0]["play_time"].integer(), 90);
  }
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 5);
}

// The library ends the process without a word; the program says why.
TEST_F(PlayactivityCommand, StopOfAGameThatIsNotKnownSaysSoEndsWithStatus1AndChangesNothing) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 1714557600, std::nullopt);
  const ProcessResult r = playactivity({"stop", gamePath("PP/Other.gb")});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "playactivity: no game at " + gamePath("PP/Other.gb") + "\n");
  EXPECT_EQ(queryRows("SELECT COUNT(*), COUNT(play_time) FROM play_activity"), (std::vector<Row>{{"1", "0"}}));

  // An orphan row named like the game is adopted and its session closed, as
  // the library's stop does.
  addGame(2, "Other", std::nullopt, "ORPHAN");
  addSession(2, 1714557600, std::nullopt);
  const ProcessResult adopted = playactivity({"stop", gamePath("PP/Other.gb")});
  EXPECT_EQ(adopted.exitStatus, 0) << adopted.err;
  EXPECT_EQ(adopted.out + adopted.err, "");
  EXPECT_EQ(queryRows("SELECT rom_id, play_time IS NULL FROM play_activity ORDER BY rom_id"),
            (std::vector<Row>{{"1", "1"}, {"2", "0"}}));
}

TEST_F(PlayactivityCommand, ResumeOpensASessionOfTheActiveGameOnceAndFailsWithoutOne) {
  const std::string game = gamePath("PP/Block Drop.gb");
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  ts::writeFile(LAUNCH_COMMAND_FILE, "'/mnt/SDCARD/.system/launch.sh' '" + game + "'\n");

  ProcessResult r = playactivity({"resume"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE rom_id = 1 AND play_time IS NULL"), 1);

  // The game has an open session now: nothing to resume.
  r = playactivity({"resume"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "") << "the library's message goes to standard error";
  EXPECT_EQ(r.err, "Error: no active rom\n");
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 1);

  ts::removeAll(LAUNCH_COMMAND_FILE);
  r = playactivity({"resume"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "Error: no active rom\n");
}

TEST_F(PlayactivityCommand, StopAllClosesEverySessionAndDropsNegativeOnes) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addGame(2, "Moon Jump", "P8/Moon Jump.p8");
  execSql("INSERT INTO play_activity(rom_id, created_at) VALUES(1, strftime('%s', 'now') - 50),"
          " (2, strftime('%s', 'now') + 1000)");
  const ProcessResult r = playactivity({"stop-all"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(queryRows("SELECT rom_id, play_time BETWEEN 50 AND 52 FROM play_activity"),
            (std::vector<Row>{{"1", "1"}}));
}

// ---- Failures reported by the library ------------------------------------------------

// A database file without tables: every statement fails to compile, which the
// library reports on standard output; the program passes that on to standard
// error and fails, leaving standard output empty for the script.
TEST_F(PlayactivityCommand, EveryCommandFailsWithStatus1OnADatabaseWithoutTables) {
  ts::writeFile(kDatabaseFile, "");
  ts::writeFile(LAUNCH_COMMAND_FILE, "'" + gamePath("PP/Block Drop.gb") + "'");
  const std::string game = gamePath("PP/Block Drop.gb");
  const std::vector<std::vector<std::string>> commands = {
      {"start", game}, {"stop", game},         {"stop-all"},        {"resume"},
      {"time", game},  {"total", "--human"},   {"list", "--json"},  {"list", "--csv"},
      {"history"},     {"history", "--json"}, {"history", game, "--csv"},
  };
  for (const auto& args : commands) {
    const ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 1) << describe(args);
    EXPECT_EQ(r.out, "") << describe(args);
    EXPECT_NE(r.err, "") << describe(args);
    EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << describe(args) << ": the file opens";
  }
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), "");
}

// A cut in the first creation of the database, after its rename and before
// the new entry named its clusters, leaves an empty file at its name and the
// creator's lock file beside it. That is no database yet: the boot line's
// check and repair find nothing to do, the readers show no history, and the
// next start makes the database afresh and records its session.
TEST_F(PlayactivityCommand, AnEmptyDatabaseThatACutCreationLeftIsNoDatabaseYet) {
  ts::writeFile(kDatabaseFile, "");
  ts::writeFile(GAME_DATABASE_LOCK_FILE, "");
  const std::string game = gamePath("PP/Block Drop.gb");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } steps[] = {
      {{"check"}, "no database at " + kDatabaseFile + ": nothing to check\n"},
      {{"repair"}, "no database at " + kDatabaseFile + ": nothing to repair\n"},
      {{"stop-all"}, ""},
      {{"total"}, "0\n"},
      {{"start", game}, ""},
      {{"stop", game}, ""},
  };
  for (const auto& step : steps) {
    const ProcessResult r = playactivity(step.args);
    EXPECT_EQ(r.exitStatus, 0) << describe(step.args) << ": " << r.err;
    EXPECT_EQ(r.out, step.out) << describe(step.args);
  }
  EXPECT_EQ(queryRows("SELECT COUNT(*) FROM play_activity WHERE play_time IS NOT NULL"), (std::vector<Row>{{"1"}}));
  EXPECT_FALSE(ts::pathExists(GAME_DATABASE_LOCK_FILE));
}

// An answer that cannot be written whole (a full card, a closed pipe) fails
// the command: a script must never take a cut answer for the whole one.
TEST_F(PlayactivityCommand, AnAnswerThatCannotBeWrittenFailsTheCommand) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 1714557600, 3600);
  const auto toFullDevice = [] {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(99);
  };
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"total"}, {"list", "--json"}, {"history", "--csv"}, {"stats", "--json"}}) {
    const ProcessResult r = ts::runProgram(PLAYACTIVITY_BINARY, args, {}, toFullDevice);
    EXPECT_EQ(r.exitStatus, 1) << describe(args);
    EXPECT_EQ(r.err, "playactivity: cannot write the output: No space left on device\n") << describe(args);
  }
}

// ---- A database that cannot be opened ---------------------------------------------------

// The one line of the program's own that names the file and the system's
// reason (the library's own messages are not the program's: it prints none
// of them).
std::string cannotOpen(const std::string& reason) {
  return "playactivity: cannot open " + kDatabaseFile + ": " + reason + "\n";
}

// Every command that opens the database fails with status 1 and says, in
// one line, which file it could not open and why (stop-all too, but where
// the database is absent: no session is open there, see below).
void expectEveryCommandCannotOpen(const std::string& reason, bool databaseAbsent = false) {
  const std::string game = gamePath("PP/Block Drop.gb");
  ts::writeFile(LAUNCH_COMMAND_FILE, "'" + game + "'\n");
  std::vector<std::vector<std::string>> commands = {
      {"start", game}, {"stop", game}, {"resume"},
      {"time", game, "--human"},        {"total"},          {"list", "--json"}, {"list", "--csv"}};
  if (!databaseAbsent) commands.push_back({"stop-all"});
  for (const std::vector<std::string>& args : commands) {
    const ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 1) << describe(args);
    EXPECT_EQ(r.out, "") << describe(args);
    EXPECT_EQ(r.err, cannotOpen(reason)) << describe(args);
  }
  // The report is the answer: it stays on standard output, empty, and the
  // failure goes to standard error.
  const ProcessResult list = playactivity({"list"});
  EXPECT_EQ(list.exitStatus, 1);
  EXPECT_EQ(list.out, "\n\nTotal: 0s\n");
  EXPECT_EQ(list.err, cannotOpen(reason));
}

TEST_F(PlayactivityCommand, WithoutTheCardsUserDataFolderEveryCommandNamesTheFileItCannotOpen) {
  ts::removeAll(CARD_ROOT "/.userdata");
  expectEveryCommandCannotOpen("No such file or directory", true);

  // Without a database there is no history to read: empty, status 0; and no
  // session to close: a boot's stop-all on a card with no play yet passes.
  const ProcessResult r = playactivity({"history", "--json"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json(r.out)["sessions"].items.size(), 0u);
  const ProcessResult stopAll = playactivity({"stop-all"});
  EXPECT_EQ(stopAll.exitStatus, 0) << stopAll.err;
  EXPECT_EQ(stopAll.out + stopAll.err, "");
  EXPECT_FALSE(ts::pathExists(CARD_ROOT "/.userdata")) << "nothing is made on the card";
}

TEST_F(PlayactivityCommand, ADatabaseThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  const struct {
    std::string what;
    std::function<void()> makeCard;
    std::string reason;
  } cards[] = {
      {"a folder in the database's place",
       [] {
         ts::removeAll(kDatabaseFile);
         ts::makeDirs(kDatabaseFile);
       },
       "Is a directory"},
      {"a file in the user-data folder's place",
       [] {
         ts::removeAll(SHARED_USERDATA_DIR);
         ts::writeFile(SHARED_USERDATA_DIR, "");
       },
       "Not a directory"},
  };
  for (const auto& card : cards) {
    SCOPED_TRACE(card.what);
    card.makeCard();
    expectEveryCommandCannotOpen(card.reason);
    // History opens the database itself, read-only; it is there but unreadable.
    const ProcessResult history = playactivity({"history", "--json"});
    EXPECT_EQ(history.exitStatus, 1);
    EXPECT_EQ(history.out, "");
    EXPECT_EQ(history.err, cannotOpen(card.reason));
  }
}

// ---- Play times and statistics ---------------------------------------------------------

TEST_F(PlayactivityCommand, TimeAndTotalAnswerInSecondsOrAsTheLibrarysDurationText) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 1000, 30);
  addSession(1, 2000, 45);
  addSession(1, 3000, std::nullopt);
  addGame(2, "Short", "PP/Short.gb");  // 40 s: below the total's minute
  addSession(2, 4000, 40);
  addGame(3, "Long", "PP/Long.gb");
  addSession(3, 5000, 3720);

  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"time", gamePath("PP/Block Drop.gb")}, "75\n"},
      {{"time", "--human", gamePath("PP/Block Drop.gb")}, "1m 15s\n"},
      {{"time", "PP/Long.gb", "--human"}, "1h 2m\n"},
      {{"time", gamePath("PP/Unknown.gb")}, "0\n"},
      {{"total"}, "3795\n"},
      {{"total", "--human"}, "1h 3m\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = playactivity(c.args);
    EXPECT_EQ(r.exitStatus, 0) << describe(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << describe(c.args);
    EXPECT_EQ(r.err, "") << describe(c.args);
  }
}

TEST_F(PlayactivityCommand, ListWithoutAFormatPrintsTheLibrarysReport) {
  addTwoPlayedGames();
  const ProcessResult r = playactivity({"list"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, ts::runInChild([] { play_activity_list_all(); }).out);
  EXPECT_NE(r.out.find("Total: 6m 40s"), std::string::npos) << r.out;
}

TEST_F(PlayactivityCommand, ListJsonHoldsEveryFieldOfTheStatisticsInRankOrder) {
  addTwoPlayedGames();
  const ProcessResult r = playactivity({"list", "--json"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const strict_json::Value doc = json(r.out);
  EXPECT_EQ(doc.names(), (std::vector<std::string>{"count", "play_time_total", "games"}));
  EXPECT_EQ(doc["count"].integer(), 2);
  EXPECT_EQ(doc["play_time_total"].integer(), 400);
  const std::vector<strict_json::Value>& games = doc["games"].items;
  ASSERT_EQ(games.size(), 2u);

  const strict_json::Value& odd = games[0];
  EXPECT_EQ(odd.names(), (std::vector<std::string>{"id", "name", "title", "type", "file_path", "image_path",
                                                   "play_count_total", "play_time_total", "play_time_average",
                                                   "first_played_at", "last_played_at"}));
  EXPECT_EQ(odd["id"].integer(), 2);
  EXPECT_EQ(odd["name"].string(), kOddNameInJson);
  EXPECT_EQ(odd["type"].string(), "ORPHAN");
  EXPECT_TRUE(odd["file_path"].isNull());
  EXPECT_TRUE(odd["image_path"].isNull());
  EXPECT_EQ(odd["first_played_at"].string(), "2024-05-01 10:00:00");

  const strict_json::Value& block = games[1];
  EXPECT_EQ(block["name"].string(), "Block Drop (World)");
  EXPECT_EQ(block["title"].string(), "Block Drop");
  EXPECT_EQ(block["type"].string(), "");
  EXPECT_EQ(block["file_path"].string(), "PP/Block Drop (World).gb");
  EXPECT_EQ(block["image_path"].string(), kGamesRoot + "/PP/.media/Block Drop (World).png");
  EXPECT_EQ(block["play_count_total"].integer(), 2);
  EXPECT_EQ(block["play_time_total"].integer(), 100);
  EXPECT_EQ(block["play_time_average"].integer(), 50);
  EXPECT_EQ(block["first_played_at"].string(), "1970-01-01 00:00:00");
  EXPECT_EQ(block["last_played_at"].string(), "1970-01-02 00:00:00");
}

TEST_F(PlayactivityCommand, ListCsvHoldsTheSameFieldsWithTheStoredBytesQuotedWhereNeeded) {
  addTwoPlayedGames();
  const ProcessResult r = playactivity({"list", "--csv"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  char title[PLAY_ACTIVITY_PATH_SIZE];
  cleanName(title, kOddName.c_str());
  EXPECT_EQ(csv(r.out),
            (std::vector<strict_csv::Record>{
                {"id", "name", "title", "type", "file_path", "image_path", "play_count_total",
                 "play_time_total", "play_time_average", "first_played_at", "last_played_at"},
                {"2", kOddName, title, "ORPHAN", "", "", "1", "300", "300", "2024-05-01 10:00:00",
                 "2024-05-01 10:00:00"},
                {"1", "Block Drop (World)", "Block Drop", "", "PP/Block Drop (World).gb",
                 kGamesRoot + "/PP/.media/Block Drop (World).png", "2", "100", "50", "1970-01-01 00:00:00",
                 "1970-01-02 00:00:00"},
            }));
}

TEST_F(PlayactivityCommand, AnEmptyListIsStillOneDocumentOrAHeaderLine) {
  const strict_json::Value doc = json(playactivity({"list", "--json"}).out);
  EXPECT_EQ(doc["count"].integer(), 0);
  EXPECT_EQ(doc["games"].items.size(), 0u);
  EXPECT_EQ(csv(playactivity({"list", "--csv"}).out).size(), 1u);
}

// ---- History -------------------------------------------------------------------------

TEST_F(PlayactivityCommand, HistoryShowsEverySessionOldestFirstWithSessionsLeftOpenByEarlierBootsInterrupted) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addGame(2, "Moon Jump", "P8/Moon Jump.p8");
  addSession(1, 1714557600, 3600);                  // 2024-05-01T10:00:00Z
  addSession(2, 0, 10);                             // the Unix epoch
  addSession(1, 1714557600, std::nullopt);          // same start: table order decides
  addSession(999, 1714560000, 5);                   // a game without a rom row
  addSession(2, 253402300800LL, 1);                 // the year 10000: no four-digit year
  addSession(2, std::nullopt, 7);                   // no start at all

  const std::vector<strict_csv::Record> expected = {
      {"game_id", "name", "file_path", "start", "start_unix", "end", "end_unix", "play_time", "open",
       "interrupted", "imported", "session", "edited"},
      {"2", "Moon Jump", "P8/Moon Jump.p8", "", "", "", "", "7", "false", "false", "false", "6", "false"},
      {"2", "Moon Jump", "P8/Moon Jump.p8", "1970-01-01T00:00:00Z", "0", "1970-01-01T00:00:10Z", "10", "10",
       "false", "false", "false", "2", "false"},
      {"1", "Block Drop", "PP/Block Drop.gb", "2024-05-01T10:00:00Z", "1714557600", "2024-05-01T11:00:00Z",
       "1714561200", "3600", "false", "false", "false", "1", "false"},
      // Left open when a boot ended: read as its close will store it.
      {"1", "Block Drop", "PP/Block Drop.gb", "2024-05-01T10:00:00Z", "1714557600", "2024-05-01T10:00:00Z",
       "1714557600", "0", "false", "true", "false", "3", "false"},
      {"999", "", "", "2024-05-01T10:40:00Z", "1714560000", "2024-05-01T10:40:05Z", "1714560005", "5", "false",
       "false", "false", "4", "false"},
      {"2", "Moon Jump", "P8/Moon Jump.p8", "", "253402300800", "", "253402300801", "1", "false", "false", "false",
       "5", "false"},
  };
  const ProcessResult asCsv = playactivity({"history", "--csv"});
  EXPECT_EQ(asCsv.exitStatus, 0) << asCsv.err;
  EXPECT_EQ(csv(asCsv.out), expected);

  // JSON carries the same values, with null where CSV has an empty field.
  const ProcessResult asJson = playactivity({"history", "--json"});
  EXPECT_EQ(asJson.exitStatus, 0) << asJson.err;
  const strict_json::Value doc = json(asJson.out);
  EXPECT_EQ(doc.names(), std::vector<std::string>{"sessions"});
  const std::vector<strict_json::Value>& sessions = doc["sessions"].items;
  ASSERT_EQ(sessions.size(), expected.size() - 1);
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sessions[i].names(), expected[0]);
    for (size_t f = 0; f < expected[0].size(); ++f) {
      const strict_json::Value& v = sessions[i][expected[0][f]];
      const std::string& cell = expected[i + 1][f];
      switch (v.kind) {
        case strict_json::Value::Kind::Null: EXPECT_EQ(cell, "") << expected[0][f]; break;
        case strict_json::Value::Kind::String: EXPECT_EQ(v.text, cell); break;
        case strict_json::Value::Kind::Number: EXPECT_EQ(std::to_string(v.integer()), cell); break;
        case strict_json::Value::Kind::Boolean: EXPECT_EQ(v.boolean ? "true" : "false", cell); break;
        default: ADD_FAILURE() << "unexpected kind for " << expected[0][f];
      }
    }
  }
  EXPECT_TRUE(sessions[3]["interrupted"].boolean) << "open since 2024: no time played up to now";

  // The text form, for people: one line per session in local time with its
  // offset, the interrupted one marked.
  const ProcessResult asText = playactivityIn(kCentralEurope, {"history"});
  EXPECT_EQ(asText.exitStatus, 0);
  EXPECT_EQ(std::count(asText.out.begin(), asText.out.end(), '\n'), 6);
  EXPECT_NE(asText.out.find("2024-05-01 12:00 +02:00  2024-05-01 13:00 +02:00  1h 0m     PP/Block Drop.gb\n"),
            std::string::npos)
      << asText.out;
  EXPECT_NE(asText.out.find("2024-05-01 12:00 +02:00  2024-05-01 12:00 +02:00  0s+       PP/Block Drop.gb\n"),
            std::string::npos)
      << asText.out;
  EXPECT_NE(asText.out.find("1970-01-01 01:00 +01:00  1970-01-01 01:00 +01:00  10s       P8/Moon Jump.p8\n"),
            std::string::npos)
      << asText.out;
  EXPECT_NE(asText.out.find("     6  -                        -                        7s        P8/Moon Jump.p8\n"),
            std::string::npos)
      << "no start: no times" << asText.out;
}

// A time is written for people as local time with its offset, whatever the
// timezone, and a length beyond 32 bits keeps its hours.
TEST_F(PlayactivityCommand, HistoryTextShowsLocalTimesWithTheirOffsetAndLongLengthsWhole) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 1711846800, 60);              // 2024-03-31 01:00 UTC: just after the spring change in Berlin
  addSession(1, 1714557600, 4294967396LL);    // 2^32 + 100 seconds
  const struct {
    std::string timezone;
    std::string firstLine;
  } cases[] = {
      {kCentralEurope, "     1  2024-03-31 03:00 +02:00  2024-03-31 03:01 +02:00  1m 0s     PP/Block Drop.gb\n"},
      {"UTC0", "     1  2024-03-31 01:00 +00:00  2024-03-31 01:01 +00:00  1m 0s     PP/Block Drop.gb\n"},
      {"EST5EDT,M3.2.0,M11.1.0", "     1  2024-03-30 21:00 -04:00  2024-03-30 21:01 -04:00  1m 0s     PP/Block Drop.gb\n"},
      {"<+0530>-5:30", "     1  2024-03-31 06:30 +05:30  2024-03-31 06:31 +05:30  1m 0s     PP/Block Drop.gb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timezone);
    const ProcessResult r = playactivityIn(c.timezone, {"history"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.firstLine);
    EXPECT_EQ(r.out.find('Z'), std::string::npos) << r.out;
  }
  const ProcessResult utc = playactivityIn("UTC0", {"history"});
  EXPECT_NE(utc.out.find("2024-05-01 10:00 +00:00  2160-06-07 16:29 +00:00  1193046h 29m  PP/Block Drop.gb\n"),
            std::string::npos)
      << utc.out;
}

TEST_F(PlayactivityCommand, HistoryOfOneGameFindsItByItsPathAsTheLibraryDoes) {
  const std::string onCard = makeGame("PP/Block Drop.gb");
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addGame(2, "Moon Jump", "P8/Moon Jump.p8");
  addSession(1, 100, 10);
  addSession(2, 200, 20);
  addSession(1, 300, 30);

  const struct {
    std::string path;
    std::vector<long long> starts;
  } cases[] = {
      {onCard, {100, 300}},                        // resolved on the card
      {"PP/Block Drop.gb", {100, 300}},            // a relative path that does not resolve stays as it is
      {"../../Roms/P8/Moon Jump.p8", {200}},       // relative to a folder two levels below the card
      {gamePath("PP/Unknown.gb"), {}},             // no such game: nothing
      {gamePath(std::string(600, 'x')), {}},       // too long to be any game's path
  };
  for (const auto& c : cases) {
    const ProcessResult r = playactivity({"history", c.path, "--json"});
    EXPECT_EQ(r.exitStatus, 0) << c.path << r.err;
    const strict_json::Value doc = json(r.out);
    std::vector<long long> starts;
    for (const auto& s : doc["sessions"].items) starts.push_back(s["start_unix"].integer());
    EXPECT_EQ(starts, c.starts) << c.path;
  }
}

TEST_F(PlayactivityCommand, HistoryReadsWithoutWritingAndWithoutAdoptingOrphans) {
  addGame(1, "Block Drop", "somewhere/else.gb", "ORPHAN");
  addSession(1, 100, 10);
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"history"}, {"history", "--json"}, {"history", gamePath("PP/Block Drop.gb"), "--csv"}}) {
    EXPECT_EQ(playactivity(args).exitStatus, 0) << describe(args);
  }
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);
  EXPECT_FALSE(ts::pathExists(kDatabaseFile + "-journal"));
  EXPECT_EQ(queryRows("SELECT type, file_path FROM rom"), (std::vector<Row>{{"ORPHAN", "somewhere/else.gb"}}));
}

// A write cut short (here: a process killed inside its transaction, its
// changed pages on the file) leaves a hot journal. The reading commands
// roll it back as the next start would and answer with what was committed,
// where a read-only connection alone fails every read.
TEST_F(PlayactivityCommand, ReadingCommandsAnswerAfterAWriteWasCutShort) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 1714557600, 3600);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(kDatabaseFile.c_str(), &db);
    // A one-page cache spills the changed pages to the file before a commit.
    const int rc = sqlite3_exec(db,
                                "PRAGMA journal_mode=PERSIST; PRAGMA cache_size=1; BEGIN; "
                                "UPDATE play_activity SET play_time = 99999; "
                                "INSERT INTO play_activity(rom_id, play_time, created_at) "
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                "SELECT 1, 5, i FROM n;",
                                nullptr, nullptr, nullptr);
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"history", "--csv"}, {"stats", "--json"}, {"report"}}) {
    SCOPED_TRACE(command[0]);
    const ProcessResult r = playactivity(command);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(playactivity({"history", "--csv"}).out.find("99999"), std::string::npos) << "rolled back";
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 1);
}

TEST_F(PlayactivityCommand, HistoryWithoutADatabaseIsEmptyAndCreatesNoFile) {
  ts::removeAll(kDatabaseFile);
  const ProcessResult text = playactivity({"history"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(json(playactivity({"history", "--json"}).out)["sessions"].items.size(), 0u);
  EXPECT_EQ(csv(playactivity({"history", "--csv", gamePath("PP/Block Drop.gb")}).out),
            (std::vector<strict_csv::Record>{
                {"game_id", "name", "file_path", "start", "start_unix", "end", "end_unix", "play_time", "open",
                 "interrupted", "imported", "session", "edited"}}));
  EXPECT_FALSE(ts::pathExists(kDatabaseFile));
}

// Another program holds the database's exclusive lock for a while; history
// waits for it like every connection of the library instead of failing.
TEST_F(PlayactivityCommand, HistoryWaitsForAnotherProgramsLock) {
  addGame(1, "Block Drop", "PP/Block Drop.gb");
  addSession(1, 100, 10);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(kDatabaseFile.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO play_activity(rom_id, play_time, created_at) "
                                 "VALUES(1, 20, 200);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  });
  const ProcessResult r = playactivity({"history", "--csv"});
  release.join();
  sqlite3_close(holder);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(csv(r.out).size(), 3u) << "both sessions, the committed one included";
}

// ---- Bytes that are not UTF-8 -----------------------------------------------------------

// JSON must be UTF-8: each byte that does not belong to a well-formed UTF-8
// sequence becomes U+FFFD; CSV keeps the stored bytes.
TEST_F(PlayactivityCommand, JsonReplacesEveryByteOutsideWellFormedUtf8AndCsvKeepsTheBytes) {
  const struct {
    std::string stored;
    std::string inJson;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},                          // two-byte sequence
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                        // three bytes
      {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},                // four bytes
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                // U+10FFFF, the last code point
      {"\xC0\xAF", kReplacement + kReplacement},              // overlong '/'
      {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
      {"\x80x", kReplacement + "x"},                           // lone continuation byte
      {"a\xE2\x82", "a" + kReplacement + kReplacement},        // cut short at the end
      {"\xF0\x9F\x8E" "A", kReplacement + kReplacement + kReplacement + "A"},
      {"\xFF\xFE", kReplacement + kReplacement},
      {"\x01\x1F\x7F", "\x01\x1F\x7F"},                        // escaped, not replaced
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    addGame(id, c.stored, "PP/" + c.stored + ".gb");
    addSession(id, id, 1);
  }
  const strict_json::Value doc = json(playactivity({"history", "--json"}).out);
  const std::vector<strict_csv::Record> records = csv(playactivity({"history", "--csv"}).out);
  ASSERT_EQ(doc["sessions"].items.size(), std::size(cases));
  ASSERT_EQ(records.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(doc["sessions"].items[i]["name"].string(), cases[i].inJson) << i;
    EXPECT_EQ(doc["sessions"].items[i]["file_path"].string(), "PP/" + cases[i].inJson + ".gb") << i;
    EXPECT_EQ(records[i + 1][1], cases[i].stored) << i;
  }
}

// The escapes as written, which a reader's decoding hides: the same bytes
// quoril writes for the same text (json_string.h).
TEST_F(PlayactivityCommand, JsonWritesTheShortEscapesAndLowerCaseHexForOtherControlBytes) {
  addGame(1, std::string("q\"b\\\b\f\n\r\t\x01\x1f\x7f\0z", 14), "PP/x\xFF.gb");
  addSession(1, 0, 5);
  const ProcessResult r = playactivity({"history", "--json"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("\"name\":\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000z\","),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"file_path\":\"PP/x\\ufffd.gb\","), std::string::npos) << r.out;
}

// ---- Command line ---------------------------------------------------------------------

TEST_F(PlayactivityCommand, HelpAndVersionGoToStandardOutputWithStatus0) {
  const struct {
    std::vector<std::string> args;
    std::string begins;
  } cases[] = {
      {{"--help"}, "usage: playactivity COMMAND"},
      {{"-h"}, "usage: playactivity COMMAND"},
      {{"history", "--help"}, "usage: playactivity history [PATH] [--json | --csv]\n"},
      {{"time", "x", "--bogus", "--help"}, "usage: playactivity time PATH [--human]\n"},
      {{"start", "-h"}, "usage: playactivity start PATH\n"},
      {{"--version"}, "playactivity " PLAYACTIVITY_VERSION "\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = playactivity(c.args);
    EXPECT_EQ(r.exitStatus, 0) << describe(c.args);
    EXPECT_EQ(r.out.substr(0, c.begins.size()), c.begins) << describe(c.args);
    EXPECT_EQ(r.err, "") << describe(c.args);
  }
}

TEST_F(PlayactivityCommand, UsageErrorsEndWithStatus2AndTheUsageOnStandardErrorAndTouchNothing) {
  ts::removeAll(kDatabaseFile);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"play"},
      {""},
      {"START", "x"},
      {"start"},
      {"start", ""},
      {"start", "a", "b"},
      {"stop"},
      {"stop-all", "x"},
      {"resume", "--json"},
      {"time", "x", "--json"},
      {"time", "x", "--human", "--human"},
      {"total", "x"},
      {"list", "--json", "--csv"},
      {"list", "--csv", "--csv"},
      {"list", "--human"},
      {"history", "a", "b"},
      {"history", "--xml"},
      {"--version", "x"},
      {"--help", "start"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 2) << describe(args);
    EXPECT_EQ(r.out, "") << describe(args);
    EXPECT_EQ(r.err.rfind("playactivity: ", 0), 0u) << describe(args) << r.err;
    EXPECT_NE(r.err.find(kUsageLine), std::string::npos) << describe(args);
  }
  EXPECT_FALSE(ts::pathExists(kDatabaseFile));
}

TEST_F(PlayactivityCommand, OptionsEndAtTheDoubleDashSoAPathMayLookLikeOne) {
  addGame(1, "Dash", "--json");
  addSession(1, 100, 42);
  const ProcessResult r = playactivity({"time", "--", "--json"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "42\n");
}

// No argument crashes the program: each command meets empty, huge, binary and
// quoted arguments and answers with one of its exit statuses.
TEST_F(PlayactivityCommand, NoArgumentCrashesTheProgram) {
  const std::vector<std::string> odd = {
      std::string(100 * 1024, 'a'),
      gamePath(std::string(10 * 1024, '/')),
      std::string("\xFF\xFE\x01\x80 \xC0", 6),
      "'\"\n\r\t,;%s%n$(x)`x`",
      "-",
      "--",
      "/",
  };
  for (const char* command : {"start", "stop", "time", "history", "list", "nothing"}) {
    for (const std::string& arg : odd) {
      for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
               {command, arg}, {command, arg, "--json"}, {arg}}) {
        const ProcessResult r = playactivity(args);
        EXPECT_EQ(r.signal, 0) << describe(args);
        EXPECT_TRUE(r.exitStatus >= 0 && r.exitStatus <= 2) << describe(args) << " " << r.exitStatus;
        // After "--", "--json" is a game path rather than the option.
        const bool asksForJson = args.size() == 3 && args[1] != "--" && args[2] == "--json";
        if (r.exitStatus == 0 && asksForJson) json(r.out);
      }
    }
  }
}

}  // namespace
}  // namespace playactivity_test
