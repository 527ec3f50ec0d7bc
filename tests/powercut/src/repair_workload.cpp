// Repair workload: a game_logs.sqlite damaged on purpose (one page of an
// index overwritten and synced by the harness, while it makes the card
// ready), then `playactivity repair`, which copies every readable row into a
// new file that takes the database's name, keeping the damaged file beside
// it under a name of its own ("game_logs.sqlite.damaged" or the like).
// Where the command does not know "repair", the run records nothing and says
// so (PCSKIP), and run.sh leaves it out.
//
// Judged at each crash point:
//   durable:     after repair returned, the repaired database is at the name;
//   whole:       every kept copy of the damaged file is that file byte for
//                byte (or there is none; or, before repair returned, the
//                empty file that a cut in the first copy's rename leaves:
//                its new name made, its entry not yet filled in, no copy);
//   recoverable: at the name is either the damaged file, byte for byte (then
//                the next repair makes it whole), or a sound database with
//                its schema and every row the damaged file held; the next
//                start and stop of a game work;
//   writable:    neither the reads nor the next use makes the driver set the
//                card read-only.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kDatabaseName[] = "game_logs.sqlite";
constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
constexpr int kGames = 6;

std::string gamePath(int number) {
  return std::string(GAMES_ROOT) + "/Game Boy (GB)/Game " + std::to_string(number) + ".gb";
}

// The rows a repair must carry over, in an order of their own (a repair may
// number the sessions anew): the games, and the sessions by their values.
std::string rowsDigest(sqlite3* db) {
  std::vector<Row> games, sessions;
  if (!queryRows(db, "SELECT id, file_path FROM rom ORDER BY id;", games) ||
      !queryRows(db, "SELECT rom_id, play_time, created_at, updated_at FROM play_activity "
                     "ORDER BY rom_id, created_at, play_time, updated_at;", sessions)) {
    return "unreadable";
  }
  std::string all;
  for (const std::vector<Row>* rows : {&games, &sessions}) {
    for (const Row& row : *rows) {
      for (const std::string& field : row) all += field + "\x1f";
      all += "\n";
    }
    all += "\x1e";
  }
  return digestOf(all);
}

std::string rowsDigestOfFile(const std::string& path) {
  sqlite3* db = nullptr;
  std::string digest = "unopenable";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) digest = rowsDigest(db);
  sqlite3_close(db);
  return digest;
}

// Overwrites the first page of the sessions' index with a pattern and syncs
// it: integrity_check fails, every row stays readable.
bool damageIndexPage() {
  sqlite3* db = nullptr;
  std::vector<Row> rows;
  bool found = sqlite3_open_v2(kDatabasePath, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
               queryRows(db, "SELECT (SELECT rootpage FROM sqlite_master WHERE name = "
                             "'play_activity_rom_id_index'), (SELECT page_size FROM pragma_page_size);", rows) &&
               rows.size() == 1;
  sqlite3_close(db);
  if (!found) return false;
  const long page = std::stol(rows[0][0]), pageSize = std::stol(rows[0][1]);
  const std::string pattern(static_cast<size_t>(pageSize), '\xa5');
  const int fd = open(kDatabasePath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = pwrite(fd, pattern.data(), pattern.size(), (page - 1) * pageSize) == static_cast<ssize_t>(pattern.size());
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

// True when this build's command has no repair: it answers "unknown command".
bool repairIsUnknown() {
  const testing_support::ProcessResult result =
      runWithMergedOutput("/usr/bin/playactivity", {}, {"repair", "--dry-run"});
  return result.out.find("unknown command") != std::string::npos;
}

int recordRepair(StepRecorder& recorder, const Options&) {
  if (repairIsUnknown()) {
    printf("PCSKIP repair: this playactivity answers \"unknown command\" to repair; nothing recorded\n");
    return 0;
  }
  int step = recorder.begin("prep", "damaged database", kDatabasePath);
  makeFolders(SHARED_USERDATA_DIR);
  bool ok = true;
  for (int round = 0; round < 2; ++round) {
    for (int game = 0; game < kGames; ++game) {
      ok = runPlayactivity({"start", gamePath(game)}) == 0 && ok;
      ok = runPlayactivity({"stop", gamePath(game)}) == 0 && ok;
    }
  }
  const std::string rows = rowsDigestOfFile(kDatabasePath);
  ok = damageIndexPage() && ok;
  recorder.end(step, ok ? 0 : 1, {{"rows", rows}, {"damaged", digestOfFile(kDatabasePath)}});
  if (!ok) return 1;
  step = recorder.begin("call", "repair", kDatabasePath);
  const int status = runPlayactivity({"repair"}, "repair");
  recorder.end(step, status);
  return status;
}

// The copies of the damaged file that a repair keeps beside the database.
std::vector<std::string> keptCopies() {
  std::vector<std::string> copies;
  DIR* dir = opendir(SHARED_USERDATA_DIR);
  if (dir == nullptr) return copies;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name.rfind(kDatabaseName, 0) == 0 && name.find("damaged") != std::string::npos &&
        name.find("-journal") == std::string::npos) {
      copies.push_back(std::string(SHARED_USERDATA_DIR) + "/" + entry->d_name);
    }
  }
  closedir(dir);
  return copies;
}

// What is at the database's name: "" for a sound repaired database with
// every row, else what is wrong with it.
std::string repairedProblem(const std::string& rows) {
  sqlite3* db = nullptr;
  std::string problem;
  if (sqlite3_open_v2(kDatabasePath, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problem = "does not open";
  } else if (const std::string integrity = integrityOf(db); integrity != "ok") {
    problem = "integrity_check: " + integrity;
  } else if (!hasTables(db, {"rom", "play_activity", "rom_id_index", "play_activity_rom_id_index"})) {
    problem = "schema missing";
  } else if (rowsDigest(db) != rows) {
    problem = "holds other rows than the damaged file";
  }
  sqlite3_close(db);
  return problem;
}

Verdict checkRepair(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  const Step& prep = timeline.steps.front();
  const std::string damaged = prep.fields.at("damaged");
  bool returned = false;
  for (const Step& step : timeline.steps) returned = returned || (step.role == "call" && step.returnedBefore(context.crashPoint));
  verdict.detail = std::string("db ") + describeFile(kDatabasePath);

  verdict.directReaderWhole = 1;
  for (const std::string& copy : keptCopies()) {
    if (!returned && digestOfFile(copy) == digestOf("")) continue;
    if (digestOfFile(copy) != damaged) {
      verdict.directReaderWhole = 0;
      verdict.detail += "; the kept copy " + copy + " is not the damaged file";
    }
  }
  noteReadOnly(verdict, "the reads of the kept copies");

  const bool damagedAtName = digestOfFile(kDatabasePath) == damaged;
  if (damagedAtName && returned) {
    verdict.undoneAfterReturn = true;
    verdict.detail += "; the damaged file is at the name after repair returned";
  } else if (damagedAtName) {
    verdict.detail += "; the damaged file, before the repair";
    if (runPlayactivity({"repair"}, "repair again") != 0) addNextUseFailure(verdict, "the next repair fails");
    noteReadOnly(verdict, "the next repair");
  }
  const std::string problem = repairedProblem(prep.fields.at("rows"));
  addDatabaseProblem(verdict, problem, returned && !damagedAtName);
  noteReadOnly(verdict, "the open and reads of the repaired database");

  judgeNextStartAndStop(verdict);
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "repair", powercut::recordRepair, powercut::checkRepair);
}
