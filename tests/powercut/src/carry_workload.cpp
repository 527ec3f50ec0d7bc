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
//
// As "edit", the same program puts sessions right: a trim, a forget, a
// forget of several sessions at once, another trim (each one transaction).
// As "bigmerge", the same program carries a large history: a merge whose one
// transaction touches far more pages than the persistent journal holds, and
// an import of many runtime logs. As "oldcard" and "oldcard-hot", the first
// use of a card the earlier firmware wrote (see oldCardScript). Judged the
// same way.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "old_card.h"
#include "play_activity.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
constexpr char kJournalPath[] = SHARED_USERDATA_DIR "/game_logs.sqlite-journal";
constexpr char kOtherFolder[] = CARD_ROOT "/Other card";
constexpr char kLogFolder[] = CARD_ROOT "/RetroArch/logs";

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

// Another card's history: `games` games ("Game Boy (GB)/Game <n>.gb", the
// first two also on this card), each with `sessions` sessions from
// `firstStart` on, as SQL for a database of the library's schema.
std::string otherCardRows(int games, int sessions, long firstStart) {
  std::string sql;
  for (int game = 0; game < games; ++game) {
    const std::string relative = "Game Boy (GB)/Game " + std::to_string(game) + ".gb";
    sql += "INSERT INTO rom(id, type, name, file_path, image_path, created_at) VALUES(" +
           std::to_string(game + 1) + ", '', 'Game " + std::to_string(game) + "', '" + relative +
           "', '', 1600000000);";
    for (int session = 0; session < sessions; ++session) {
      const long start = firstStart + game * 100000L + session * 3600L;
      sql += "INSERT INTO play_activity VALUES(" + std::to_string(game + 1) + ", " +
             std::to_string(60 + session % 60) + ", " + std::to_string(start) + ", " +
             std::to_string(start + 60 + session % 60) + ");";
    }
  }
  return sql;
}

// The sessions of game 2 that only one copy of the other card has: the
// copies diverged.
std::string divergedRows(char which) {
  const long own = which == 'a' ? 1700000000L : 1700500000L;
  std::string sql;
  for (int session = 0; session < 10; ++session) {
    sql += "INSERT INTO play_activity VALUES(3, 120, " + std::to_string(own + session * 7200) + ", " +
           std::to_string(own + session * 7200 + 120) + ");";
  }
  return sql;
}

