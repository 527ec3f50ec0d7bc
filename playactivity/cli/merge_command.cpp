// playactivity merge [--dry-run] [--json] OTHER_DATABASE
#include <cstdio>

#include "carry.h"
#include "carry/merge_database.h"
#include "carry_commands.h"

namespace playactivity_cli {

namespace {

// The JSON form writes both skip counts even when they are zero, so its fields stay the same from
// run to run; the text form leaves out a line whose count is zero.
void printMerge(const playactivity::MergeResult& result, bool json) {
  if (json) {
    std::fputs("{\"source\":", stdout);
    printJsonString(stdout, result.source);
    std::fputc(',', stdout);
    printTotals(stdout, result.totals, result.dryRun, true);
    std::printf(",\"open_sessions_skipped\":%lld,\"games_skipped\":%lld}\n", result.openSessionsSkipped,
                result.gamesSkipped);
    return;
  }
  printTotals(stdout, result.totals, result.dryRun, false);
  // The count picks both words: 1 gives "1 open session (merge again once it is closed)", 2 gives
  // "2 open sessions (merge again once they are closed)".
  if (result.openSessionsSkipped > 0) {
    std::printf("skipped %lld open %s (merge again once %s closed)\n", result.openSessionsSkipped,
                plural(result.openSessionsSkipped, "session", "sessions"),
                plural(result.openSessionsSkipped, "it is", "they are"));
  }
  if (result.gamesSkipped > 0) {
    std::printf("skipped %lld %s whose path cannot be stored\n", result.gamesSkipped,
                plural(result.gamesSkipped, "game", "games"));
  }
}

}  // namespace

int runMerge(const Invocation& invocation) {
  // Parsing works on a copy, which then carries the details that reportUsageError prints.
  Invocation line = invocation;
  CarryArguments arguments;
  if (!parseCarryArguments(line, 1, kCarryBasics, arguments)) return reportUsageError(line);
  playactivity::MergeRequest request;
  request.source = arguments.operands[0];
  request.dryRun = arguments.dryRun;

  return runCarry(playactivity::mergeDatabase, request, printMerge, arguments.json);
}

}  // namespace playactivity_cli
