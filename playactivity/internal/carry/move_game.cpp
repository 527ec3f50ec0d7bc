#include "move_game.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card_database.h"
#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

constexpr char kSessionTotals[] =
    "SELECT count(*), total(play_time) FROM play_activity WHERE rom_id = ?1;";

// The steps of a move, in order, each with ?1 the old entry and ?2 the new
// one. A step on an additive table that the card does not have is left out.
struct MoveStep {
  const char* table;  // the additive table the step needs, or null
  const char* sql;
};
constexpr MoveStep kMoveSteps[] = {
    {nullptr, "UPDATE play_activity SET rom_id = ?2 WHERE rom_id = ?1;"},
    // The session clock's records follow their sessions: a record applies
    // only while its rom_id is its session's.
    {kClockTable, "UPDATE play_activity_clock SET rom_id = ?2 WHERE rom_id = ?1;"},
    // What imports gave the old entry is the new entry's: a log both
    // entries took from has given the larger of the two.
    {kImportedTable,
     "INSERT INTO play_activity_imported(rom_id, log, seconds) "
     "SELECT ?2, log, seconds FROM play_activity_imported WHERE rom_id = ?1 AND true "
     "ON CONFLICT(rom_id, log) DO UPDATE SET seconds = max(seconds, excluded.seconds);"},
    {kImportedTable, "DELETE FROM play_activity_imported WHERE rom_id = ?1;"},
    // Where the old path's sessions went, so that a later merge or import
    // of the game at the old path finds them there: the old path leads to
    // the new entry, and so do the paths that led to the old one; the new
    // entry's own path needs no row.
    {nullptr, kMovedGamesSchema},
    {nullptr, "UPDATE play_activity_moved SET rom_id = ?2 WHERE rom_id = ?1;"},
    {nullptr,
     "INSERT OR REPLACE INTO play_activity_moved(old_path, rom_id) "
     "SELECT file_path, ?2 FROM rom WHERE id = ?1 AND file_path IS NOT NULL AND file_path <> '';"},
    {nullptr, "DELETE FROM play_activity_moved WHERE old_path = (SELECT file_path FROM rom WHERE id = ?2);"},
    {nullptr, "DELETE FROM rom WHERE id = ?1;"},
};

struct Entries {
  long long from = -1;
  long long to = -1;
};

// Runs `sql` with ?1 and ?2 bound; a query's first row's two numbers go to
// `first` and `second`.
bool runWithIds(sqlite3* db, const char* sql, const Entries& ids, long long* first = nullptr,
                long long* second = nullptr) {
  const Statement stmt = prepare(quietly(db), sql);
  if (!stmt) return false;
  if (sqlite3_bind_parameter_count(stmt.get()) >= 1) sqlite3_bind_int64(stmt.get(), 1, ids.from);
  if (sqlite3_bind_parameter_count(stmt.get()) >= 2) sqlite3_bind_int64(stmt.get(), 2, ids.to);
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW && first != nullptr) {
    *first = sqlite3_column_int64(stmt.get(), 0);
    if (second != nullptr) *second = static_cast<long long>(sqlite3_column_double(stmt.get(), 1));
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Whether the game at the relative game path `relative` is a file where the
// card keeps games: a regular file in a system's folder under the games
// root (symbolic links followed, and ending there too), in no hidden folder
// (".media" holds the images).
bool isGameFileOnCard(const char* relative) {
  if (relative[0] == '.' || std::strstr(relative, "/.") != nullptr ||
      std::strchr(relative, '/') == nullptr) {
    return false;
  }
  char path[PLAY_ACTIVITY_REL_PATH_SIZE + sizeof GAMES_ROOT + 1];
  std::snprintf(path, sizeof path, "%s/%s", GAMES_ROOT, relative);
  char root[PATH_MAX];
  char file[PATH_MAX];
  struct stat st {};
  if (realpath(GAMES_ROOT, root) == nullptr || realpath(path, file) == nullptr ||
      stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const size_t rootLength = std::strlen(root);
  return std::strncmp(file, root, rootLength) == 0 && file[rootLength] == '/';
}

bool moveHistory(sqlite3* db, const Entries& ids) {
  for (const MoveStep& step : kMoveSteps) {
    if (step.table != nullptr && !hasTable(db, step.table)) continue;
    if (!runWithIds(db, step.sql, ids)) return false;
  }
  return true;
}

// Both games found, the sessions counted and (not in a dry run) moved.
bool moveInTransaction(CardDatabase& card, const CardGame& from, const CardGame& to,
                       bool force, MoveResult& result) {
  FoundGame found;
  if (!findCardGame(card, from, Lookup::OwnEntry, found)) return false;
  if (found.id == -1) return card.refuse(result.from, "no such game in the play history");
  if (!to.game.fits) return card.refuse(result.to, "the path is too long to be stored");
  // A typo, or a path outside the games, would take the game's whole
  // history to a game that is not there.
  if (!force && !isGameFileOnCard(to.game.relativePath)) {
    return card.refuse(result.to, "no game file at this path under " GAMES_ROOT
                                  " (--force moves the history there all the same)");
  }
  Entries ids;
  ids.from = found.id;
  if (!findCardGame(card, to, Lookup::MoveTarget, found)) return false;
  ids.to = found.id;
  result.gameAdded = found.added;
  if (ids.to == ids.from) {
    result.sameGame = true;
    return card.commit();
  }
  if (!runWithIds(card.get(), kSessionTotals, ids, &result.sessionsMoved, &result.secondsMoved)) {
    return card.fail("cannot read the sessions");
  }
  if (!card.dryRun() && !moveHistory(card.get(), ids)) return card.fail("cannot move the sessions");
  return card.commit();
}

}  // namespace

bool moveGame(const MoveRequest& request, MoveResult& result, Problem& problem) {
  result = {};
  result.from = request.from;
  result.to = request.to;
  result.dryRun = request.dryRun;
  // Without a history there is nothing to move, and nothing is made.
  if (databaseIsMissing()) {
    describeProblem(problem, "%s: no such game in the play history", request.from);
    return false;
  }
  CardGame from;
  CardGame to;
  gameAtPath(from, request.from);
  gameAtPath(to, request.to);
  {
    // A few rows, mostly: a transaction in place.
    CardDatabase card(request.dryRun, problem);
    if (!card.open(CardDatabase::Writes::InPlace)) return false;
    if (card.begin() && moveInTransaction(card, from, to, request.force, result)) return true;
    if (request.dryRun || !card.ranOutOfRoom()) return false;
  }
  // A game with more sessions than the journal holds (the transaction was
  // rolled back): the whole move as one step on a copy.
  MoveResult whole = {};
  whole.from = request.from;
  whole.to = request.to;
  CardDatabase card(false, problem);
  if (!card.open(CardDatabase::Writes::WholeStep)) return false;
  auto move = [&] { return card.begin() && moveInTransaction(card, from, to, request.force, whole); };
  if (!card.runWhole(move)) return false;
  result = whole;
  return true;
}

}  // namespace playactivity
