// `playactivity check` and `playactivity repair`: whether the card's
// game_logs.sqlite is whole, and a new one made of every row that can still
// be read from a damaged one.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

int runCheck(const Invocation& invocation);
int runRepair(const Invocation& invocation);

}  // namespace playactivity_cli
