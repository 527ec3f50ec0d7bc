// What goes wrong in the play-history core, told in the program's words:
// the FailureReport that the commands hand the core, one line on standard
// error for each failure (the file and the reason), and whether one was
// told, so that a command adds no second line for the same failure.
#pragma once

#include "database.h"

namespace playactivity_cli {

extern const playactivity::FailureReport kCommandFailures;

// True once a line of kCommandFailures has been printed.
bool coreFailureTold();

// For a write of the core that failed with SQLite's `rc` (SQLITE_OK: not
// known): unless the core told it already, "playactivity: ", the message
// (printf's format and arguments: what failed, naming the game), then " in
// PATH: REASON" (writeFailureReason). The failure status.
int reportWriteFailure(int rc, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace playactivity_cli
