// Scope-bound owners for what the library takes from SQLite and the heap, and
// the tuning that every connection of the library gets.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include "play_activity.h"

namespace playactivity {

// How long a statement waits for another process's lock before it gives up.
// Several firmware programs use the database at once (a game starting while a
// statistics screen reads); without a wait the loser's statement fails at
// once and its session is lost.
constexpr int kBusyTimeoutMs = 5000;
// How often a waiting statement tries the lock again.
constexpr int kBusyPollMs = 2;

// Reads go through a memory map of the file instead of copies into the page
// cache. The statistics query visits every session in rom order, so sessions
// come from pages scattered over the whole table; through the default
// 2 MB cache every visit is a read() system call. The mapped pages belong to
// the kernel's file cache, which can drop them under memory pressure, so this
// costs no heap on a small handheld. 256 MiB covers several million sessions.
inline constexpr char kConnectionTuning[] = "PRAGMA mmap_size=268435456;";

struct ConnectionCloser {
  void operator()(sqlite3* db) const { play_activity_db_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A text made by sqlite3_mprintf.
struct SqliteTextFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using SqlText = std::unique_ptr<char, SqliteTextFree>;

// A text from malloc (removeExtension, replaceString2, strdup).
struct HeapFree {
  void operator()(char* text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, HeapFree>;

inline Connection openConnection() { return Connection(play_activity_db_open()); }

inline Statement prepare(sqlite3* db, const char* sql) {
  return Statement(play_activity_db_prepare(db, sql));
}

// Steps a statement once; false for no row, a failure or no statement.
inline bool stepRow(const Statement& stmt) {
  return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// The first column of the first row of `sql` as an int, or `fallback` when
// there is no row (or the statement cannot be prepared).
inline int queryInt(sqlite3* db, const char* sql, int fallback) {
  Statement stmt = prepare(db, sql);
  return stepRow(stmt) ? sqlite3_column_int(stmt.get(), 0) : fallback;
}

}  // namespace playactivity
