// Runs one command of the playactivity program through the library.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Runs invocation.command (the invocation's kind is Run) and returns the exit
// status. The library itself may end the process with status 1.
int runCommand(const Invocation& invocation);

}  // namespace playactivity_cli
