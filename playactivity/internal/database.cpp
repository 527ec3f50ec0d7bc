#include "database.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "card_paths.h"
#include "database_file.h"
#include "lock_wait.h"
#include "reserve_vfs.h"
#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

// Room for the sessions' clock records, an additive table that the first
// start makes: one page, made and freed with the new file, so that this
// start reuses it from the free list rather than growing the file. On FAT32 a
// cut in the flush window of a transaction that grows the file can leave its
// entry longer than its cluster chain, and the next read past the chain sets
// the card read-only. The schema itself stays the two tables.
constexpr char kRoomForTheClock[] =
    "CREATE TABLE room_for_the_session_clock(x);DROP TABLE room_for_the_session_clock;";
constexpr const char* kSchema[] = {kRomSchema, kPlayActivitySchema, kRoomForTheClock};

// The shared folder, when this library is the first to need it, is made as
// this library's callers have always found it: open to every program of the
// firmware (0777, less the umask). The battery-log library makes it 0755
// for its own callers; whichever library runs first on a card decides.
constexpr mode_t kSharedFolderMode = 0777;

// Free pages for months of ordinary play (docs/design/reserve.md has the
// figures): 256 pages of 4 KiB hold some 10,000 sessions with their clock
// records. A call opens its
// own connection and touches a few pages, so the reserve is renewed at an
// open that finds less than a quarter of it.
constexpr fw::Reserve kReserve = fw::configuredReserve(PLAY_DATABASE_RESERVE_PAGES, {256, 64});

constexpr fw::DatabaseFile kDatabaseFile = fw::databaseFile(
    SHARED_USERDATA_DIR, kSharedFolderMode,
    {GAME_DATABASE_FILE, GAME_DATABASE_TEMPORARY_FILE, GAME_DATABASE_LOCK_FILE}, kSchema, kReserve);

// The statistics query visits every session in rom order, so its pages come
// from all over the table; with SQLite's default 2 MB cache it reads many of
// them from the card again and again. 64 MiB (a negative size is KiB) holds
// the tables of a few million sessions, and it is the heap of one short-lived
// connection, given back when the list is made.
constexpr char kStatisticsCache[] = "PRAGMA cache_size=-65536;";

constexpr char kTableExists[] = "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1;";

}  // namespace

sqlite3* openDatabase(const FailureReport& report, fw::Growth growth) {
  return fw::openDatabase(kDatabaseFile, report.cannotOpen, growth);
}

fw::Replacement replaceDatabase(sqlite3* live, const fw::CopyFill& fill) {
  return fw::replaceDatabase(live, kDatabaseFile, &fill);
}

bool addDatabaseReserve(sqlite3* db) { return fw::addReserve(db, kReserve.pages); }

sqlite3* openStatisticsDatabase(const FailureReport& report) {
  sqlite3* db = openDatabase(report);
  fw::execute(db, kStatisticsCache);
  return db;
}

sqlite3* openInMemory() {
  sqlite3* opened = nullptr;
  sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
  return opened;
}

Statement prepare(Database db, const char* sql) {
  if (db.handle == nullptr) {
    if (db.report->notOpen != nullptr) db.report->notOpen();
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.handle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    if (db.report->notPrepared != nullptr) db.report->notPrepared(db.handle, sql);
    return nullptr;
  }
  return Statement(stmt);
}

bool isDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool stepRow(const Statement& stmt) { return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW; }

int step(Database db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (isDamage(rc) && db.report->damaged != nullptr) db.report->damaged(db.handle, sqlite3_sql(stmt));
  return rc;
}

bool stepRow(Database db, const Statement& stmt) { return stmt && step(db, stmt.get()) == SQLITE_ROW; }

int execute(Database db, const char* sql) {
  const int rc = fw::execute(db.handle, sql);
  if (isDamage(rc) && db.report->damaged != nullptr) db.report->damaged(db.handle, sql);
  return rc;
}

long long queryNumber(Database db, const char* sql, long long fallback) {
  Statement stmt = prepare(db, sql);
  return stepRow(db, stmt) ? sqlite3_column_int64(stmt.get(), 0) : fallback;
}

// SQLite's int of a larger number is its low 32 bits, as this cast gives.
int queryInt(Database db, const char* sql, int fallback) {
  return static_cast<int>(queryNumber(db, sql, fallback));
}

namespace {

// Runs the statements of `sql` in order, each committing by itself unless
// the text begins a transaction, stopping at the first that fails, as
// sqlite3_exec does; `failed` is where that statement begins.
int executeEach(sqlite3* db, const char* sql, const char*& failed) {
  const char* next = sql;
  while (*next != '\0') {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, next, -1, &stmt, &tail);
    if (rc == SQLITE_OK && stmt != nullptr) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      sqlite3_finalize(stmt);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
      failed = next;
      return rc;
    }
    next = tail;
  }
  return SQLITE_OK;
}

bool executeOnCopy(sqlite3* copy, void* context) {
  auto* step = static_cast<detail::WholeStep<const char*>*>(context);
  step->result = fw::execute(copy, *step->work);
  return step->result == SQLITE_OK;
}

}  // namespace

