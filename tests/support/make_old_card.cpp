// Makes a game_logs.sqlite as the earlier firmware left it on a player's
// card (old_card.h), for the benchmarks and the page's checks in a browser:
//   make_old_card PATH GAMES SESSIONS OPEN FAVOURITE [hot]
// FAVOURITE: the sessions of the busiest game; "hot": with a journal that a
// killed writer left. Prints the relative path of the busiest game.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "old_card.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: make_old_card PATH GAMES SESSIONS OPEN FAVOURITE [hot]\n");
    return 2;
  }
  testing_support::OldCardShape shape;
  shape.games = std::atoi(argv[2]);
  shape.sessions = std::atoi(argv[3]);
  shape.openSessions = std::atoi(argv[4]);
  shape.favouriteSessions = std::atoi(argv[5]);
  shape.hotJournal = argc > 6 && std::strcmp(argv[6], "hot") == 0;
  const testing_support::OldCardFacts facts = testing_support::makeOldCard(argv[1], shape);
  std::printf("%s\n", facts.favouritePath.c_str());
  return 0;
}
