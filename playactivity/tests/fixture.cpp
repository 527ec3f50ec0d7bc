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

std::string sqlText(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string literal = "CAST(X'";
  for (const char c : bytes) {
    literal += kHex[static_cast<unsigned char>(c) >> 4];
    literal += kHex[static_cast<unsigned char>(c) & 15];
  }
  return literal + "' AS TEXT)";
}

}  // namespace playactivity_test
