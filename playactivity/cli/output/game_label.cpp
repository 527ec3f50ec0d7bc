/*
 * Picks the text that stands for a game or a title, falling back step by step until something can
 * be shown. Both labels build the "(game 7)" form first, so text() has an answer even without
 * names.
 */
#include "game_label.h"

#include <cstdio>

namespace playactivity_cli {

GameLabel::GameLabel(const playactivity::GameNames& game, long long id) : GameLabel(id) {
  // The path wins over the name. The label only views the chosen text, so the names must outlive
  // it.
  if (game.hasPath || game.hasName) text_ = game.hasPath ? game.filePath : game.name;
}

GameLabel::GameLabel(long long id) {
  int length = 0;
  if (id == playactivity::kNoGame) {
    length = std::snprintf(unnamed_, sizeof unnamed_, "(no game)");
  } else {
    length = std::snprintf(unnamed_, sizeof unnamed_, "(game %lld)", id);
  }
  text_ = std::string_view(unnamed_, static_cast<size_t>(length));
}

TitleLabel::TitleLabel(const playactivity::Titles& titles, const playactivity::Games& games, long long titleId)
    : fallback_(titleId) {
  const playactivity::TitleNames names = titles.namesOf(titleId);
  if (!names.known || names.title.empty()) {
    // No title: the game's shown name as every output gives it, else "(game ID)".
    const std::string_view shown = playactivity::shownTitleOf(names, games.find(titleId));
    text_ += shown.empty() ? fallback_.text() : shown;
    return;
  }
  if (!names.system.empty()) {
    text_ += names.system;
    text_ += '/';
  }
  text_ += names.title;
}

}  // namespace playactivity_cli
