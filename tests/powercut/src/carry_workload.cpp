// History-carrying workload: the commands that write a whole batch of play
// history into this card's database in one go. The card already holds games
// and sessions; then another card's databases are merged in (one of them
// twice), a game's history moves to its renamed file, and RetroArch's
// runtime logs are imported. Each command is one transaction.
//
// Judged at each crash point, on the database as the library's next open
// finds it:
//   durable:     after a command returned, its result is there whole;
//   recoverable: the file opens through the library and is sound with its
//                schema; it holds exactly the state before the command under
//                way or the state after it (the recorder's digests of both),
//                never a part of one; the other card's databases and the logs
//                are byte for byte as they were; merging again, and the next
//                start and stop of a game, work;
//   writable:    neither that open nor the next use makes the driver set the
//                card read-only.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "play_activity.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
constexpr char kJournalPath[] = SHARED_USERDATA_DIR "/game_logs.sqlite-journal";
constexpr char kOtherFolder[] = CARD_ROOT "/Other card";
constexpr char kLogFolder[] = CARD_ROOT "/RetroArch/logs";
constexpr char kFreshGame[] = GAMES_ROOT "/Game Boy (GB)/Never Played Before.gb";

// The schema as the library creates it.
constexpr char kSchema[] =
    "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, image_path TEXT, "
    "created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE UNIQUE INDEX rom_id_index ON rom(id);"
    "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER DEFAULT "
    "(strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);";

std::string otherDatabase(char which) { return std::string(kOtherFolder) + "/game_logs_" + which + ".sqlite"; }
std::string gameFile(const std::string& relative) { return std::string(GAMES_ROOT) + "/" + relative; }

// A digest of everything the commands may write: every table (the games, the
// sessions and the additive tables of the clock, the moves and the imports),
// each in stored order.
std::string databaseDigest(sqlite3* db) {
  std::vector<Row> tables, rows;
  queryRows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;", tables);
  std::string all;
  for (const Row& table : tables) {
    all += table[0] + "\x1d";
    queryRows(db, "SELECT * FROM \"" + table[0] + "\" ORDER BY rowid;", rows);
    for (const Row& row : rows) {
      for (const std::string& field : row) all += field + "\x1f";
      all += "\n";
    }
    all += "\x1e";
  }
  return digestOf(all);
}

