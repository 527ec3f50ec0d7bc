// The library's core, in C++: the database file and the registry of games.
// The exported database and registry functions are thin wrappers over these;
// the sessions (play_sessions.cpp) and the statistics (play_statistics.cpp)
// are built on them in their own files. Inside the library the functions
// call one another directly, and a game path is made relative once per
// operation.
#pragma once

#include <sqlite3.h>

#include "play_activity.h"
#include "sqlite_owners.h"

namespace playactivity {

using fw::Connection;
using fw::SqlText;
using fw::Statement;

// --- The database file -------------------------------------------------

// A connection to game_logs.sqlite (created with its schema when missing),
// or null after printing SQLite's message.
sqlite3* openDatabase();
// The library's own connection for the statistics list: like openDatabase,
// with a page cache large enough for the statistics query.
sqlite3* openStatisticsDatabase();
// Prepares the first statement of `sql`; null after printing
// "DB is not open" (no handle) or "<message>: <sql>" (a failure).
Statement prepare(sqlite3* db, const char* sql);
// Steps a statement once; false for no row, a failure or no statement.
bool stepRow(const Statement& stmt);
// The first column of the first row of `sql` as an int, or `fallback` when
// there is no row (or the statement cannot be prepared).
int queryInt(sqlite3* db, const char* sql, int fallback);
// Runs `sql` on a connection of its own; SQLite's result code (misuse when
// the database cannot be opened).
int executeOnOwnConnection(const char* sql);

// --- Games -----------------------------------------------------------------

// Where a game path leads in the rom table: the path as given and its
// relative game path. `fits` is false when the relative path would need
// PLAY_ACTIVITY_REL_PATH_SIZE bytes or more; such a game can be neither
// stored nor found.
struct Game {
  const char* path;
  char relativePath[PLAY_ACTIVITY_REL_PATH_SIZE];
  bool fits;
};

// The relative game path of `path` into `dst`; false, with `dst` empty, when
// it does not fit.
bool relativeGamePath(char* dst, const char* path);
// Builds the relative game path of `path` (the one file-system walk).
void resolveGame(Game& game, const char* path);

int findRomId(sqlite3* db, const Game& game);
int findOrphanRomId(sqlite3* db, const char* path);
int insertRom(sqlite3* db, const char* type, const char* name, const Game& game,
              const char* imagePath);
void updateRom(sqlite3* db, int id, const char* type, const char* name, const Game& game,
               const char* imagePath);

enum class Registration { FindOnly, Register };
// Finds the game, adopts an orphan row named like it, or (Register) inserts
// it; its id or -1.
int findOrRegister(sqlite3* db, const Game& game, Registration registration);
// The same on a connection of its own; registering holds the write lock from
// the lookup to the insert.
int findOrRegisterOnOwnConnection(const Game& game, Registration registration);

}  // namespace playactivity
