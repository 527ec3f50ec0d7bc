/*
 * Prints the notes on imported, interrupted and undated sessions through the Formatter, each one
 * only when its session count is above zero.
 */
#include "apart_text.h"

#include "duration_text.h"

namespace playactivity_cli {

void writeImportedLine(Formatter& out, const playactivity::SessionTime& imported, const char* where) {
  if (imported.sessions == 0) return;
  out.line("imported (from another tracker, in the total, in no %s): %s in %s", where,
           fw::durationText(imported.playTime).text, Counted(imported.sessions, "session").text());
}

// The two counts are tested separately, so either line can appear alone. The interrupted line
// gives only a number of sessions, while the undated one adds their play time.
void writeInterruptedAndUndatedLines(Formatter& out, const playactivity::CountedApart& apart) {
  if (apart.interrupted > 0) {
    out.line("interrupted (closed after a power loss or crash): %s", Counted(apart.interrupted, "session").text());
  }
  if (apart.undated.sessions > 0) {
    out.line("undated (the clock was not set: before 2000 or in the future): %s, %s",
             Counted(apart.undated.sessions, "session").text(), fw::durationText(apart.undated.playTime).text);
  }
}

}  // namespace playactivity_cli
