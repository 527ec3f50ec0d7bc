// The exported database operations, and the lines every exported function
// prints when the database fails it.
#include <cstdio>

#include "database.h"
#include "library_lines.h"
#include "play_activity.h"

namespace playactivity {

namespace {

// SQLite's message on a line of its own.
void printOpenFailure(const char* message) { puts(message); }

// No line end: the next output continues on the same line.
void printNotOpen() { printf("DB is not open"); }

void printNotPrepared(sqlite3* db, const char* sql) { printf("%s: %s\n", sqlite3_errmsg(db), sql); }

// A damaged file ("database disk image is malformed") is told as a statement
// that fails to prepare is: SQLite's message and the statement.
void printDamaged(sqlite3* db, const char* sql) { printNotPrepared(db, sql); }

}  // namespace

const FailureReport kLibraryLines = {printOpenFailure, printNotOpen, printNotPrepared, printDamaged};

}  // namespace playactivity

using playactivity::kLibraryLines;

extern "C" {

sqlite3* play_activity_db_open(void) { return playactivity::openDatabase(kLibraryLines); }

int play_activity_db_close(sqlite3* db) { return sqlite3_close(db); }

sqlite3_stmt* play_activity_db_prepare(sqlite3* db, const char* sql) {
  return playactivity::prepare({db, &kLibraryLines}, sql).release();
}

int play_activity_db_execute(const char* sql) {
  return playactivity::executeOnOwnConnection(sql, kLibraryLines);
}

int play_activity_db_transaction(sqlite3* db, int (*operation)(sqlite3*)) {
  return operation(db);
}

}  // extern "C"
