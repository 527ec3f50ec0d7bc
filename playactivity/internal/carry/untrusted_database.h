// Another card's (or device's) game_logs.sqlite, opened as SQLite advises for
// a file that may be damaged or made to harm: read-only without ever
// writing beside it, defensive, with an untrusted schema (no trigger, view
// or function of the file runs), tight limits, no memory map, cell sizes
// checked, and a quick check of the whole file before anything is read.
#pragma once

#include <sqlite3.h>

#include "problem.h"

namespace playactivity {

// The database at `path`, checked: a play-activity database whose schema
// this program knows. Null, with `problem` naming the file and what is
// wrong with it, otherwise.
sqlite3* openUntrustedDatabase(const char* path, Problem& problem);

}  // namespace playactivity
