// The database file of the play history: its connections, its statements,
// and whom their failures are told to. The core prints nothing: whoever runs
// it hands it a FailureReport, which the library's exported functions fill
// with the lines the library has always printed, and the program with its
// own (or none).
#pragma once

#include <sqlite3.h>

#include "sqlite_owners.h"

namespace playactivity {

using fw::Connection;
using fw::SqlText;
using fw::Statement;

// What goes wrong with the database on the way, told as it happens, so that
// the lines keep their order among the others the caller prints. A member
// may be null: that failure is then not told.
struct FailureReport {
  // game_logs.sqlite could not be opened; SQLite's message.
  void (*cannotOpen)(const char* message);
  // A statement was asked of a connection that is not open.
  void (*notOpen)();
  // SQLite could not prepare `sql` on `db`.
  void (*notPrepared)(sqlite3* db, const char* sql);
};

// Tells nothing.
inline constexpr FailureReport kQuiet = {nullptr, nullptr, nullptr};

// A connection (null when it could not be opened) and whom its failures
// are told to.
struct Database {
  sqlite3* handle;
  const FailureReport* report;
};

// A connection to game_logs.sqlite (created with its schema when missing,
// with the library's lock wait and journal), or null after telling why.
sqlite3* openDatabase(const FailureReport& report);
// The same with a page cache large enough for the statistics query.
sqlite3* openStatisticsDatabase(const FailureReport& report);
// Prepares the first statement of `sql`; null after telling that there is
// no connection or that SQLite refused it.
Statement prepare(Database db, const char* sql);
// Steps a statement once; false for no row, a failure or no statement.
bool stepRow(const Statement& stmt);
// The first column of the first row of `sql` as an int, or `fallback` when
// there is no row (or the statement cannot be prepared).
int queryInt(Database db, const char* sql, int fallback);
// Runs `sql` on a connection of its own; SQLite's result code (misuse when
// the database cannot be opened).
int executeOnOwnConnection(const char* sql, const FailureReport& report);

// True when `db` has a table named `name`; false when it has none or cannot
// be read (quietly: a database that cannot be read has no tables).
bool hasTable(sqlite3* db, const char* name);

// Why game_logs.sqlite cannot be opened for reading and writing, asked of
// SQLite again (never creating the file): `unopenable` is false when it
// opens, else `systemError` (errno, 0 when unknown) and `code` (SQLite's
// result code) tell why.
struct OpenProblem {
  bool unopenable = false;
  int systemError = 0;
  int code = SQLITE_OK;
};
OpenProblem openProblem();
// What a failed open left on `db` (null: SQLite ran out of memory).
OpenProblem openProblemOf(sqlite3* db);

// Opens game_logs.sqlite read-only into `db`, never creating it, and sets it
// to wait for other programs' locks as the library's connections do.
// Missing: there is no database file. Failed: `problem` tells why.
enum class Opening { Opened, Missing, Failed };
Opening openForReading(Connection& db, OpenProblem& problem);

}  // namespace playactivity
