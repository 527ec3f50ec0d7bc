#include "merge_database.h"

#include <cstring>

#include "database.h"
#include "heap_array.h"
#include "schema.h"
#include "untrusted_database.h"

namespace playactivity {

namespace {

// A session of the other database that can come over: closed, with
// whole-number times (its length, and its start, half of its identity). An
// open session's length is not known yet; it comes with a later merge, once
// its own card closed it.
#define HAS_LENGTH "typeof(play_time) = 'integer' AND play_time >= 0"
#define HAS_START "typeof(created_at) = 'integer'"
#define CARRIED_SESSION HAS_LENGTH " AND " HAS_START
// The other database's games that have sessions to carry, and its sessions.
constexpr char kSourceGames[] =
    "SELECT id, file_path, name FROM rom WHERE id IN (SELECT rom_id FROM play_activity "
    "WHERE " CARRIED_SESSION ") ORDER BY id";
// The sessions, each with whether an import on the other card brought it
// (its own play_activity_imported_session, when it has one): such time
// stays imported here.
#define SOURCE_SESSIONS(imported)                                                               \
  "SELECT rom_id, play_time, created_at, updated_at, " imported " FROM play_activity AS p "    \
  "WHERE " CARRIED_SESSION " ORDER BY rowid"
constexpr char kSourceSessions[] = SOURCE_SESSIONS("0");
constexpr char kSourceSessionsWithImported[] = SOURCE_SESSIONS(
    "EXISTS(SELECT 1 FROM play_activity_imported_session AS i "
    "WHERE " PLAY_ACTIVITY_IMPORT_MARK_MATCHES_OF("i", "p") ")");
#undef SOURCE_SESSIONS
// The paths the other card moved a game away from (its own
// play_activity_moved, when it has one).
constexpr char kSourceFormerPaths[] =
    "SELECT old_path FROM play_activity_moved WHERE rom_id = ?1 ORDER BY old_path";
// The sessions that stay behind for what they lack, each counted once, by
// the first of: a close (play_time NULL), a length, a start.
constexpr char kSessionsLeftBehind[] =
    "SELECT IFNULL(sum(play_time IS NULL), 0), "
    "IFNULL(sum(play_time IS NOT NULL AND NOT (" HAS_LENGTH ")), 0), "
    "IFNULL(sum((" HAS_LENGTH ") AND NOT (" HAS_START ")), 0) FROM play_activity";
#undef CARRIED_SESSION
#undef HAS_START
#undef HAS_LENGTH

// One of the other database's games and this card's id for it, in the
// order of the other database's ids; a game that is not carried (no path
// or name that can be stored) keeps its place, so that its sessions are
// told from those of no game.
struct GameMapping {
  long long sourceId;
  long long romId;
  bool carried;
};
using GameMap = HeapArray<GameMapping>;

// The other database and the merge's view of it.
struct Source {
  sqlite3* db;
  const char* path;
  Problem& problem;

  // A read failed after the file's checks: damaged after all.
  bool fail() const {
    describeProblem(problem, "%s: cannot be read: %s", path, sqlite3_errmsg(db));
    return false;
  }
  bool outOfMemory() const {
    describeProblem(problem, "%s: out of memory", path);
    return false;
  }
};

const char* columnText(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) != SQLITE_TEXT) return nullptr;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  // A text with a NUL inside names no path or name that can be stored.
  if (text == nullptr || std::strlen(text) != static_cast<size_t>(sqlite3_column_bytes(row, column))) {
    return nullptr;
  }
  return text;
}

// When the other card moved its game `sourceId` away from a path that
// still has an entry here (or that this card moved too), that entry: the
// game's sessions are the ones it holds. -1 otherwise.
bool entryAtFormerPath(const Statement& formerPaths, long long sourceId,
                       const CardDatabase& card, FoundGame& found) {
  sqlite3_stmt* stmt = formerPaths.get();
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, sourceId);
  found = {};
  bool ok = true;
  while (ok && found.id == -1 && sqlite3_step(stmt) == SQLITE_ROW) {
    const char* oldPath = columnText(stmt, 0);
    if (oldPath == nullptr || oldPath[0] == '\0') continue;
    CardGame former;
    gameAtRelativePath(former, oldPath);
    ok = findCardGame(card, former, Lookup::Known, found);
  }
  sqlite3_reset(stmt);
  return ok;
}

// This card's game for the other card's game at `path`: its entry, or
// where this card moved it; else, when the other card moved it here from
// a path this card knows, that path's entry; else the library's rules.
bool gameForSourcePath(const CardDatabase& card, const Statement& formerPaths,
                       long long sourceId, const char* path, FoundGame& found) {
  CardGame game;
  gameAtRelativePath(game, path);
  if (formerPaths) {
    if (!findCardGame(card, game, Lookup::Known, found)) return false;
    if (found.id != -1) return true;
    if (!entryAtFormerPath(formerPaths, sourceId, card, found)) return false;
    if (found.id != -1) return true;
  }
  return findCardGame(card, game, Lookup::Carried, found);
}

