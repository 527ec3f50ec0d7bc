// The play record as the program reads it: every session of
// game_logs.sqlite (or of one game) in one pass over a read-only connection,
// with the names of the games and, where the session clock table exists,
// whether a session was interrupted. A session left open when an earlier
// boot ended reads as the next close will store it: interrupted, with what
// its last checkpoint saved, never counted up to now. Nothing is written, and a database
// without that table (every one written before it) reads the same. History,
// the statistics and the report all read sessions here.
#pragma once

#include <sqlite3.h>

#include <climits>
#include <string_view>

#include "database.h"
#include "heap_array.h"
#include "play_activity.h"
#include "session_clock.h"

namespace playactivity {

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
  // False when memory runs out.
  [[nodiscard]] bool add(long long id, const char* name, size_t nameSize, const char* path, size_t pathSize);
  // Ready for lookups once every game is added.
  void finish();
  GameNames find(long long id) const;
  // Calls visit(id, names) for each game once (the first row of its id),
  // lowest id first; after finish().
  template <typename Visit>
  void forEach(Visit visit) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i > 0 && entries_[i].id == entries_[i - 1].id) continue;
      visit(entries_[i].id, namesOf(entries_[i]));
    }
  }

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
  GameNames namesOf(const Entry& entry) const;
  HeapArray<Entry> entries_;
  HeapArray<char> texts_;
};

// The reason of a read that found no memory for what it keeps.
inline constexpr char kOutOfMemory[] = "out of memory";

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
  // Brought by an import from another tracker: time this handheld did not
  // measure, whose days are not known.
  bool imported = false;
  long long number = 0;  // its row id: the number a player names it by
  bool edited = false;   // a player trimmed it (play_activity_edit)
  // The game the session counts under: its id, or kNoGame.
  long long game() const { return hasGame ? gameId : kNoGame; }
};

// The part of a session that the statistics count: from its start to its
// end, or to now while it is open. A session whose start cannot be right
// (none, before `earliest`, after now) is undated and counted apart, with
// its recorded play time. An end past now (a clock set back since) stops at
// now; a negative length counts as none.
struct SessionSpan {
  bool dated = false;
  long long start = 0;
  long long end = 0;
  long long seconds() const { return end - start; }
};
SessionSpan spanOf(const SessionRow& row, long long now, long long earliest);

// The recorded seconds of an undated session: its play time when it is
// closed and positive, else none.
long long undatedSecondsOf(const SessionRow& row);

// The end of a closed session, its start plus its length; false when it is
// open, has no start, or the sum does not fit.
bool endOf(const SessionRow& row, long long& end);

// A number of sessions and their seconds.
struct SessionTime {
  long long sessions = 0;
  long long playTime = 0;
  void add(long long seconds) {
    ++sessions;
    playTime += seconds;
  }
};

// The sessions that the figures by day or month count apart.
struct CountedApart {
  SessionTime imported;       // from another tracker: in the totals, on no day
  long long interrupted = 0;  // closed after a power loss or a crash
  SessionTime undated;        // a clock not set: outside the totals
};

enum class SessionOrder {
  Stored,   // as the table gives them: the cheapest pass
  ByStart,  // oldest first; sessions of one second in the order recorded
};

class PlayRecord {
 public:
  // Opens game_logs.sqlite read-only, never creating it, and waits for locks
  // as the library's connections do. Missing: no database file (an empty
  // record, not a failure). Failed: openProblem() tells why.
  Opening open();
  const Problem& openProblem() const { return openProblem_; }

  // Narrows the sessions to the game at `path` (as the library finds it,
  // never adopting an orphan row); false when no game can have that path
  // (the record is then empty).
  bool narrowToGame(const char* path);
  // Narrows the sessions to those of the games `ids` (read through the
  // index on their game); false when memory runs out.
  [[nodiscard]] bool narrowToGames(const HeapArray<long long>& ids);
  // The id of the game at `path` as the library finds it (never adopting an
  // orphan row); -1 when there is none or the rom table cannot be read.
  long long gameIdAtPath(const char* path);

  // The games by id; false when the rom table cannot be read.
  bool readGames(Games& games);

  // About how many sessions the pass will give (the table's last row id),
  // for reserving room; 0 when unknown.
  long long sessionCountHint();

  // Starts the pass over the sessions; false when it cannot.
  bool beginSessions(SessionOrder order = SessionOrder::Stored);
  // The next session into `row`; false at the end or on a failure, which
  // failed() then tells.
  bool nextSession(SessionRow& row);
  bool failed() const { return failed_; }
  // Why the last read failed, while the record is open: "PATH: REASON" with
  // SQLite's message and code, or the reason given to fail() (code
  // SQLITE_OK).
  Problem readProblem() const;
  // Marks the read as failed, for a reason of the reader's (no memory for
  // what it keeps); false.
  bool fail(const char* reason);

 private:
  bool failWithSqlite();
  // Whether the open session `row`, just stepped to, was left open when an
  // earlier boot ended (by its clock record, or by its start without one).
  bool leftOpenByAnEarlierBoot(sqlite3_stmt* stmt, const SessionRow& row) const;

  Connection db_;
  ClockReading clock_;  // read when the pass begins
  Statement sessions_;
  Problem openProblem_;
  char relativePath_[PLAY_ACTIVITY_REL_PATH_SIZE] = "";
  bool oneGame_ = false;
  // ",id,id..." of narrowToGames (empty for no game at all).
  HeapArray<char> games_;
  bool someGames_ = false;
  bool failed_ = false;
  const char* reason_ = nullptr;  // a failure that is not SQLite's
};

// Passes every session of `record` in `order` to `take` (false: no memory
// for it); false when the pass or `take` fails, which the record's
// failureReason() then tells.
template <typename Take>
bool forEachSession(PlayRecord& record, SessionOrder order, Take take) {
  if (!record.beginSessions(order)) return false;
  SessionRow row;
  while (record.nextSession(row)) {
    if (!take(row)) return record.fail(kOutOfMemory);
  }
  return !record.failed();
}

}  // namespace playactivity
