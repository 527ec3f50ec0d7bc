// A game as the program's text shows it: its relative path, else its name
// (the formatter shows control bytes as '?', so each game stays on its own
// line); a game without a rom row as "(game ID)", a session without a game
// as "(no game)".
#pragma once

#include <string_view>

#include "game_titles.h"
#include "heap_array.h"
#include "text.h"
#include "play_record.h"

namespace playactivity_cli {

class GameLabel {
 public:
  // `id` is the game's id, or playactivity::kNoGame.
  GameLabel(const playactivity::GameNames& game, long long id);
  // A game whose names are not known or empty: "(game ID)", "(no game)".
  explicit GameLabel(long long id);
  // The text may lie in the label itself.
  GameLabel(const GameLabel&) = delete;
  GameLabel& operator=(const GameLabel&) = delete;

  std::string_view text() const { return text_; }

 private:
  char unnamed_[32];
  std::string_view text_;
};

// A title as the program's text shows it: "SYSTEM/Title" ("Title" for a
// game outside every system folder); a game without a title by its shown
// name (game_titles.h's shownTitleOf: its name, else its path), else
// "(game ID)" or "(no game)".
class TitleLabel {
 public:
  // `titleId` is the id that stands for the title (Titles::titleIdOf).
  TitleLabel(const playactivity::Titles& titles, const playactivity::Games& games, long long titleId);
  std::string_view text() const { return text_.failed() ? fallback_.text() : text_.view(); }

 private:
  GameLabel fallback_;
  playactivity::Text text_;
};

}  // namespace playactivity_cli
