// A game_logs.sqlite as the firmware before this one left it on a player's
// card: made and written with the plain statements of the two tables alone
// (no reserve, no whole journal, none of the additive tables), years of
// history over many games with the names that game lists give them (discs,
// regions, revisions, hacks, Japanese and accented names), sessions left
// open when a boot ended, and a few NULL fields. Generated, not copied: the
// same seed gives the same card. Free of GoogleTest, for the tests and the
// benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

struct OldCardShape {
  int games = 60;
  int sessions = 3000;
  // Sessions never closed (play_time NULL), spread over the years.
  int openSessions = 12;
  // The history runs from `firstStart` to `lastStart` (Unix seconds).
  int64_t firstStart = 1483228800;  // 2017-01-01
  int64_t lastStart = 0;            // 0: a day before now
  // Rows with a NULL field: a session without a start, one without a game,
  // a game without a name. Always a few, whatever the size.
  bool nullFields = true;
  // Sessions of the busiest game (a favourite played for years); the rest
  // are spread over the others.
  int favouriteSessions = 0;
  uint32_t seed = 1;
  // A writer of the earlier firmware killed in the middle of a change that
  // touched every session: its journal is left hot beside the file, and the
  // file holds some of the change's pages. The facts are those before it.
  bool hotJournal = false;
};

// What the generator wrote, for the tests to check against.
struct OldCardFacts {
  int64_t closedSeconds = 0;  // SUM(play_time) over the closed sessions
  int64_t sessions = 0;
  int64_t openSessions = 0;
  int64_t favouriteId = 0;  // the rom id of the busiest game
  std::string favouritePath;  // its relative path
};

// Writes the card's database at `path` (which must not exist); returns what
// it holds, or aborts the process with a message on stderr when SQLite fails.
OldCardFacts makeOldCard(const std::string& path, const OldCardShape& shape);

// Leaves beside the database at `path` the hot journal of a writer of the
// earlier firmware killed in the middle of a change of every session (the
// file then holds some of its pages), as OldCardShape::hotJournal does.
void leaveHotJournal(const std::string& path);

}  // namespace testing_support
