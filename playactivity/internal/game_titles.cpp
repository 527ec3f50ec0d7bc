#include "game_titles.h"

#include <algorithm>
#include <cstring>

#include "helpers.h"
#include "play_activity.h"

namespace playactivity {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// `text` as a C text in `out` (PLAY_ACTIVITY_PATH_SIZE bytes); false when
// it does not fit or holds a NUL byte, which no file name does.
bool copyName(std::string_view text, char* out) {
  if (text.size() >= PLAY_ACTIVITY_PATH_SIZE || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace

std::string_view systemOf(std::string_view filePath) {
  const size_t slash = filePath.find('/');
  // Built by hand: substr could throw, and the core has no exceptions.
  return slash == std::string_view::npos ? std::string_view() : std::string_view(filePath.data(), slash);
}

void titleOf(const GameNames& game, char* out) {
  out[0] = '\0';
  char name[PLAY_ACTIVITY_PATH_SIZE];
  if (game.hasPath && !game.filePath.empty()) {
    const size_t slash = game.filePath.rfind('/');
    const std::string_view file =
        slash == std::string_view::npos
            ? game.filePath
            : std::string_view(game.filePath.data() + slash + 1, game.filePath.size() - slash - 1);
    if (copyName(file, name)) cleanName(out, name);
  } else if (game.hasName && copyName(game.name, name)) {
    cleanName(out, name);
  }
}

bool Titles::build(const Games& games) {
  members_.clear();
  texts_.clear();
  bool kept = true;
  games.forEach([&](long long id, const GameNames& names) {
    char title[PLAY_ACTIVITY_PATH_SIZE];
    titleOf(names, title);
    const size_t size = std::strlen(title);
    const Member member{id, id, names.hasPath ? systemOf(names.filePath) : std::string_view(), texts_.size(), size};
    kept = kept && texts_.append(title, size) && members_.push_back(member);
  });
  if (!kept) return false;
  // The members of one title side by side, lowest id first: the first
  // stands for the title.
  std::sort(members_.begin(), members_.end(), [this](const Member& a, const Member& b) {
    if (a.system != b.system) return a.system < b.system;
    const std::string_view ta = titleText(a), tb = titleText(b);
    return ta != tb ? ta < tb : a.id < b.id;
  });
  for (size_t i = 1; i < members_.size(); ++i) {
    Member& member = members_[i];
    const Member& before = members_[i - 1];
    // A game without a title (no name at all) stays a title of its own.
    const bool sameTitle = member.titleSize > 0 && member.system == before.system &&
                           titleText(member) == titleText(before);
    if (sameTitle) member.titleId = before.titleId;
  }
  std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.id < b.id; });
  return true;
}

std::string_view Titles::titleText(const Member& member) const {
  return member.titleSize == 0 ? std::string_view() : std::string_view(texts_.begin() + member.title, member.titleSize);
}

const Titles::Member* Titles::memberOf(long long id) const {
  const Member* found = std::lower_bound(members_.begin(), members_.end(), id,
                                         [](const Member& member, long long wanted) { return member.id < wanted; });
  return found != members_.end() && found->id == id ? found : nullptr;
}

long long Titles::titleIdOf(long long id) const {
  const Member* member = memberOf(id);
  return member != nullptr ? member->titleId : id;
}

TitleNames Titles::namesOf(long long titleId) const {
  const Member* member = memberOf(titleId);
  if (member == nullptr) return TitleNames{};
  return TitleNames{true, titleText(*member), member->system};
}

bool Titles::gamesOf(long long titleId, HeapArray<long long>& ids) const {
  ids.clear();
  for (const Member& member : members_) {
    if (member.titleId == titleId && !ids.push_back(member.id)) return false;
  }
  return true;
}

bool Titles::findByTitle(std::string_view title, HeapArray<long long>& found) const {
  found.clear();
  for (const Member& member : members_) {
    // Each title once: by the member that stands for it.
    if (member.titleId != member.id || member.titleSize == 0) continue;
    if (equalIgnoringCase(titleText(member), title) && !found.push_back(member.id)) return false;
  }
  return true;
}

}  // namespace playactivity
