// `playactivity run`: records a game's session around the game itself.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Runs the game (invocation.rest) and records its session; the exit status
// (the game's, 128+N for a signal, 126 or 127 when it cannot be run).
int runGame(const Invocation& invocation);

}  // namespace playactivity_cli
