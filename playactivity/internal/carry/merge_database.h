// Merging another card's play history into this card's: the other card's
// games and closed sessions that this card lacks are added, each once.
#pragma once

#include "problem.h"
#include "session_carry.h"

namespace playactivity {

struct MergeRequest {
  const char* source = nullptr;  // the other card's game_logs.sqlite (untrusted)
  bool dryRun = false;           // count, write nothing
};

struct MergeResult {
  const char* source = nullptr;
  bool dryRun = false;
  CarryTotals totals;
  // Sessions still open on the other card: their length is not known yet,
  // and a later merge brings them once that card closed them.
  long long openSessionsSkipped = 0;
  // The other card's games whose path cannot be stored here.
  long long gamesSkipped = 0;
  // Its closed sessions that can never come over, by what they lack: a
  // play time that is a length (whole seconds, not negative), a start
  // (created_at, which is half of a session's identity), or a game (a
  // rom_id that names no row of that card's).
  long long sessionsWithoutLength = 0;
  long long sessionsWithoutStart = 0;
  long long sessionsWithoutGame = 0;
};

// False, with `problem` described and nothing written, when the other file
// is refused or this card cannot be read or written.
bool mergeDatabase(const MergeRequest& request, MergeResult& result, Problem& problem);

}  // namespace playactivity
