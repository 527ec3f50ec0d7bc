// Plays games in a loop, as the launcher would: start, then stop, game after
// game. The robustness tests run several of these at once and kill them.
//
// Usage: play_loop <cycles> <game path>...
//   cycles 0 loops until the process is killed. Cycle i plays game i modulo
//   the number of games. Exits 0 after the last cycle; the library itself
//   ends the process with status 1 when a game cannot be resolved.
#include <cstdlib>

#include "play_activity.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const long cycles = std::strtol(argv[1], nullptr, 10);
  const int games = argc - 2;
  for (long cycle = 0; cycles == 0 || cycle < cycles; ++cycle) {
    const char* game = argv[2 + cycle % games];
    play_activity_start(game);
    play_activity_stop(game);
  }
  return 0;
}
