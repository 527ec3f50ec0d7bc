// A game as the program's text shows it: its relative path, else its name
// (the formatter shows control bytes as '?', so each game stays on its own
// line); a game without a rom row as "(game ID)", a session without a game
// as "(no game)".
#pragma once

#include <string_view>

#include "play_record.h"

namespace playactivity_cli {

class GameLabel {
 public:
  // `id` is the game's id, or playactivity::kNoGame.
  GameLabel(const playactivity::GameNames& game, long long id);
  // The text may lie in the label itself.
  GameLabel(const GameLabel&) = delete;
  GameLabel& operator=(const GameLabel&) = delete;

  std::string_view text() const { return text_; }

 private:
  char unnamed_[32];
  std::string_view text_;
};

}  // namespace playactivity_cli
