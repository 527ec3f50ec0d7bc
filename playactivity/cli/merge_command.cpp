// playactivity merge [--dry-run] [--json] OTHER_DATABASE
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "carry.h"
#include "carry_commands.h"
#include "exit_status.h"
#include "library_messages.h"
#include "play_activity.h"
#include "sqlite_owners.h"
#include "untrusted_database.h"

namespace playactivity_cli {

namespace {

// The other database's games that have sessions to carry, and its sessions:
// closed ones only, with whole-number times. An open session's length is
// not known yet; it comes with a later merge, once its own card closed it.
constexpr char kSourceGames[] =
    "SELECT id, file_path, name FROM rom WHERE id IN (SELECT rom_id FROM play_activity "
    "WHERE typeof(play_time) = 'integer' AND play_time >= 0 AND typeof(created_at) = 'integer') "
    "ORDER BY id";
constexpr char kSourceSessions[] =
    "SELECT rom_id, play_time, created_at, updated_at FROM play_activity "
    "WHERE typeof(play_time) = 'integer' AND play_time >= 0 AND typeof(created_at) = 'integer' "
    "ORDER BY rowid";
// The paths the other card moved a game away from (its own
// play_activity_moved, when it has one).
constexpr char kSourceFormerPaths[] =
    "SELECT old_path FROM play_activity_moved WHERE rom_id = ?1 ORDER BY old_path";
constexpr char kOpenSessions[] = "SELECT count(*) FROM play_activity WHERE play_time IS NULL";

// A game without a path (a row other programs left) comes over as such a
// row: the one named like it here, or a new one.
constexpr char kAddOrphan[] = "INSERT INTO rom(type, name, image_path) VALUES('ORPHAN', ?1, '');";

// One of the other database's games and this card's id for it, in the
// order of the other database's ids.
struct GameMapping {
  long long sourceId;
  long long romId;
};
using GameMap = GrowingArray<GameMapping>;

struct MergeCounts {
  CarryTotals totals;
  long long openSkipped = 0;
  long long gamesSkipped = 0;
};

// The other database failed a read after its checks: damaged after all.
bool reportSourceFailure(sqlite3* source, const char* sourcePath) {
  std::fprintf(stderr, "playactivity: %s: cannot be read: %s\n", sourcePath, sqlite3_errmsg(source));
  return false;
}

const char* columnText(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) != SQLITE_TEXT) return nullptr;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  // A text with a NUL inside names no path or name that can be stored.
  if (text == nullptr || std::strlen(text) != static_cast<size_t>(sqlite3_column_bytes(row, column))) {
    return nullptr;
  }
  return text;
}

long long orphanIdForName(const CardDatabase& card, const char* name, long long& nextNewId) {
  const int id = __db_get_orphan_rom_id(card.get(), name);
  if (id != -1) return id;
  if (card.dryRun()) return nextNewId--;
  fw::Statement add = prepareStatement(card.get(), kAddOrphan);
  if (!add || sqlite3_bind_text(add.get(), 1, name, -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_step(add.get()) != SQLITE_DONE) {
    return -1;
  }
  return sqlite3_last_insert_rowid(card.get());
}

// When the other card moved its game `sourceId` away from a path that
// still has an entry here (or that this card moved too), that entry: the
// game's sessions are the ones it holds. -1 otherwise.
long long entryAtFormerPath(const fw::Statement& formerPaths, long long sourceId,
                            const CardDatabase& card) {
  sqlite3_stmt* stmt = formerPaths.get();
  if (stmt == nullptr) return -1;
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, sourceId);
  long long id = -1;
  while (id == -1 && sqlite3_step(stmt) == SQLITE_ROW) {
    const char* oldPath = columnText(stmt, 0);
    if (oldPath != nullptr && oldPath[0] != '\0') id = knownGameForPath(card, oldPath);
  }
  sqlite3_reset(stmt);
  return id;
}

// This card's game for the other card's game at `path`: its entry, or
// where this card moved it; else, when the other card moved it here from
// a path this card knows, that path's entry; else the library's rules.
long long gameForSourcePath(const CardDatabase& card, const fw::Statement& formerPaths,
                            long long sourceId, const char* path, long long& nextNewId) {
  if (formerPaths && knownGameForPath(card, path) == -1) {
    const long long former = entryAtFormerPath(formerPaths, sourceId, card);
    if (former != -1) return former;
  }
  return gameIdForPath(card, path, nextNewId);
}

