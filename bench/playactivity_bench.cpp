// Benchmarks of the play-activity library on a database of 10,000 games and
// 1,000,000 sessions that the benchmark generates in its scratch card root:
//
// - play_activity_find_all against the statistics query stepped once through
//   the SQLite C API on a default connection (goal: ratio at most 0.5);
// - play_activity_start + play_activity_stop against the same SQL run directly
//   on the same number of default connections (goal: ratio at most 1.1).
//
// Before timing, the list that find_all returns is compared with the rows of
// the plain query; a difference ends the run with status 1.
#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "card_paths.h"
#include "play_activity.h"
#include "schema.h"
#include "session_clock.h"
#include "statistics_query.h"

namespace {

constexpr int kGames = 10000;
constexpr int kSessions = 1000000;
constexpr int kOpenSessions = 3;  // still running when the statistics are read
const std::string kDatabaseFile = GAME_DATABASE_FILE;

using playactivity::kStatisticsQuery;

[[noreturn]] void fail(const std::string& what) {
  fprintf(stderr, "playactivity_bench: %s\n", what.c_str());
  exit(1);
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    fail(std::string(sql) + ": " + (error ? error : "?"));
  }
}

std::string relativeGamePath(int id) {
  return "System " + std::to_string(id % 40) + " (S" + std::to_string(id % 40) + ")/Game " +
         std::to_string(id) + ".gb";
}

// The games are played unevenly: a few favourites get most sessions, a long
// tail gets a handful. A game's rank by popularity is unrelated to its id, and
// every session picks its game at random, so each game's sessions lie
// scattered through a table that grows in time order.
void generateDatabase() {
  std::error_code ignored;
  std::filesystem::create_directories(CARD_ROOT "/.userdata", ignored);
  unlink(kDatabaseFile.c_str());
  unlink((kDatabaseFile + "-journal").c_str());
  // The library lays down the schema; the rows go in through a plain
  // connection, which is not held inside the file's reserve.
  sqlite3* made = play_activity_db_open();
  if (made == nullptr) fail("cannot create " + kDatabaseFile);
  play_activity_db_close(made);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(kDatabaseFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    fail("cannot open " + kDatabaseFile);
  }
  exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN;");

  sqlite3_stmt* rom = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO rom(id, type, name, file_path, image_path, created_at) "
                         "VALUES(?, '', ?, ?, '', ?)", -1, &rom, nullptr);
  const long start = 1672531200;  // 2023-01-01
  for (int id = 1; id <= kGames; ++id) {
    const std::string name = "Game " + std::to_string(id);
    const std::string path = relativeGamePath(id);
    sqlite3_bind_int(rom, 1, id);
    sqlite3_bind_text(rom, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(rom, 3, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(rom, 4, start + id);
    if (sqlite3_step(rom) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    sqlite3_reset(rom);
  }
  sqlite3_finalize(rom);

  std::mt19937_64 random(20240501);
  std::vector<int> byPopularity(kGames);
  std::iota(byPopularity.begin(), byPopularity.end(), 1);
  std::shuffle(byPopularity.begin(), byPopularity.end(), random);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> length(30, 5400);
  std::uniform_int_distribution<int> pause(60, 7200);

  sqlite3_stmt* session = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) "
                         "VALUES(?, ?, ?, ?)", -1, &session, nullptr);
  long now = start + kGames;
  for (int i = 0; i < kSessions; ++i) {
    const int rank = std::min(kGames - 1, static_cast<int>(kGames * std::pow(unit(random), 2.5)));
    const int playTime = length(random);
    now += pause(random);
    sqlite3_bind_int(session, 1, byPopularity[rank]);
    if (i < kSessions - kOpenSessions) {
      sqlite3_bind_int(session, 2, playTime);
      sqlite3_bind_int64(session, 4, now + playTime);
    } else {
      sqlite3_bind_null(session, 2);
      sqlite3_bind_null(session, 4);
    }
    sqlite3_bind_int64(session, 3, now);
    if (sqlite3_step(session) != SQLITE_DONE) fail(sqlite3_errmsg(db));
    sqlite3_reset(session);
    now += playTime;
  }
  sqlite3_finalize(session);
  exec(db, "COMMIT;");
  sqlite3_close(db);
  // The library's next open finds no free pages and gives the file its
  // reserve (a replacement): here, before anything is measured.
  sqlite3* grown = play_activity_db_open();
  if (grown == nullptr) fail("cannot open " + kDatabaseFile);
  play_activity_db_close(grown);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "<null>";
}

