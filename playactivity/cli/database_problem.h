// The program's own line when game_logs.sqlite cannot be opened: the
// library's message gives SQLite's text but not the file, and its failed
// lookups that follow say only "DB is not open".
#pragma once

#include <sqlite3.h>

#include "card_paths.h"

namespace playactivity_cli {

// The play-activity database that the library (and history) opens.
inline constexpr char kDatabasePath[] = GAME_DATABASE_FILE;

// For use after the library reported a failure: when the database cannot be
// opened for reading and writing, as the library opens it, prints
// "playactivity: cannot open PATH: REASON" on standard error and returns
// true. Otherwise prints nothing and returns false: the failure was another
// one, and the library's own messages tell it.
bool reportUnopenableDatabase();
// The same as a LibraryMessages handler, run when the library reported.
void noteUnopenableDatabase();

// The same line for a connection of the program's own whose open failed.
void reportOpenFailure(sqlite3* db);

}  // namespace playactivity_cli
