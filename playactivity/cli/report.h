// `playactivity report`: one self-contained HTML page of play over time
// (totals, a calendar of play, streaks, this week and month against the
// last, the titles played last, the most played titles, systems, hours and
// weekdays, every title, sessions counted apart), inline SVG and CSS only:
// no script, no font, nothing fetched. Read from game_logs.sqlite on a
// read-only connection.
#pragma once

#include "command_line.h"

namespace playactivity_cli {

// Writes the page (of invocation.year when given) on standard output, or
// replaces the file invocation.output with it; returns the exit status.
int runReport(const Invocation& invocation);

// Replaces the file `path` with the page of all play up to now (what
// `report -o FILE` writes); returns the exit status, after saying why on
// standard error when it is not 0.
int writeReportFile(const char* path);

}  // namespace playactivity_cli
