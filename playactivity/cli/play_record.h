// The play record as the statistics and the report read it: every session of
// game_logs.sqlite (or of one game) in one pass over a read-only connection,
// with the names of the games and, where the session clock table exists,
// whether a session was interrupted. Nothing is written, and a database
// without that table (every one written before it) reads the same.
#pragma once

#include <sqlite3.h>

#include <climits>
#include <string_view>

#include "heap_array.h"

#include "play_activity.h"
#include "sqlite_owners.h"

namespace playactivity_cli {

// The first moment that counts as a dated session: before it, a handheld's
// clock was never set. 2000-01-01 in local time.
long long earliestDatedMoment();

// A game's name and relative path as stored (views into its Games table).
struct GameNames {
  bool known = false;  // a rom row has the id
  bool hasName = false;
  bool hasPath = false;
  std::string_view name;
  std::string_view filePath;
};

// The games of the rom table by id; the first row of an id wins, as the
// library's lookups find it.
class Games {
 public:
  void add(long long id, const char* name, size_t nameSize, const char* path, size_t pathSize);
  // Ready for lookups once every game is added.
  void finish();
  GameNames find(long long id) const;

 private:
  struct Entry {
    long long id;
    size_t order;  // the row's place in the table, for the first row of an id
    size_t name;   // offsets into texts_; SIZE_MAX for NULL
    size_t nameSize;
    size_t path;
    size_t pathSize;
  };
  std::string_view textAt(size_t offset, size_t size) const;
  HeapArray<Entry> entries_;
  Text texts_;
};

// The id under which sessions without one count.
constexpr long long kNoGame = LLONG_MIN;

struct SessionRow {
  long long gameId = 0;
  bool hasGame = false;  // rom_id is not NULL
  long long start = 0;
  bool hasStart = false;  // created_at is not NULL
  long long playTime = 0;
  bool open = false;  // play_time is NULL
  bool interrupted = false;
};

// The part of a session that the statistics count: from its start to its
// end, or to now while it is open. A session whose start cannot be right
// (none, before 2000, after now) is undated and counted apart, with its
// recorded play time. An end past now (a clock set back since) stops at now.
struct SessionSpan {
  bool dated = false;
  long long start = 0;
  long long end = 0;
  long long seconds() const { return end - start; }
};
SessionSpan spanOf(const SessionRow& row, long long now, long long earliest);

enum class Opening { Opened, Missing, Failed };

// Opens game_logs.sqlite read-only into `db` (never creating it) and sets it
// to wait for other programs' locks as the library's connections do.
// Missing: there is no database file. Failed: reported on standard error.
Opening openForReading(fw::Connection& db);

class PlayRecord {
 public:
  using Opening = playactivity_cli::Opening;
  // Opens game_logs.sqlite read-only and waits for locks as the library's
  // connections do. Missing: no database file (an empty record, not a
  // failure). Failed: reported on standard error already.
  Opening open();

  // Narrows the sessions to the game at `path` (as the library finds it);
  // false when no game can have that path (the record is then empty).
  bool narrowToGame(const char* path);

  // The games by id; false (reported) when the rom table cannot be read.
  bool readGames(Games& games);

  // About how many sessions the pass will give (the table's last row id),
  // for reserving room; 0 when unknown.
  long long sessionCountHint();

  // Starts the pass over the sessions; false (reported) when it cannot.
  bool beginSessions();
  // The next session into `row`; false at the end or on a failure, which
  // failed() then tells (reported).
  bool nextSession(SessionRow& row);
  bool failed() const { return failed_; }

 private:
  bool hasClockTable();
  bool report();

  fw::Connection db_;
  fw::Statement sessions_;
  char relativePath_[PLAY_ACTIVITY_REL_PATH_SIZE] = "";
  bool oneGame_ = false;
  bool failed_ = false;
};

}  // namespace playactivity_cli
