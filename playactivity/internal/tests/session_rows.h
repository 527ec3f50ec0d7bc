// Sessions as the record reads them, for the tallies' tests.
#pragma once

#include "play_record.h"

namespace playactivity_test {

// A closed session of `game` from `start` (Unix seconds), `playTime` long.
inline playactivity::SessionRow closed(long long game, long long start, long long playTime,
                                       bool interrupted = false) {
  playactivity::SessionRow row;
  row.gameId = game;
  row.hasGame = true;
  row.start = start;
  row.hasStart = true;
  row.playTime = playTime;
  row.interrupted = interrupted;
  return row;
}

// A session that an import brought: another tracker's time up to its end.
inline playactivity::SessionRow imported(long long game, long long start, long long playTime) {
  playactivity::SessionRow row = closed(game, start, playTime);
  row.imported = true;
  return row;
}

}  // namespace playactivity_test