std::string digestOfDatabaseFile() {
  sqlite3* db = nullptr;
  std::string digest = "unopenable";
  if (sqlite3_open_v2(kDatabasePath, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    digest = databaseDigest(db);
  }
  sqlite3_close(db);
  return digest;
}

// The other card's database: games of its own and games both cards know,
// sessions with times of their own; `shared` sessions are the same on both
// of the other card's copies (a copy that later diverged).
bool writeOtherDatabase(const std::string& path, char which) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  std::string sql = std::string("PRAGMA synchronous=FULL;BEGIN;") + kSchema;
  for (int game = 0; game < 6; ++game) {
    // Games 0 and 1 are on this card too; 2..5 only on the other card.
    const std::string relative = "Game Boy (GB)/Game " + std::to_string(game) + ".gb";
    sql += "INSERT INTO rom(id, type, name, file_path, image_path, created_at) VALUES(" +
           std::to_string(game + 1) + ", '', 'Game " + std::to_string(game) + "', '" + relative +
           "', '', 1600000000);";
    for (int session = 0; session < 20; ++session) {
      const long start = 1600000000L + game * 100000L + session * 3600L;
      sql += "INSERT INTO play_activity VALUES(" + std::to_string(game + 1) + ", " +
             std::to_string(60 + session) + ", " + std::to_string(start) + ", " + std::to_string(start + 60 + session) +
             ");";
    }
  }
  // The copies diverged: each has sessions the other lacks.
  const long own = which == 'a' ? 1700000000L : 1700500000L;
  for (int session = 0; session < 10; ++session) {
    sql += "INSERT INTO play_activity VALUES(3, 120, " + std::to_string(own + session * 7200) + ", " +
           std::to_string(own + session * 7200 + 120) + ");";
  }
  sql += "COMMIT;";
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// RetroArch's runtime logs, per core, for games of this card.
bool writeRuntimeLogs() {
  const std::string core = std::string(kLogFolder) + "/Gambatte";
  makeFolders(core);
  bool ok = true;
  for (int game = 0; game < 3; ++game) {
    const std::string log = "{\n  \"version\": \"1.0\",\n  \"runtime\": \"" + std::to_string(game + 1) +
                            ":02:03\",\n  \"last_played\": \"2023-0" + std::to_string(game + 1) +
                            "-15 20:30:00\"\n}\n";
    ok = writeFileInPlace(core + "/Imported " + std::to_string(game) + ".lrtl", log) && ok;
  }
  syncFolder(core);
  return ok;
}

bool makeGameFiles() {
  makeFolders(GAMES_ROOT "/Game Boy (GB)");
  bool ok = true;
  for (const char* name : {"Game 0.gb", "Game 1.gb", "Renamed.gb", "Imported 0.gb", "Imported 1.gb",
                           "Imported 2.gb"}) {
    ok = writeFileInPlace(gameFile(std::string("Game Boy (GB)/") + name), "rom") && ok;
  }
  syncFolder(GAMES_ROOT "/Game Boy (GB)");
  return ok;
}

struct CarryCall {
  std::string op;
  std::vector<std::string> args;
};

std::vector<CarryCall> carryScript() {
  return {
      {"merge", {"merge", otherDatabase('a')}},
      {"merge", {"merge", otherDatabase('b')}},
      {"move", {"move", gameFile("Game Boy (GB)/Game 1.gb"), gameFile("Game Boy (GB)/Renamed.gb")}},
      {"import", {"import", "retroarch", kLogFolder}},
      {"merge", {"merge", otherDatabase('a')}},
  };
}

int recordCarry(StepRecorder& recorder, const Options&) {
  int step = recorder.begin("prep", "card", CARD_ROOT);
  makeFolders(SHARED_USERDATA_DIR);
  makeFolders(kOtherFolder);
  bool ok = makeGameFiles() && writeOtherDatabase(otherDatabase('a'), 'a') &&
            writeOtherDatabase(otherDatabase('b'), 'b') && writeRuntimeLogs();
  syncFolder(kOtherFolder);
  // This card's own history: two games played here.
  for (const char* game : {"Game Boy (GB)/Game 0.gb", "Game Boy (GB)/Game 1.gb"}) {
    ok = runPlayactivity({"start", gameFile(game)}) == 0 && ok;
    ok = runPlayactivity({"stop", gameFile(game)}) == 0 && ok;
  }
  recorder.end(step, ok ? 0 : 1,
               {{"digest", digestOfDatabaseFile()},
                {"source_a", digestOfFile(otherDatabase('a'))},
                {"source_b", digestOfFile(otherDatabase('b'))},
                {"logs", digestOfFile(std::string(kLogFolder) + "/Gambatte/Imported 0.lrtl")}});
  if (!ok) return 1;
  int failures = 0;
  for (const CarryCall& call : carryScript()) {
    step = recorder.begin("call", call.op, call.args.back());
    const int status = runPlayactivity(call.args, call.op.c_str());
    recorder.end(step, status, {{"digest", digestOfDatabaseFile()}});
    failures += status != 0;
  }
  return failures == 0 ? 0 : 1;
}

Verdict checkCarry(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  const Step& prep = timeline.steps.front();
  // The digests the database may hold: after the last returned step, or
  // after the one under way.
  std::string before = prep.fields.count("digest") ? prep.fields.at("digest") : "";
  std::string after = before;
  std::vector<std::string> earlier;
  for (const Step& step : timeline.steps) {
    if (step.role != "call") continue;
    if (step.returnedBefore(context.crashPoint)) {
      earlier.push_back(before);
      before = after = step.fields.at("digest");
    } else if (step.runningAt(context.crashPoint)) {
      after = step.fields.count("digest") ? step.fields.at("digest") : "";
    }
  }
  verdict.detail = std::string("db ") + describeFile(kDatabasePath) +
                   (fileExists(kJournalPath) ? ", journal " + describeFile(kJournalPath) : "");

  for (const auto& [field, path] : {std::pair<std::string, std::string>{"source_a", otherDatabase('a')},
                                    {"source_b", otherDatabase('b')},
                                    {"logs", std::string(kLogFolder) + "/Gambatte/Imported 0.lrtl"}}) {
    if (digestOfFile(path) != prep.fields.at(field)) {
      verdict.lostForGood = true;
      verdict.detail += "; " + path + " changed";
    }
  }

  sqlite3* db = play_activity_db_open();
  const std::string integrity = db == nullptr ? "does not open" : integrityOf(db);
  std::string problem;
  if (integrity != "ok") {
    problem = "integrity_check: " + integrity;
  } else if (!hasTables(db, {"rom", "play_activity", "rom_id_index", "play_activity_rom_id_index"})) {
    problem = "schema missing";
  } else {
    const std::string found = databaseDigest(db);
    if (found != before && found != after) {
      bool older = false;
      for (const std::string& digest : earlier) older = older || digest == found;
      if (older) {
        verdict.undoneAfterReturn = true;
        problem = "holds the state before a command that had returned";
      } else {
        problem = "holds a state that is neither before nor after the command under way";
      }
    } else {
      verdict.detail += found == after && after != before ? "; after" : "; before";
    }
  }
  play_activity_db_close(db);
  addDatabaseProblem(verdict, problem, false);
  noteReadOnly(verdict, "the library's open and reads");

  if (runPlayactivity({"merge", otherDatabase('a')}) != 0) addNextUseFailure(verdict, "merging again fails");
  noteReadOnly(verdict, "the next merge");
  if (runPlayactivity({"start", kFreshGame}) != 0 || runPlayactivity({"stop", kFreshGame}) != 0) {
    addNextUseFailure(verdict, "the next start and stop fail");
  }
  noteReadOnly(verdict, "the next start and stop");
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "carry", powercut::recordCarry, powercut::checkCarry);
}
