// The commands that carry play history: merge another card's database into
// this card's, move a game's history to another path, and import
// RetroArch's runtime logs. The carrying is the core's (carry/); these only
// hand it the command line and print what it returns.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

int runMerge(const Invocation& invocation);
int runMove(const Invocation& invocation);
int runImportRetroarch(const Invocation& invocation);

}  // namespace playactivity_cli
