// Another card's (or device's) game_logs.sqlite, opened as SQLite advises for
// a file that may be damaged or made to harm: read-only without ever
// writing beside it, defensive, with an untrusted schema (no trigger, view
// or function of the file runs), tight limits, no memory map, cell sizes
// checked, and a quick check of the whole file before anything is read.
#pragma once

#include <sqlite3.h>

namespace playactivity_cli {

// The database at `path`, checked: a play-activity database whose schema
// this program knows. Null after printing, on standard error, a message
// that names the file and says what is wrong with it.
sqlite3* openUntrustedDatabase(const char* path);

}  // namespace playactivity_cli