// Each of the other database's games to this card's game id.
bool mapGames(sqlite3* source, const char* sourcePath, const CardDatabase& card, GameMap& map,
              MergeCounts& counts) {
  fw::Statement games = prepareStatement(source, kSourceGames);
  if (!games) return reportSourceFailure(source, sourcePath);
  // Null when the other card never moved a game.
  const fw::Statement formerPaths = prepareStatement(source, kSourceFormerPaths);
  long long nextNewId = kFirstNewGameId;
  int rc;
  while ((rc = sqlite3_step(games.get())) == SQLITE_ROW) {
    const char* path = columnText(games.get(), 1);
    const char* name = columnText(games.get(), 2);
    long long id = -1;
    if (path != nullptr && path[0] != '\0') {
      id = gameForSourcePath(card, formerPaths, sqlite3_column_int64(games.get(), 0), path, nextNewId);
    } else if (name != nullptr && name[0] != '\0') {
      id = orphanIdForName(card, name, nextNewId);
    }
    if (id == -1) {
      ++counts.gamesSkipped;
      continue;
    }
    if (!map.add({sqlite3_column_int64(games.get(), 0), id})) {
      reportCarryFailure(sourcePath, "out of memory");
      return false;
    }
  }
  if (rc != SQLITE_DONE) return reportSourceFailure(source, sourcePath);
  return true;
}

// This card's id for the other database's game `sourceId`; -1 for a game
// that is not carried.
long long mappedGame(const GameMap& map, long long sourceId) {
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
  return low < map.size() && map[low].sourceId == sourceId ? map[low].romId : -1;
}

bool readSessions(sqlite3* source, const char* sourcePath, const GameMap& map,
                  GrowingArray<CarriedSession>& incoming) {
  fw::Statement sessions = prepareStatement(source, kSourceSessions);
  if (!sessions) return reportSourceFailure(source, sourcePath);
  sqlite3_stmt* row = sessions.get();
  int rc;
  while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
    const long long romId = mappedGame(map, sqlite3_column_int64(row, 0));
    if (romId == -1) continue;
    const bool endKnown = sqlite3_column_type(row, 3) == SQLITE_INTEGER;
    const CarriedSession session = {romId,
                                    sqlite3_column_int64(row, 2),
                                    sqlite3_column_int64(row, 1),
                                    endKnown ? sqlite3_column_int64(row, 3) : 0,
                                    endKnown,
                                    false,
                                    incoming.size()};
    if (!incoming.add(session)) {
      reportCarryFailure(sourcePath, "out of memory");
      return false;
    }
  }
  if (rc != SQLITE_DONE) return reportSourceFailure(source, sourcePath);
  return true;
}

long long openSessionCount(sqlite3* source) {
  fw::Statement stmt = prepareStatement(source, kOpenSessions);
  return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

bool merge(sqlite3* source, const char* sourcePath, CardDatabase& card, MergeCounts& counts) {
  if (!card.open() || !card.begin()) return false;
  const long long romRowsBefore = romRowCount(card);
  LibraryMessages messages;
  GameMap map;
  GrowingArray<CarriedSession> incoming;
  const bool carried = mapGames(source, sourcePath, card, map, counts) &&
                       readSessions(source, sourcePath, map, incoming) &&
                       carrySessions(card, incoming, romRowsBefore, counts.totals);
  // The library prints only when one of its steps failed; the command's
  // own steps report themselves.
  if (messages.finish()) {
    card.fail("the library could not register a game");
    return false;
  }
  if (!carried) return false;
  counts.openSkipped = openSessionCount(source);
  return card.commit();
}

void printMerge(const MergeCounts& counts, const char* sourcePath, bool dryRun, bool json) {
  if (json) {
    std::fputs("{\"source\":", stdout);
    printJsonString(stdout, sourcePath);
    std::fputc(',', stdout);
    printTotals(stdout, counts.totals, dryRun, true);
    std::printf(",\"open_sessions_skipped\":%lld,\"games_skipped\":%lld}\n", counts.openSkipped,
                counts.gamesSkipped);
    return;
  }
  printTotals(stdout, counts.totals, dryRun, false);
  if (counts.openSkipped > 0) {
    std::printf("skipped %lld open sessions (merge again once they are closed)\n", counts.openSkipped);
  }
  if (counts.gamesSkipped > 0) {
    std::printf("skipped %lld games whose path cannot be stored\n", counts.gamesSkipped);
  }
}

}  // namespace

int runMerge(const Invocation& invocation) {
  Invocation line = invocation;
  CarryArguments arguments;
  if (!parseCarryArguments(line, 1, false, arguments)) return reportUsageError(line);
  const char* sourcePath = arguments.operands[0];

  fw::Connection source(openUntrustedDatabase(sourcePath));
  if (!source) return kFailed;
  CardDatabase card(arguments.dryRun);
  MergeCounts counts;
  if (!merge(source.get(), sourcePath, card, counts)) return kFailed;
  printMerge(counts, sourcePath, arguments.dryRun, arguments.json);
  return kDone;
}

}  // namespace playactivity_cli
