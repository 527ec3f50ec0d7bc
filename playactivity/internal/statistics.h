// Play statistics: the total play time and the ranked list of played games,
// each read on a connection of its own.
#pragma once

#include <cstdio>

#include "database.h"
#include "play_activity.h"

namespace playactivity {

// The play time of every game whose own sum is above 60 seconds; 0 when
// there is nothing to add or on any failure.
int totalPlayTime(const FailureReport& report);

// The played games ranked by play time (the statistics query), each entry
// and its texts allocated by itself; an empty list when none qualifies or on
// a failure; null only when even the list cannot be allocated.
PlayActivityList* readPlayedGames(const FailureReport& report);
// Releases a list of readPlayedGames and everything it holds.
void freePlayedGames(PlayActivityList* list);

// The printed report of played games: a blank line, "NNN: TITLE (TIME)
// [TYPE]" for each game of `list` (null: none), a blank line and "Total:
// TIME" with `total`.
void writeGamesReport(std::FILE* out, int total, const PlayActivityList* list);

}  // namespace playactivity
