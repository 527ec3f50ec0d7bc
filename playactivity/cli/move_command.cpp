// playactivity move [--dry-run] [--json] [--force] OLD_PATH NEW_PATH
#include <cstdio>

#include "carry.h"
#include "carry/move_game.h"
#include "carry_commands.h"
#include "duration_text.h"

namespace playactivity_cli {

namespace {

// Handed to runCarry as the printer of the result. `json` is tested first, so two paths that name
// one game still give a full JSON document; only the plain text has the special sentence for them.
void printMove(const playactivity::MoveResult& result, bool json) {
  if (json) {
    std::printf("{\"dry_run\":%s,\"from\":", result.dryRun ? "true" : "false");
    printJsonString(stdout, result.from);
    std::fputs(",\"to\":", stdout);
    printJsonString(stdout, result.to);
    std::printf(",\"game_added\":%s,\"sessions_moved\":%lld,\"seconds_moved\":%lld}\n",
                result.gameAdded ? "true" : "false", result.sessionsMoved, result.secondsMoved);
    return;
  }
  if (result.sameGame) {
    std::printf("nothing to move: both paths name the same game\n");
    return;
  }
  // The same line serves both kinds of run: a dry run says "would move" and that an entry "would
  // be made", a real one reports both as done.
  std::printf("%s %lld %s, %lld %s (%s) from %s to %s%s\n", result.dryRun ? "would move" : "moved",
              result.sessionsMoved, plural(result.sessionsMoved, "session", "sessions"),
              result.secondsMoved, plural(result.secondsMoved, "second", "seconds"),
              fw::durationText(result.secondsMoved).text, result.from,
              result.to,
              result.gameAdded ? (result.dryRun ? " (a new entry would be made)" : " (a new entry)") : "");
}

}  // namespace

int runMove(const Invocation& invocation) {
  // The parser and the usage error both work on this copy, as the caller's invocation is const.
  Invocation line = invocation;
  CarryArguments arguments;
  // Both operands are read below without a further check, so nothing may be taken from `arguments`
  // until this has succeeded.
  if (!parseCarryArguments(line, 2, kForceOption, arguments)) return reportUsageError(line);
  playactivity::MoveRequest request;
  request.from = arguments.operands[0];
  request.to = arguments.operands[1];
  request.dryRun = arguments.dryRun;
  request.force = arguments.force;

  return runCarry(playactivity::moveGame, request, printMove, arguments.json);
}

}  // namespace playactivity_cli
