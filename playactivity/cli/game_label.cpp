/*
 * Prints a game's path, else its name, else its id in brackets.
 */
#include "game_label.h"

namespace playactivity_cli {

void printGameLabel(std::FILE* out, const playactivity::GameNames& game, long long id) {
  if (!game.hasPath && !game.hasName) {
    if (id == playactivity::kNoGame) {
      std::fputs("(no game)", out);
    } else {
      std::fprintf(out, "(game %lld)", id);
    }
    return;
  }
  for (const char c : game.hasPath ? game.filePath : game.name) {
    // Without the cast, a signed char would make UTF-8 bytes negative and print them as '?'.
    std::fputc(static_cast<unsigned char>(c) < 0x20 ? '?' : c, out);
  }
}

}  // namespace playactivity_cli
