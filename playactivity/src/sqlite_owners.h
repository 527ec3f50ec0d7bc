// Scope-bound owners for what the library takes from SQLite and the heap, and
// the tuning that every connection of the library gets.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "play_activity.h"
#include "sqlite_support.h"

namespace playactivity {

using sqlite_support::HeapText;
using sqlite_support::kBusyTimeoutMs;
using sqlite_support::SqlText;
using sqlite_support::Statement;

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
