// The database file of the play history: its connections, its statements,
// and whom their failures are told to. The core prints nothing: whoever runs
// it hands it a FailureReport, which the library's exported functions fill
// with the lines the library has always printed, and the program with its
// own (or none).
#pragma once

#include <sqlite3.h>

#include "database_replacement.h"
#include "problem.h"
#include "sqlite_calls.h"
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
  // Running `sql` on `db` found the file damaged, or no database at all
  // (isDamage); SQLite's message is on `db`. A failed preparation is told
  // by notPrepared, whatever its cause.
  void (*damaged)(sqlite3* db, const char* sql);
};

// Tells nothing.
inline constexpr FailureReport kQuiet = {nullptr, nullptr, nullptr, nullptr};

// True for SQLite's result codes of a damaged file or of a file that is no
// database at all (a bad card overwrites pages; a file of another kind).
bool isDamage(int rc);

// A connection (null when it could not be opened) and whom its failures
// are told to.
struct Database {
  sqlite3* handle;
  const FailureReport* report;
};

// `db` for a caller that says itself what failed.
inline Database quietly(sqlite3* db) { return Database{db, &kQuiet}; }

// A connection to game_logs.sqlite (created with its schema when missing,
// with the library's lock wait and journal), or null after telling why.
sqlite3* openDatabase(const FailureReport& report, fw::Growth growth = fw::Growth::AtOpen);
// Replaces game_logs.sqlite by a whole copy that `fill` may change, with a
// fresh reserve (database_replacement.h); `live` is a connection from
// openDatabase, outside any transaction.
fw::Replacement replaceDatabase(sqlite3* live, const fw::CopyFill& fill);
// Gives a game_logs.sqlite being built under a temporary name (a repair's)
// the reserve of free pages that a new one is made with; false when the
// card is full or SQLite fails.
bool addDatabaseReserve(sqlite3* db);
// The same with a page cache large enough for the statistics query.
sqlite3* openStatisticsDatabase(const FailureReport& report);
// A new, empty database in memory (a carry's lists, the JSON functions);
// null when memory runs out.
sqlite3* openInMemory();
// Prepares the first statement of `sql`; null after telling that there is
// no connection or that SQLite refused it.
Statement prepare(Database db, const char* sql);
// Steps a statement once; false for no row, a failure or no statement.
bool stepRow(const Statement& stmt);
// The same, telling `db`'s report when the step found the file damaged.
bool stepRow(Database db, const Statement& stmt);
// sqlite3_step, telling `db`'s report when it found the file damaged.
int step(Database db, sqlite3_stmt* stmt);
// Runs `sql` (one or more statements) on `db`, telling its report when the
// file is damaged; SQLite's result code (misuse for no connection).
int execute(Database db, const char* sql);
// The first column of the first row of `sql`, or `fallback` when there is
// no row (or the statement cannot be prepared or fails).
long long queryNumber(Database db, const char* sql, long long fallback);
int queryInt(Database db, const char* sql, int fallback);
// Runs `sql` on a connection of its own; SQLite's result code (misuse when
// the database cannot be opened).
int executeOnOwnConnection(const char* sql, const FailureReport& report);

// One change of the database, all or nothing, whatever its size: `work`
// (int(Database), SQLite's result code) runs in one write transaction on
// `db`, a connection from openDatabase outside any transaction. A change
// too big for the journal's room or the file's reserve (SQLITE_FULL) is
// rolled back and runs again, whole, on a replacement copy of the file
// (database_replacement.h): `work` then sees the copy, where nothing bounds
// it, and the copy takes the database's name only when it succeeded. A card
// without room for the copy leaves the database as it was and gives
// SQLITE_FULL. `work` may thus run twice, each time on a state that no
// other writer can change under it.
template <typename Work>
int writeInOneStep(Database db, Work work);

// True when the main schema of `db` has a table (not a view) named `name`;
// false when it has none or cannot be read (quietly: a database that cannot
// be read has no tables). The additive tables are made only when first
// needed, and another card's file may lack them.
bool hasTable(sqlite3* db, const char* name);

// Why a write to game_logs.sqlite that gave `rc` failed, for people: the
// card's own state where it explains the failure ("Read-only file system";
// "No space left on device" for a change that found no room even for a
// copy), else SQLite's text of `rc` (SQLITE_OK: a failure whose code the
// caller does not know).
const char* writeFailureReason(int rc);

// True when the card has no game_logs.sqlite (yet), or only the empty file
// that a creation cut after its rename left (the next open makes it afresh).
bool databaseIsMissing();

// Why game_logs.sqlite cannot be opened for reading and writing, asked of
// SQLite again (never creating the file): nothing when it opens, else
// "cannot open PATH: REASON" with SQLite's code and the system's error.
Problem openProblem();
// The same for what a failed open left on `db` (null: SQLite ran out of
// memory). The reason is the system's (a missing folder, a folder in the
// file's place, no permission), which says more than SQLite's "unable to
// open database file", else SQLite's.
Problem openProblemOf(sqlite3* db);

// Why openDatabase gave no connection: openProblem(), else (the file opens
// now) "cannot open PATH: the library cannot open it".
Problem whyTheLibraryCannotOpen();

// Opens game_logs.sqlite read-only into `db`, never creating it, and sets it
// to wait for other programs' locks as the library's connections do.
// Missing: there is no database file. Failed: `problem` tells why.
enum class Opening { Opened, Missing, Failed };
Opening openForReading(Connection& db, Problem& problem);

namespace detail {

// The first try: a write transaction, taken at once so that what `work`
// reads (the clocks too) is read while no other writer can come between;
// rolled back when it fails.
template <typename Work>
int inWriteTransaction(Database db, Work& work) {
  int rc = execute(db, "BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return rc;
  rc = work(db);
  if (rc == SQLITE_OK) rc = execute(db, "COMMIT;");
  // A damaged file gets nothing more: what this transaction wrote goes.
  if (rc != SQLITE_OK) fw::execute(db.handle, "ROLLBACK;");
  return rc;
}

template <typename Work>
struct WholeStep {
  Work* work;
  const FailureReport* report;
  int result;
};

template <typename Work>
bool workOnCopy(sqlite3* copy, void* context) {
  auto* step = static_cast<WholeStep<Work>*>(context);
  step->result = (*step->work)(Database{copy, step->report});
  return step->result == SQLITE_OK;
}

// The second: the whole change on a replacement copy. SQLite's code of
// what failed (the work's own, or SQLITE_FULL when no copy could be made).
int runOnReplacement(sqlite3* live, const fw::CopyFill& fill, const int& workResult);

}  // namespace detail

template <typename Work>
int writeInOneStep(Database db, Work work) {
  const int rc = detail::inWriteTransaction(db, work);
  if ((rc & 0xff) != SQLITE_FULL) return rc;
  detail::WholeStep<Work> step = {&work, db.report, SQLITE_OK};
  const fw::CopyFill fill = {detail::workOnCopy<Work>, &step};
  return detail::runOnReplacement(db.handle, fill, step.result);
}

}  // namespace playactivity
