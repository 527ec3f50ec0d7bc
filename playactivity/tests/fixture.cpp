#include "fixture.h"

#include "play_activity.h"
#include "scratch.h"

namespace playactivity_test {

std::string gamePath(const std::string& relPath) { return kGamesRoot + "/" + relPath; }

std::string makeGame(const std::string& relPath) {
  const std::string path = gamePath(relPath);
  testing_support::writeFile(path, "");
  return path;
}

void PlayActivityTest::SetUp() {
  testing_support::resetCard();
  testing_support::makeDirs(CARD_ROOT "/.userdata");
  testing_support::makeDirs(GAMES_ROOT);
}

void PlayActivityTest::createDatabase() { play_activity_db_close(play_activity_db_open()); }

}  // namespace playactivity_test
