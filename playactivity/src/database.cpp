// The database file: where it lives, its schema, and the five operations
// through which everything else opens, prepares, runs and closes.
#include <cstdio>

#include "card_paths.h"
#include "core.h"
#include "database_file.h"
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

constexpr fw::DatabaseFile kDatabaseFile = fw::databaseFile(
    SHARED_USERDATA_DIR, kSharedFolderMode,
    {GAME_DATABASE_FILE, GAME_DATABASE_TEMPORARY_FILE, GAME_DATABASE_LOCK_FILE}, kSchema);

// The statistics query visits every session in rom order, so its pages come
// from all over the table; with SQLite's default 2 MB cache it reads many of
// them from the card again and again. 64 MiB (a negative size is KiB) holds
// the tables of a few million sessions, and it is the heap of one short-lived
// connection, given back when the list is made.
constexpr char kStatisticsCache[] = "PRAGMA cache_size=-65536;";

}  // namespace

sqlite3* openDatabase() { return fw::openDatabase(kDatabaseFile); }

sqlite3* openStatisticsDatabase() {
  sqlite3* db = openDatabase();
  fw::execute(db, kStatisticsCache);
  return db;
}

Statement prepare(sqlite3* db, const char* sql) {
  if (db == nullptr) {
    printf("DB is not open");
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    printf("%s: %s\n", sqlite3_errmsg(db), sql);
    return nullptr;
  }
  return Statement(stmt);
}

bool stepRow(const Statement& stmt) { return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW; }

int queryInt(sqlite3* db, const char* sql, int fallback) {
  Statement stmt = prepare(db, sql);
  return stepRow(stmt) ? sqlite3_column_int(stmt.get(), 0) : fallback;
}

int executeOnOwnConnection(const char* sql) {
  Connection db(openDatabase());
  // A null handle gives SQLite's misuse code, as exec itself would.
  return fw::execute(db.get(), sql);
}

}  // namespace playactivity

extern "C" {

sqlite3* play_activity_db_open(void) { return playactivity::openDatabase(); }

int play_activity_db_close(sqlite3* db) { return sqlite3_close(db); }

sqlite3_stmt* play_activity_db_prepare(sqlite3* db, const char* sql) {
  return playactivity::prepare(db, sql).release();
}

int play_activity_db_execute(const char* sql) { return playactivity::executeOnOwnConnection(sql); }

int play_activity_db_transaction(sqlite3* db, int (*operation)(sqlite3*)) {
  return operation(db);
}

}  // extern "C"