bool writeOtherDatabase(const std::string& path, const std::string& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const std::string sql = std::string("PRAGMA synchronous=FULL;BEGIN;") + kSchema + rows + "COMMIT;";
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

std::string runtimeLogPath(int game) {
  return std::string(kLogFolder) + "/Gambatte/Imported " + std::to_string(game) + ".lrtl";
}

// RetroArch's runtime logs, per core, for `games` games of this card
// ("Imported <n>"), each with its game file.
bool writeRuntimeLogs(int games) {
  makeFolders(std::string(kLogFolder) + "/Gambatte");
  makeFolders(GAMES_ROOT "/Game Boy (GB)");
  bool ok = true;
  for (int game = 0; game < games; ++game) {
    const std::string log = "{\n  \"version\": \"1.0\",\n  \"runtime\": \"" + std::to_string(game % 9 + 1) +
                            ":02:03\",\n  \"last_played\": \"2023-0" + std::to_string(game % 9 + 1) +
                            "-15 20:30:00\"\n}\n";
    ok = writeFileInPlace(runtimeLogPath(game), log) && ok;
    ok = writeFileInPlace(gameFile("Game Boy (GB)/Imported " + std::to_string(game) + ".gb"), "rom") && ok;
  }
  syncFolder(std::string(kLogFolder) + "/Gambatte");
  syncFolder(GAMES_ROOT "/Game Boy (GB)");
  return ok;
}

bool makeGameFiles() {
  makeFolders(GAMES_ROOT "/Game Boy (GB)");
  bool ok = true;
  for (const char* name : {"Game 0.gb", "Game 1.gb", "Renamed.gb"}) {
    ok = writeFileInPlace(gameFile(std::string("Game Boy (GB)/") + name), "rom") && ok;
  }
  syncFolder(GAMES_ROOT "/Game Boy (GB)");
  return ok;
}

// This card's own history: two games played here.
bool playTwoGames() {
  bool ok = true;
  for (const char* game : {"Game Boy (GB)/Game 0.gb", "Game Boy (GB)/Game 1.gb"}) {
    ok = runPlayactivity({"start", gameFile(game)}) == 0 && ok;
    ok = runPlayactivity({"stop", gameFile(game)}) == 0 && ok;
  }
  return ok;
}

struct CarryCall {
  std::string op;
  std::vector<std::string> args;
};

// What a run carries: the card made ready (other cards' databases, runtime
// logs, this card's history), the files that no command may change, and the
// commands.
struct CarryScript {
  bool (*prepare)();
  std::vector<std::string> unchanged;
  std::vector<CarryCall> calls;
};

bool prepareCarry() {
  return makeGameFiles() && writeOtherDatabase(otherDatabase('a'), otherCardRows(6, 20, 1600000000L) + divergedRows('a')) &&
         writeOtherDatabase(otherDatabase('b'), otherCardRows(6, 20, 1600000000L) + divergedRows('b')) &&
         writeRuntimeLogs(3) && playTwoGames();
}

// Two merges of the other card's copies, a move, an import, a merge again.
CarryScript carryScript() {
  return {prepareCarry,
          {otherDatabase('a'), otherDatabase('b'), runtimeLogPath(0)},
          {
              {"merge", {"merge", otherDatabase('a')}},
              {"merge", {"merge", otherDatabase('b')}},
              {"move", {"move", gameFile("Game Boy (GB)/Game 1.gb"), gameFile("Game Boy (GB)/Renamed.gb")}},
              {"import", {"import", "retroarch", kLogFolder}},
              {"merge", {"merge", otherDatabase('a')}},
          }};
}

// A large history: 100 games of 60 sessions each on this card (its index
// spans many pages), then another card's 10 newer sessions of each game,
// which land on every one of those pages: one transaction touches far more
// pages than the persistent journal holds. Then 80 runtime logs.
constexpr int kBigGames = 100;
constexpr int kBigLogs = 80;

bool prepareBigMerge() {
  return makeGameFiles() && writeOtherDatabase(otherDatabase('h'), otherCardRows(kBigGames, 60, 1500000000L)) &&
         writeOtherDatabase(otherDatabase('n'), otherCardRows(kBigGames, 10, 1650000000L)) &&
         writeRuntimeLogs(kBigLogs) && playTwoGames() && runPlayactivity({"merge", otherDatabase('h')}) == 0;
}

CarryScript bigMergeScript() {
  return {prepareBigMerge,
          {otherDatabase('h'), otherDatabase('n'), runtimeLogPath(0), runtimeLogPath(kBigLogs - 1)},
          {
              {"merge", {"merge", otherDatabase('n')}},
              {"import", {"import", "retroarch", kLogFolder}},
          }};
}

// The card a player already has ("oldcard", and "oldcard-hot" with the hot
// journal of an earlier firmware's writer killed in a change): a history
// that the earlier firmware wrote with the plain statements, no free pages
// and no kept journal, 25 sessions left open by its boots and a game played
// 600 times. This firmware's first start gives the file its room in one
// replacement (after rolling the hot journal back), the boot line's
// stop-all closes more open sessions than one journal holds and a move
// takes more sessions than that: each runs whole on a copy.
constexpr char kOldCardMoved[] = "Moved/Favourite (Rev 1).gba";

// The earlier firmware's writes reach the card before the first cut.
void syncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string gOldCardFavourite;

bool prepareOldCard() {
  testing_support::OldCardShape shape;
  shape.games = 200;
  shape.sessions = 4000;
  shape.openSessions = 25;
  shape.favouriteSessions = 600;
  gOldCardFavourite = testing_support::makeOldCard(kDatabasePath, shape).favouritePath;
  makeFolders(GAMES_ROOT "/Moved");
  makeFolders(GAMES_ROOT "/Game Boy (GB)");
  const bool ok = writeFileInPlace(gameFile(kOldCardMoved), "rom") &&
                  writeFileInPlace(gameFile("Game Boy (GB)/Game 0.gb"), "rom");
  syncFolder(GAMES_ROOT "/Moved");
  syncFolder(GAMES_ROOT "/Game Boy (GB)");
  syncFile(kDatabasePath);
  syncFolder(SHARED_USERDATA_DIR);
  return ok;
}

CarryScript oldCardScript() {
  return {prepareOldCard,
          {},
          {
              {"start", {"start", gameFile("Game Boy (GB)/Game 0.gb")}},
              {"stop-all", {"stop-all"}},
              {"move", {"move", gameFile(gOldCardFavourite), gameFile(kOldCardMoved)}},
          }};
}

// Sessions put right: this card's own history (rows 1 and 2), and four long
// sessions (rows 3 to 6) written on the library's own connection.
bool prepareEdits() {
  if (!makeGameFiles() || !playTwoGames()) return false;
  sqlite3* db = play_activity_db_open();
  if (db == nullptr) return false;
  std::string sql = "BEGIN;";
  for (int session = 0; session < 4; ++session) {
    const long start = 1700000000L + session * 86400L;
    sql += "INSERT INTO play_activity VALUES(" + std::to_string(1 + session % 2) + ", 18000, " +
           std::to_string(start) + ", " + std::to_string(start + 18000) + ");";
  }
  sql += "COMMIT;";
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  play_activity_db_close(db);
  return ok;
}

CarryScript editScript() {
  return {prepareEdits,
          {},
          {
              {"trim", {"trim", "3", "3600"}},
              {"forget", {"forget", "4"}},
              {"forget", {"forget", "1", "2", "5"}},
              {"trim", {"trim", "6", "1h"}},
          }};
}

// The prep step's fields of the files that must stay as they are:
// "unchanged<n>", "<digest> <path>" (a field's name holds no space).
std::map<std::string, std::string> unchangedFields(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> fields;
  for (size_t n = 0; n < paths.size(); ++n) {
    fields["unchanged" + std::to_string(n)] = digestOfFile(paths[n]) + " " + paths[n];
  }
  return fields;
}

int recordCarry(StepRecorder& recorder, const Options& options) {
  const std::string workload = options.get("workload");
  const bool oldCard = workload.rfind("oldcard", 0) == 0;
  CarryScript script = workload == "bigmerge" ? bigMergeScript()
                       : workload == "edit"   ? editScript()
                       : oldCard              ? oldCardScript()
                                              : carryScript();
  int step = recorder.begin("prep", "card", CARD_ROOT);
  makeFolders(SHARED_USERDATA_DIR);
  makeFolders(kOtherFolder);
  bool ok = script.prepare();
  syncFolder(kOtherFolder);
  std::map<std::string, std::string> fields = unchangedFields(script.unchanged);
  // What the card holds as committed: with a hot journal, the state it
  // rolls back to.
  fields["digest"] = digestOfDatabaseFile();
  if (oldCard) script = oldCardScript();  // the favourite is known now
  if (workload == "oldcard-hot") {
    testing_support::leaveHotJournal(kDatabasePath);
    syncFile(kDatabasePath);
    syncFile(kJournalPath);
    syncFolder(SHARED_USERDATA_DIR);
    ok = ok && fileExists(kJournalPath);
  }
  recorder.end(step, ok ? 0 : 1, fields);
  if (!ok) return 1;
  int failures = 0;
  for (const CarryCall& call : script.calls) {
    step = recorder.begin("call", call.op, call.args.back());
    const int status = runPlayactivity(call.args, call.op.c_str());
    recorder.end(step, status, {{"digest", digestOfDatabaseFile()}});
    failures += status != 0;
  }
  return failures == 0 ? 0 : 1;
}

// The other card's database that the run merged first: the next use merges
// it again.
std::string firstMergedDatabase(const Timeline& timeline) {
  for (const Step& step : timeline.steps) {
    if (step.role == "call" && step.op == "merge") return step.arg;
  }
  return "";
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

  for (const auto& [field, value] : prep.fields) {
    const std::string digest = value.substr(0, value.find(' ')), path = value.substr(value.find(' ') + 1);
    if (field.rfind("unchanged", 0) == 0 && digestOfFile(path) != digest) {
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

  // A run that merged merges again (the old card's merges nothing).
  const std::string merged = firstMergedDatabase(timeline);
  if (!merged.empty() && runPlayactivity({"merge", merged}) != 0) {
    addNextUseFailure(verdict, "merging again fails");
  }
  noteReadOnly(verdict, "the next merge");
  judgeNextStartAndStop(verdict);
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "carry", powercut::recordCarry, powercut::checkCarry);
}
