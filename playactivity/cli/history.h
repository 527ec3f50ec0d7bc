// `playactivity history`: every play session, oldest first, read straight
// from game_logs.sqlite on a read-only connection.
#pragma once

#include <cstdio>

#include "command_line.h"

namespace playactivity_cli {

// Writes the sessions of every game, or of the game at invocation.path, in
// invocation.format; returns the exit status. The database is never written
// nor created: without the file the history is empty.
int writeHistory(const Invocation& invocation, std::FILE* out);

}  // namespace playactivity_cli
