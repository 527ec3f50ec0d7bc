// The play report: one self-contained HTML page of play over time (totals, a
// calendar of play, streaks, this week and month against the last, the
// titles played last, the most played titles, systems, hours and weekdays,
// every title, sessions counted apart), inline SVG and CSS only: no script,
// no font, nothing fetched. Read from game_logs.sqlite on a read-only
// connection.
#pragma once

#include "report_data.h"

namespace playactivity_cli {

// Writes the page of `scope` on standard output, or, when `output` is not
// null, replaces the file `output` with it whole; returns the exit status,
// after saying why on standard error when it is not 0.
int writeReport(const playactivity::ReportScope& scope, const char* output);

// The page of all play up to now as the file `path` (what `report -o FILE`
// and `run --report FILE` write).
int writeReportFile(const char* path);

}  // namespace playactivity_cli