int executeOnOwnConnection(const char* sql, const FailureReport& report) {
  Connection db(openDatabase(report));
  // A null handle gives SQLite's misuse code, as exec itself would.
  if (!db || sql == nullptr) return execute({db.get(), &report}, sql);
  const char* failed = sql;
  int rc = executeEach(db.get(), sql, failed);
  if (isDamage(rc) && report.damaged != nullptr) report.damaged(db.get(), sql);
  // A statement too big for the journal, run by itself, was rolled back
  // whole: it and the ones after it run on a replacement copy, where nothing
  // bounds them. Inside the caller's own transaction nothing can be run
  // again.
  if ((rc & 0xff) != SQLITE_FULL || !sqlite3_get_autocommit(db.get())) return rc;
  detail::WholeStep<const char*> step = {&failed, &report, SQLITE_OK};
  return detail::runOnReplacement(db.get(), {executeOnCopy, &step}, step.result);
}

namespace detail {

int runOnReplacement(sqlite3* live, const fw::CopyFill& fill, const int& workResult) {
  switch (replaceDatabase(live, fill)) {
    case fw::Replacement::Replaced:
      return SQLITE_OK;
    case fw::Replacement::FillFailed:
      return workResult != SQLITE_OK ? workResult : SQLITE_ERROR;
    case fw::Replacement::Failed:
      break;
  }
  return SQLITE_FULL;
}

}  // namespace detail

bool hasTable(sqlite3* db, const char* name) {
  const Statement stmt = prepare(quietly(db), kTableExists);
  return stmt && sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC) == SQLITE_OK && stepRow(stmt);
}

const char* writeFailureReason(int rc) {
  struct statvfs card {};
  const bool known = statvfs(SHARED_USERDATA_DIR, &card) == 0;
  if (known && (card.f_flag & ST_RDONLY) != 0) return std::strerror(EROFS);
  // writeInOneStep gives SQLITE_FULL only when not even a copy found room.
  if ((rc & 0xff) == SQLITE_FULL || (rc == SQLITE_OK && known && card.f_bavail == 0)) return std::strerror(ENOSPC);
  return rc == SQLITE_OK ? "the database did not take the change" : sqlite3_errstr(rc);
}

bool databaseIsMissing() {
  if (access(GAME_DATABASE_FILE, F_OK) != 0) return errno == ENOENT;
  return fw::isInterruptedCreation(GAME_DATABASE_FILE, GAME_DATABASE_LOCK_FILE);
}

Problem openProblemOf(sqlite3* db) {
  Problem problem;
  // SQLite leaves no handle when it runs out of memory.
  problem.code = db != nullptr ? sqlite3_errcode(db) : SQLITE_NOMEM;
  problem.systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
  describeProblem(problem, "cannot open %s: %s", GAME_DATABASE_FILE,
                  problem.systemError != 0 ? std::strerror(problem.systemError) : sqlite3_errstr(problem.code));
  return problem;
}

Problem openProblem() {
  // Without SQLITE_OPEN_CREATE: a file that the library could not make is
  // told as missing, and none is made here.
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(GAME_DATABASE_FILE, &opened, SQLITE_OPEN_READWRITE, nullptr);
  const Connection db(opened);
  return rc == SQLITE_OK ? Problem{} : openProblemOf(db.get());
}

Problem whyTheLibraryCannotOpen() {
  Problem problem = openProblem();
  if (!problem.happened()) describeProblem(problem, "cannot open %s: the library cannot open it", GAME_DATABASE_FILE);
  return problem;
}

namespace {

int openReadOnly(Connection& db) {
  sqlite3* opened = nullptr;
  // Through the reserve layer, which keeps a reader off a file that another
  // program has replaced meanwhile.
  const int rc = sqlite3_open_v2(GAME_DATABASE_FILE, &opened, SQLITE_OPEN_READONLY, fw::reserveVfsName());
  db.reset(opened);
  // Another program may be writing: wait for its lock as the library does.
  if (rc == SQLITE_OK) fw::waitForLocks(db.get());
  return rc;
}

// A write cut short (a power cut, a kill) leaves its journal hot, and a
// read-only connection cannot roll it back: every read would fail with
// "attempt to write a readonly database" until the next start. The
// library's own open rolls it back as that start would; true when it did.
bool rolledBackHotJournal(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
  if (sqlite3_extended_errcode(db) != SQLITE_READONLY_ROLLBACK) return false;
  const Connection writer(openDatabase(kQuiet, fw::Growth::LeftToTheCaller));
  return static_cast<bool>(writer);
}

}  // namespace

Opening openForReading(Connection& db, Problem& problem) {
  if (databaseIsMissing()) return Opening::Missing;
  int rc = openReadOnly(db);
  if (rc == SQLITE_OK && rolledBackHotJournal(db.get())) rc = openReadOnly(db);
  if (rc != SQLITE_OK) {
    problem = openProblemOf(db.get());
    return Opening::Failed;
  }
  return Opening::Opened;
}

}  // namespace playactivity