std::string orNull(const char* text) { return text ? text : "<null>"; }

// find_all must return the same list as the plain query, in the same order.
void checkSameList() {
  sqlite3* db = nullptr;
  if (sqlite3_open(kDatabaseFile.c_str(), &db) != SQLITE_OK) fail("cannot open the database");
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kStatisticsQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    fail(sqlite3_errmsg(db));
  }
  std::vector<std::string> expected;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int column : {0, 1, 2, 3, 4, 5, 6, 7, 8}) row += columnText(stmt, column) + "|";
    expected.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  PlayActivityList* list = play_activity_find_all();
  std::vector<std::string> actual;
  for (int i = 0; i < list->count; ++i) {
    const PlayActivity* e = list->entries[i];
    actual.push_back(std::to_string(e->rom->id) + "|" + e->rom->type + "|" + e->rom->name + "|" +
                     orNull(e->rom->file_path) + "|" + std::to_string(e->play_count_total) + "|" +
                     std::to_string(e->play_time_total) + "|" +
                     std::to_string(e->play_time_average) + "|" + orNull(e->first_played_at) +
                     "|" + orNull(e->last_played_at) + "|");
  }
  free_play_activities(list);
  if (actual != expected) fail("find_all differs from the plain statistics query");
  printf("find_all and the plain query agree on %zu games\n", expected.size());
}

// ---- Statistics ---------------------------------------------------------------

void BM_PlainStatisticsQuery(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(kDatabaseFile.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kStatisticsQuery, -1, &stmt, nullptr);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    benchmark::DoNotOptimize(rows);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_PlainStatisticsQuery)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FindAll(benchmark::State& state) {
  for (auto _ : state) {
    PlayActivityList* list = play_activity_find_all();
    benchmark::DoNotOptimize(list->count);
    free_play_activities(list);
  }
}
BENCHMARK(BM_FindAll)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- Start and stop -------------------------------------------------------------

// A registered game in the middle of the table, with its file on the card as
// a game's would be, so that its relative path is resolved on the card.
const std::string kBenchGame = GAMES_ROOT "/" + relativeGamePath(kGames / 2);

void placeBenchGame() {
  std::filesystem::create_directories(std::filesystem::path(kBenchGame).parent_path());
  if (FILE* game = fopen(kBenchGame.c_str(), "w")) fclose(game);
}

void BM_StartStop(benchmark::State& state) {
  for (auto _ : state) {
    play_activity_start(kBenchGame.c_str());
    play_activity_stop(kBenchGame.c_str());
  }
}
BENCHMARK(BM_StartStop)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The statements of one start and one stop, each on a fresh default connection
// as the library does: find the game, open a session (with its clock record),
// find it again, close it.
int directFindGame(const std::string& relPath) {
  sqlite3* db = nullptr;
  sqlite3_open(kDatabaseFile.c_str(), &db);
  char* sql = sqlite3_mprintf("SELECT id FROM rom WHERE file_path=%Q LIMIT 1;", relPath.c_str());
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  const int id = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  sqlite3_close(db);
  return id;
}

