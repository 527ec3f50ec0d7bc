// The database file: where it lives, its schema, and the five operations
// through which everything else opens, prepares, runs and closes.
#include <sys/stat.h>

#include <cstdio>

#include "card_paths.h"
#include "play_activity.h"
#include "sqlite_owners.h"

namespace {

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
// Where a new database gets its schema before it takes its name.
constexpr char kNewDatabasePath[] = SHARED_USERDATA_DIR "/.game_logs.sqlite.tmp";

// Each schema text is one batch for sqlite3_exec. They are not formatted, so
// "%s" is strftime's Unix-seconds format.
constexpr char kRomSchema[] =
    "DROP TABLE IF EXISTS rom;"
    "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, "
    "image_path TEXT, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE UNIQUE INDEX rom_id_index ON rom(id);";
constexpr char kPlayActivitySchema[] =
    "DROP TABLE IF EXISTS play_activity;"
    "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, "
    "created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);";

// Settings of the connection itself, not of the file: they end with it.
void tuneConnection(sqlite3* db) {
  sqlite_support::waitForLocks(db);
  sqlite3_exec(db, playactivity::kConnectionTuning, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" {

sqlite3* play_activity_db_open(void) {
  // Only the last level is made; a missing card leaves the open below to fail
  // and report.
  mkdir(SHARED_USERDATA_DIR, 0777);

  // The schema is laid down only for a file that does not exist yet, and the
  // file appears under its name with the schema complete; an existing file
  // is used as it is, even when it is empty.
  if (!exists(kDatabasePath)) {
    static const char* const kSchema[] = {kRomSchema, kPlayActivitySchema};
    sqlite_support::createDatabaseFile(kDatabasePath, kNewDatabasePath, kSchema, 2);
  }

  // The file exists now, or could not be made: opening without creating
  // reports that instead of leaving an empty file without tables behind.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(kDatabasePath, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    puts(sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  tuneConnection(db);
  return db;
}

int play_activity_db_close(sqlite3* db) { return sqlite3_close(db); }

sqlite3_stmt* play_activity_db_prepare(sqlite3* db, const char* sql) {
  if (db == nullptr) {
    printf("DB is not open");
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    printf("%s: %s\n", sqlite3_errmsg(db), sql);
    return nullptr;
  }
  return stmt;
}

int play_activity_db_execute(const char* sql) {
  playactivity::Connection db = playactivity::openConnection();
  if (!db) return SQLITE_MISUSE;
  return sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
}

int play_activity_db_transaction(sqlite3* db, int (*operation)(sqlite3*)) {
  return operation(db);
}

}  // extern "C"
