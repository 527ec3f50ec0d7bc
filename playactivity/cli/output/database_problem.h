// The program's own lines about game_logs.sqlite: the file and the reason
// when it cannot be opened (the library's message gives SQLite's text but not
// the file, and its failed lookups that follow say only "DB is not open"),
// and when the play record cannot be read.
#pragma once

#include "card_paths.h"
#include "database.h"
#include "play_record.h"

namespace playactivity_cli {

// The play-activity database that the library (and the readers) open.
inline constexpr char kDatabasePath[] = GAME_DATABASE_FILE;

// For use after the library reported a failure: when the database cannot be
// opened for reading and writing, as the library opens it, prints
// "playactivity: cannot open PATH: REASON" on standard error and returns
// true. Otherwise prints nothing and returns false: the failure was another
// one, and the library's own messages tell it.
bool reportUnopenableDatabase();
// The same as a LibraryMessages handler, run when the library reported.
void noteUnopenableDatabase();

// For use after the library reported a failure: when game_logs.sqlite is
// damaged (or no database at all), prints "playactivity: PATH is damaged:
// REASON (run playactivity repair)" on standard error and returns true; the
// library's own messages then say nothing more. Otherwise prints nothing.
bool reportDamagedDatabase();
// The line itself, for the damage SQLite answered with `code`; the failure
// status.
int reportDamage(int code);

// "playactivity: " and the core's line for a problem; the failure status.
int reportProblem(const playactivity::Problem& problem);

// "playactivity: PATH: REASON" for a play record that could not be read;
// the failure status.
int reportReadFailure(const playactivity::PlayRecord& record);

// Opens the play record for reading. Missing (no database: an empty
// record) and Opened go on; Failed is reported here.
playactivity::Opening openRecord(playactivity::PlayRecord& record);

}  // namespace playactivity_cli