// The other card's moves, when it has any; false when its table of them
// cannot be read.
bool prepareFormerPaths(const Source& source, Statement& formerPaths) {
  if (!hasTable(source.db, kMovedGamesTable)) return true;
  formerPaths = prepare(quietly(source.db), kSourceFormerPaths);
  return formerPaths || source.fail();
}

// Each of the other database's games to this card's game id.
bool mapGames(const Source& source, const CardDatabase& card, GameMap& map, MergeResult& result) {
  const Statement games = prepare(quietly(source.db), kSourceGames);
  if (!games) return source.fail();
  Statement formerPaths;
  if (!prepareFormerPaths(source, formerPaths)) return false;
  int rc;
  while ((rc = sqlite3_step(games.get())) == SQLITE_ROW) {
    const long long sourceId = sqlite3_column_int64(games.get(), 0);
    const char* path = columnText(games.get(), 1);
    const char* name = columnText(games.get(), 2);
    FoundGame found;
    if (path != nullptr && path[0] != '\0') {
      if (!gameForSourcePath(card, formerPaths, sourceId, path, found)) return false;
    } else if (name != nullptr && name[0] != '\0') {
      if (!findOrphan(card, name, found)) return false;
    }
    const bool carried = found.id != -1;
    if (!carried) ++result.gamesSkipped;
    if (!map.push_back({sourceId, found.id, carried})) return source.outOfMemory();
  }
  return rc == SQLITE_DONE || source.fail();
}

// The other database's game `sourceId`; null when it has no such game.
const GameMapping* mappedGame(const GameMap& map, long long sourceId) {
  size_t low = 0;
  size_t high = map.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (map[middle].sourceId < sourceId) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < map.size() && map[low].sourceId == sourceId ? &map[low] : nullptr;
}

// The sessions to carry, in the other database's order. A session whose
// rom_id names no game there (none, not a whole number, or no such row) is
// counted in `withoutGame`; one of a game that is not carried is counted
// with its game.
bool readSessions(const Source& source, const GameMap& map, HeapArray<CarriedSession>& incoming,
                  long long& withoutGame) {
  const bool marksImported = hasTable(source.db, kImportedSessionsTable);
  const Statement sessions =
      prepare(quietly(source.db), marksImported ? kSourceSessionsWithImported : kSourceSessions);
  if (!sessions) return source.fail();
  sqlite3_stmt* row = sessions.get();
  int rc;
  while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
    const GameMapping* game = sqlite3_column_type(row, 0) == SQLITE_INTEGER
                                  ? mappedGame(map, sqlite3_column_int64(row, 0))
                                  : nullptr;
    if (game == nullptr) {
      ++withoutGame;
      continue;
    }
    if (!game->carried) continue;
    const long long romId = game->romId;
    const bool endKnown = sqlite3_column_type(row, 3) == SQLITE_INTEGER;
    const CarriedSession session = {romId,
                                    sqlite3_column_int64(row, 2),
                                    sqlite3_column_int64(row, 1),
                                    endKnown ? sqlite3_column_int64(row, 3) : 0,
                                    endKnown,
                                    sqlite3_column_int(row, 4) != 0,
                                    false,
                                    incoming.size()};
    if (!incoming.push_back(session)) return source.outOfMemory();
  }
  return rc == SQLITE_DONE || source.fail();
}

bool countSessionsLeftBehind(const Source& source, MergeResult& result) {
  const Statement counts = prepare(quietly(source.db), kSessionsLeftBehind);
  if (!counts || sqlite3_step(counts.get()) != SQLITE_ROW) return source.fail();
  result.openSessionsSkipped = sqlite3_column_int64(counts.get(), 0);
  result.sessionsWithoutLength = sqlite3_column_int64(counts.get(), 1);
  result.sessionsWithoutStart = sqlite3_column_int64(counts.get(), 2);
  return true;
}

}  // namespace

bool mergeDatabase(const MergeRequest& request, MergeResult& result, Problem& problem) {
  result = {};
  result.source = request.source;
  result.dryRun = request.dryRun;
  const Connection sourceDb(openUntrustedDatabase(request.source, problem));
  if (!sourceDb) return false;
  const Source source = {sourceDb.get(), request.source, problem};

  CardDatabase card(request.dryRun, problem);
  if (!card.open(CardDatabase::Writes::WholeStep)) return false;
  // A merge may bring any number of sessions, more than the journal could
  // hold: one whole step on a copy.
  auto merge = [&] {
    GameMap map;
    HeapArray<CarriedSession> incoming;
    return card.begin() && card.indexForLookups() && mapGames(source, card, map, result) &&
           card.dropLookupIndexes() &&
           readSessions(source, map, incoming, result.sessionsWithoutGame) &&
           carrySessions(card, incoming, result.totals) && countSessionsLeftBehind(source, result) &&
           card.commit();
  };
  return card.runWhole(merge);
}

}  // namespace playactivity
