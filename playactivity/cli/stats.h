// `playactivity stats`: play time per local day, week, month or year, read in
// one pass over game_logs.sqlite on a read-only connection.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Writes the periods that the invocation asks for on standard output, in its
// format; returns the exit status.
int runStats(const Invocation& invocation);

}  // namespace playactivity_cli
