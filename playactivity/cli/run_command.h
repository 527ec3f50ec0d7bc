// `playactivity run`: records a game's session around the game itself.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Parses the words after "run" and runs the game; the exit status (the
// game's, 128+N for a signal, 2 for a wrong line).
int runGame(const Invocation& invocation);

}  // namespace playactivity_cli
