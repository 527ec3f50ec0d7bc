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

bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         equalIgnoringCase(std::string_view(text.data() + text.size() - tail.size(), tail.size()), tail);
}

// Two extensions that together name one kind of file: a PICO-8 cart saved
// as an image, and a GameCube or Wii disc shrunk by NKit, in the two forms
// Dolphin reads. Only these, by name: the text between two other dots is as
// often a part of the title ("Dr.Mario.nes").
constexpr std::string_view kDoubleExtensions[] = {".p8.png", ".nkit.iso", ".nkit.gcz"};

// The size of `name` without the outer extension of a double extension, so
// that cleanName drops the inner one as it drops any extension:
// "Jet Pig.p8.png" is "Jet Pig", as "Jet Pig.p8" is. The whole name when it
// has none.
size_t sizeWithoutOuterExtension(std::string_view name) {
  for (const std::string_view extension : kDoubleExtensions) {
    if (endsWithIgnoringCase(name, extension)) return name.size() - (extension.size() - extension.rfind('.'));
  }
  return name.size();
}

// `text` as a C text in `out` (PLAY_ACTIVITY_PATH_SIZE bytes); false when
// it does not fit or holds a NUL byte, which no file name does.
bool copyName(std::string_view text, char* out) {
  if (text.size() >= PLAY_ACTIVITY_PATH_SIZE || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// Words that mark, in a tag of the DAT names (No-Intro, Redump, and TOSEC's
// lower-case "(demo-kiosk)"), a build other than the game as sold: demos
// and trials ("Taikenban", Japanese for a trial edition; "Tentou-you Demo",
// a shop's), samplers, previews and kiosk discs, betas and prototypes.
constexpr std::string_view kPrereleaseWords[] = {"demo",     "trial", "taikenban", "sample", "sampler", "preview",
                                                 "previews", "kiosk", "beta",      "proto",  "prototype"};

bool isWordBreak(char c) { return c == ' ' || c == '_' || c == '-' || c == ','; }

bool isPrereleaseWord(std::string_view word) {
  for (const std::string_view known : kPrereleaseWords) {
    if (equalIgnoringCase(word, known)) return true;
  }
  return false;
}

// A tag (the text between '(' and ')') with a pre-release word among its
// words: "Demo", "Beta 2", "Interactive Sampler CD", "Kiosk Demo".
bool isPrereleaseTag(std::string_view tag) {
  size_t start = 0;
  for (size_t i = 0; i <= tag.size(); ++i) {
    if (i < tag.size() && !isWordBreak(tag[i])) continue;
    if (isPrereleaseWord(std::string_view(tag.data() + start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

// Adds " (TAG)" to the C text `title` (PLAY_ACTIVITY_PATH_SIZE bytes), '_'
// as space as cleanName writes it; nothing when it does not fit, which only
// a name of hundreds of bytes meets.
void appendTag(std::string_view tag, char* title) {
  size_t size = std::strlen(title);
  if (size + tag.size() + 3 >= PLAY_ACTIVITY_PATH_SIZE) return;
  title[size++] = ' ';
  title[size++] = '(';
  for (const char c : tag) title[size++] = c == '_' ? ' ' : c;
  title[size++] = ')';
  title[size] = '\0';
}

// A demo, sampler, kiosk disc, beta or prototype is a title of its own: its
// pre-release tags, which cleanName drops with the others, are added back
// to the cleaned title of `name`, as written and in the name's order
// ("Final Fantasy VII (Interactive Sampler CD)", "Star Fox 2 (Beta 2)").
// As written, because that is how the player knows the file from the menu,
// and builds the tag tells apart (Beta 1, Beta 2) stay apart; the other
// tags still go, so a demo's discs and region copies are one title, as a
// game's are. Parts are read as cleanName reads them: from '(' to the
// next ')', and from '[' to the next ']', whose GoodTools flags ([!], [b1])
// never name a build.
void appendPrereleaseTags(std::string_view name, char* title) {
  if (title[0] == '\0') return;  // an untitled game stays untitled
  char partner = '\0';           // the bracket that ends the current part
  size_t open = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (partner != '\0') {
      if (c != partner) continue;
      partner = '\0';
      const std::string_view tag(name.data() + open + 1, i - open - 1);
      if (c == ')' && isPrereleaseTag(tag)) appendTag(tag, title);
    } else if (c == '(' || c == '[') {
      partner = c == '(' ? ')' : ']';
      open = i;
    }
  }
}

// The title of one name: cleanName with its pre-release tags, of the name
// without the outer extension of a double extension.
void titleOfName(std::string_view name, char* out) {
  char text[PLAY_ACTIVITY_PATH_SIZE];
  if (!copyName(std::string_view(name.data(), sizeWithoutOuterExtension(name)), text)) return;
  cleanName(out, text);
  appendPrereleaseTags(text, out);
}

}  // namespace

std::string_view systemOf(std::string_view filePath) {
  const size_t slash = filePath.find('/');
  // Built by hand: substr could throw, and the core has no exceptions.
  return slash == std::string_view::npos ? std::string_view() : std::string_view(filePath.data(), slash);
}

std::string_view shownSystemOf(const GameNames& game) {
  if (!game.known || !game.hasPath) return "(unknown)";
  const std::string_view system = systemOf(game.filePath);
  return system.empty() ? std::string_view("(games root)") : system;
}

std::string_view shortSystemName(std::string_view folder) {
  const size_t open = folder.rfind('(');
  if (open == std::string_view::npos || folder.back() != ')') return folder;
  const std::string_view inside(folder.data() + open + 1, folder.size() - open - 2);
  if (inside.empty() || inside.find_first_of(" ()") != std::string_view::npos) return folder;
  return inside;
}

std::string_view shownTitleOf(const TitleNames& title, const GameNames& game) {
  if (title.known && !title.title.empty()) return title.title;
  if (game.hasName && !game.name.empty()) return game.name;
  return game.hasPath ? game.filePath : std::string_view();
}

void titleOf(const GameNames& game, char* out) {
  out[0] = '\0';
  if (game.hasPath && !game.filePath.empty()) {
    const size_t slash = game.filePath.rfind('/');
    const std::string_view file =
        slash == std::string_view::npos
            ? game.filePath
            : std::string_view(game.filePath.data() + slash + 1, game.filePath.size() - slash - 1);
    titleOfName(file, out);
  } else if (game.hasName) {
    titleOfName(game.name, out);
  }
}

bool Titles::build(const Games& games) {
  members_.clear();
  titleCount_ = 0;
  texts_.clear();
  bool kept = true;
  games.forEach([&](long long id, const GameNames& names) {
    char title[PLAY_ACTIVITY_PATH_SIZE];
    titleOf(names, title);
    const size_t size = std::strlen(title);
    const Member member{id, id, names.hasPath ? systemOf(names.filePath) : std::string_view(), texts_.size(), size,
                        0};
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
  titleCount_ = members_.empty() ? 0 : 1;
  for (size_t i = 1; i < members_.size(); ++i) {
    Member& member = members_[i];
    const Member& before = members_[i - 1];
    // A game without a title (no name at all) stays a title of its own.
    const bool sameTitle = member.titleSize > 0 && member.system == before.system &&
                           titleText(member) == titleText(before);
    if (sameTitle) {
      member.titleId = before.titleId;
      member.titlePlace = before.titlePlace;
    } else {
      member.titlePlace = titleCount_++;
    }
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

bool Titles::titleAndPlaceOf(long long id, long long& titleId, size_t& place) const {
  const Member* member = memberOf(id);
  titleId = member != nullptr ? member->titleId : id;
  place = member != nullptr ? member->titlePlace : 0;
  return member != nullptr;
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
