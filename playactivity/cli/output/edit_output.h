// What forget and trim answer: a record per session edited for JSON, a line
// each for people ("forgot session 12: ...", "trimmed session 12 (...) from
// 5h 0m to 1h 0m"), and the totals.
#pragma once

#include "carry/edit_sessions.h"
#include "formatter.h"

namespace playactivity_cli {

// Hands the core the edit and prints what it changed, or its problem on
// standard error; the exit status.
int editAndSay(const playactivity::SessionEditRequest& request, Format format);

}  // namespace playactivity_cli
