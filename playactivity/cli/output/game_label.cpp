#include "game_label.h"

#include <cstdio>

namespace playactivity_cli {

GameLabel::GameLabel(const playactivity::GameNames& game, long long id) {
  if (game.hasPath || game.hasName) {
    text_ = game.hasPath ? game.filePath : game.name;
    return;
  }
  int length = 0;
  if (id == playactivity::kNoGame) {
    length = std::snprintf(unnamed_, sizeof unnamed_, "(no game)");
  } else {
    length = std::snprintf(unnamed_, sizeof unnamed_, "(game %lld)", id);
  }
  text_ = std::string_view(unnamed_, static_cast<size_t>(length));
}

TitleLabel::TitleLabel(const playactivity::Titles& titles, const playactivity::Games& games, long long titleId)
    : fallback_(games.find(titleId), titleId) {
  const playactivity::TitleNames names = titles.namesOf(titleId);
  if (!names.known || names.title.empty()) {
    text_ += fallback_.text();
    return;
  }
  if (!names.system.empty()) {
    text_ += names.system;
    text_ += '/';
  }
  text_ += names.title;
}

}  // namespace playactivity_cli
