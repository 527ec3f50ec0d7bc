// Games as a person counts them: a title is a game file's cleaned title
// (cleanName: no extension, sort number or bracketed parts such as region,
// revision and disc tags) within its system folder (the first folder of its
// relative path). The discs of one game, its revisions and its region copies
// are one title; a demo, sampler, kiosk disc, beta or prototype is a title
// of its own, its tag kept ("Star Fox 2 (Beta)"); a double extension such as
// a PICO-8 cart's ".p8.png" is one extension. This is the one place that
// groups files into titles; the library's ranked list and its exported
// statistics keep counting files, and cleanName stays the list's title.
#pragma once

#include <cstddef>
#include <string_view>

#include "heap_array.h"
#include "play_record.h"

namespace playactivity {

// The system folder of a relative game path: the part before its first '/',
// empty when it has none.
std::string_view systemOf(std::string_view filePath);

// The system a game is shown under, the same in every output that names
// its system: its system folder; "(games root)" for a game outside every
// system folder; "(unknown)" for a game without a path (or a rom row).
std::string_view shownSystemOf(const GameNames& game);

// The title of a game into `out` (PLAY_ACTIVITY_PATH_SIZE bytes): cleanName
// of its file's name, or of its rom name when it has no path, with the
// name's pre-release tags after it; empty when it has neither or they do
// not fit.
void titleOf(const GameNames& game, char* out);

struct TitleNames {
  bool known = false;  // false for an id no rom row has
  std::string_view title;
  std::string_view system;
};

// The short form of a system folder's name, the word in the parentheses it
// ends with ("Game Boy Advance (GBA)" is "GBA"); the whole name when it has
// none. Where a system is shown short, the whole name is at hand too.
std::string_view shortSystemName(std::string_view folder);

// The name a title is shown by, the same in every output that names it
// apart from its system: its title, else (a name that cleans to nothing)
// the game's name, else its path; empty for a game with none of them.
std::string_view shownTitleOf(const TitleNames& title, const GameNames& game);

class Titles {
 public:
  // Groups the games of `games` (which must outlive the titles); false when
  // memory runs out.
  [[nodiscard]] bool build(const Games& games);

  // The id that stands for the title of the game `id`: the lowest game id of
  // the title. An id no rom row has (and kNoGame) stands for itself.
  long long titleIdOf(long long id) const;
  // The same, with the title's place among the titles (0 to titleCount() - 1,
  // in no order that means anything): for tables by title without a lookup.
  // False, with `titleId` the id itself, for an id no rom row has.
  bool titleAndPlaceOf(long long id, long long& titleId, size_t& place) const;
  size_t titleCount() const { return titleCount_; }
  // The names of the title that `titleId` stands for.
  TitleNames namesOf(long long titleId) const;
  // The game ids of that title, lowest first, into `ids`; false when memory
  // runs out.
  [[nodiscard]] bool gamesOf(long long titleId, HeapArray<long long>& ids) const;

  // The title ids whose title equals `title` ignoring ASCII case, into
  // `found`, lowest first; false when memory runs out.
  [[nodiscard]] bool findByTitle(std::string_view title, HeapArray<long long>& found) const;

 private:
  struct Member {
    long long id;
    long long titleId;
    std::string_view system;  // into the games' texts
    size_t title;             // offset into texts_
    size_t titleSize;
    size_t titlePlace;
  };
  std::string_view titleText(const Member& member) const;
  const Member* memberOf(long long id) const;

  HeapArray<Member> members_;  // by id
  HeapArray<char> texts_;
  size_t titleCount_ = 0;
};

}  // namespace playactivity
