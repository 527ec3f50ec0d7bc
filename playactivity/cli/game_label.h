// A game as the program's text shows it: its relative path, else its name,
// with control bytes as '?' so that each game stays on its own line; a game
// without a rom row as "(game ID)", a session without a game as "(no game)".
#pragma once

#include <cstdio>

#include "play_record.h"

namespace playactivity_cli {

// `id` is the game's id, or playactivity::kNoGame.
void printGameLabel(std::FILE* out, const playactivity::GameNames& game, long long id);

}  // namespace playactivity_cli
