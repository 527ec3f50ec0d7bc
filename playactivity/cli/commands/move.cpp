// `playactivity move OLD_PATH NEW_PATH [--dry-run] [--json] [--force]`: a
// game's history given to another path (the core's carry/move_game.h).
#include "carry_output.h"
#include "carry/move_game.h"
#include "duration_text.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

// Carries out the move in one pass: the parsed words fill a struct, move() turns it into the
// core's request, and runCarry gets that request together with moveGame to do the work and
// printMove to show the result. Nothing here opens the database or checks the paths itself.
struct Move {
  const char* path = nullptr;
  const char* newPath = nullptr;
  bool dryRun = false;
  bool force = false;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {
    kDryRunOption<&Move::dryRun>,
    kJsonObjectOption<&Move::format>,
    {"--force", 0, nullptr, "take a NEW_PATH that names no game file under the games root", storeFlag<&Move::force>,
     nullptr, 0},
};
constexpr Operand kOperands[] = {
    {"OLD_PATH", "the old path", storeText<&Move::path>, false, "the game whose history moves (its file may be gone)"},
    {"NEW_PATH", "the new path", storeText<&Move::newPath>, false, "the game that takes the history"},
};

void printMove(Formatter& out, const playactivity::MoveResult& result) {
  const Member members[] = {
      {"dry_run", Value::boolean(result.dryRun)},
      {"from", Value::text(result.from)},
      {"to", Value::text(result.to)},
      {"game_added", Value::boolean(result.gameAdded)},
      {"sessions_moved", Value::integer(result.sessionsMoved)},
      {"seconds_moved", Value::integer(result.secondsMoved)},
  };
  out.object(members, sizeof members / sizeof members[0]);

  // The members above go out in this case too; the early return only replaces the sentence below,
  // which would otherwise speak of a move from a game to itself.
  if (result.sameGame) {
    out.line("nothing to move: both paths name the same game");
    return;
  }
  // Empty when NEW_PATH's game had an entry already, so the sentence then ends at the path. With
  // gameAdded set, a dry run gets the conditional wording, since it has made no entry.
  const char* newEntry = !result.gameAdded ? "" : result.dryRun ? " (a new entry would be made)" : " (a new entry)";
  out.line("%s %s, %s (%s) from %s to %s%s", result.dryRun ? "would move" : "moved",
           Counted(result.sessionsMoved, "session").text(), Counted(result.secondsMoved, "second").text(),
           fw::durationText(result.secondsMoved).text, result.from, result.to, newEntry);
}


int move(const Move& values) {
  // Filled by position: the two paths share a type and so do the two flags, so a swapped pair
  // would still compile, and would reverse the move or turn --force into a dry run.
  const playactivity::MoveRequest request{values.path, values.newPath, values.dryRun, values.force};
  return runCarry(playactivity::moveGame, request, printMove, values.format);
}

}  // namespace

extern const Command kMoveCommand = makeCommand<Move, move>(
    syntaxOf("move", "give the history of the game at OLD_PATH to the game at NEW_PATH", kOptions, kOperands),
    kWritesHistory);

}  // namespace playactivity_cli
