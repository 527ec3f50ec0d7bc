// Moving a game's history to another path: every session of the entry at
// the old path becomes the entry's at the new path, and the old path leads
// there from then on.
#pragma once

#include "problem.h"

namespace playactivity {

struct MoveRequest {
  const char* from = nullptr;  // a game path that has an entry (its file need not exist)
  const char* to = nullptr;    // a game path: an existing game file under the games root
  bool dryRun = false;         // count, write nothing
  bool force = false;          // take `to` even when it names no game file on the card
};

struct MoveResult {
  const char* from = nullptr;
  const char* to = nullptr;
  bool dryRun = false;
  bool sameGame = false;   // both paths name one entry: nothing was moved
  bool gameAdded = false;  // `to` had no entry and got one (a dry run: would get one)
  long long sessionsMoved = 0;
  long long secondsMoved = 0;
};

// False, with `problem` described and nothing written, when `from` has no
// entry, `to` names no game file on the card (without `force`) or cannot be
// stored, or the card cannot be read or written.
bool moveGame(const MoveRequest& request, MoveResult& result, Problem& problem);

}  // namespace playactivity
