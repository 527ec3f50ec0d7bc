/*
 * Reports the totals of a carry in two forms, as named members for structured output and as one
 * readable sentence.
 */
#include "carry_output.h"

#include "duration_text.h"

namespace playactivity_cli {

// Fills places 0 to 3, so `members` must have room for at least kTotalsMemberCount entries.
void putTotalsMembers(const playactivity::CarryTotals& totals, bool dryRun, Member* members) {
  members[0] = {"dry_run", Value::boolean(dryRun)};
  members[1] = {"games_added", Value::integer(totals.gamesAdded)};
  members[2] = {"sessions_added", Value::integer(totals.sessionsAdded)};
  members[3] = {"seconds_added", Value::integer(totals.secondsAdded)};
}

// The seconds appear twice, as an exact count and as a duration.
void writeTotalsLine(Formatter& out, const playactivity::CarryTotals& totals, bool dryRun) {
  out.line("%s %s, %s, %s (%s)", dryRun ? "would add" : "added", Counted(totals.gamesAdded, "game").text(),
           Counted(totals.sessionsAdded, "session").text(), Counted(totals.secondsAdded, "second").text(),
           fw::durationText(totals.secondsAdded).text);
}

}  // namespace playactivity_cli