// One write transaction of formatted statements, as the library runs its
// start and its stop (session_clock.h), on a fresh default connection.
template <typename... Statements>
void directTransaction(Statements... statements) {
  sqlite3* db = nullptr;
  sqlite3_open(kDatabaseFile.c_str(), &db);
  sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  for (char* sql : {statements...}) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
  }
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_StartStopDirectSql(benchmark::State& state) {
  using namespace playactivity;
  const std::string relPath = relativeGamePath(kGames / 2);
  const ClockReading clock = readSessionClock();
  const char* boot = clock.bootId;
  for (auto _ : state) {
    // Start: the session, its clock record, and the game's sessions of
    // earlier boots closed.
    int id = directFindGame(relPath);
    char* earlierBoots = sqlite3_mprintf(kEarlierBootSessionsOfGame, id, boot);
    directTransaction(sqlite3_mprintf(kOpenClockedSession, id, boot, clockNanoseconds(CLOCK_MONOTONIC)),
                      sqlite3_mprintf(kMarkInterrupted, boot, earlierBoots),
                      sqlite3_mprintf(kCloseClockedSessions, boot, clockNanoseconds(CLOCK_MONOTONIC),
                                      earlierBoots));
    sqlite3_free(earlierBoots);
    // Stop: by the session clock, then the wall-clock rule for sessions
    // without a record, then the spent records dropped.
    id = directFindGame(relPath);
    char* game = sqlite3_mprintf(kSessionsOfGame, id);
    directTransaction(sqlite3_mprintf("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = %Q;",
                                      kClockTable),
                      sqlite3_mprintf(kMarkInterrupted, boot, game),
                      sqlite3_mprintf(kCloseClockedSessions, boot, clockNanoseconds(CLOCK_MONOTONIC), game),
                      sqlite3_mprintf("UPDATE play_activity SET play_time = (strftime('%%s', 'now')) - "
                                      "created_at, updated_at = (strftime('%%s', 'now')) WHERE rom_id = %d "
                                      "AND play_time IS NULL;",
                                      id),
                      sqlite3_mprintf("%s", kDropSpentRecords));
    sqlite3_free(game);
  }
}
BENCHMARK(BM_StartStopDirectSql)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// The statements a start and a stop are specified with, and nothing else,
// run as specified: the game looked up on a connection of its own, the
// session opened (or closed) by one statement on another, each committing
// by itself.
void directStatement(char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(kDatabaseFile.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
  sqlite3_close(db);
}

void BM_StartStopSpecifiedSql(benchmark::State& state) {
  const std::string relPath = relativeGamePath(kGames / 2);
  for (auto _ : state) {
    directStatement(sqlite3_mprintf("INSERT INTO play_activity(rom_id) VALUES(%d);", directFindGame(relPath)));
    directStatement(sqlite3_mprintf("UPDATE play_activity SET play_time = (strftime('%%s', 'now')) - created_at, "
                                    "updated_at = (strftime('%%s', 'now')) WHERE rom_id = %d AND play_time IS NULL;",
                                    directFindGame(relPath)));
  }
}
BENCHMARK(BM_StartStopSpecifiedSql)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// Prints the console table as usual, then the ratios against their goals.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      cpuSeconds_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("find_all / plain statistics query", "BM_FindAll", "BM_PlainStatisticsQuery", 0.5);
    ratio("start+stop / same SQL directly", "BM_StartStop", "BM_StartStopDirectSql", 1.1);
    ratio("start+stop / specified SQL alone", "BM_StartStop", "BM_StartStopSpecifiedSql", 1.1);
  }

 private:
  void ratio(const char* label, const char* measured, const char* baseline, double goal) {
    if (!seconds_.count(measured) || !seconds_.count(baseline)) return;
    const double value = seconds_[measured] / seconds_[baseline];
    // CPU time too: on a shared machine the wall clock also counts others' work.
    const double cpu = cpuSeconds_[measured] / cpuSeconds_[baseline];
    printf("%-36s %.3f (goal <= %.1f: %s); CPU time %.3f\n", label, value, goal,
           value <= goal ? "met" : "MISSED", cpu);
  }
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpuSeconds_;
};

}  // namespace

// `--once start|stop` runs one start or one stop of the bench game on the
// database that a full run left, for the script to trace.
int runOnce(const std::string& what) {
  if (what == "start") {
    play_activity_start(kBenchGame.c_str());
  } else if (what == "stop") {
    play_activity_stop(kBenchGame.c_str());
  } else {
    fail("--once takes start or stop");
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return runOnce(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printf("Generating %d games and %d sessions in %s\n", kGames, kSessions, kDatabaseFile.c_str());
  generateDatabase();
  placeBenchGame();
  checkSameList();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
