// playactivity move [--dry-run] [--json] OLD_PATH NEW_PATH
#include <sqlite3.h>

#include <climits>
#include <cstdio>

#include "carry.h"
#include "carry_commands.h"
#include "duration_text.h"
#include "exit_status.h"
#include "library_messages.h"
#include "play_activity.h"
#include "schema.h"
#include "sqlite_calls.h"
#include "sqlite_owners.h"

namespace playactivity_cli {

namespace {

constexpr char kSessionTotals[] =
    "SELECT count(*), total(play_time) FROM play_activity WHERE rom_id = ?1;";
constexpr char kMoveSessions[] = "UPDATE play_activity SET rom_id = ?2 WHERE rom_id = ?1;";
// The session clock's records follow their sessions: a record applies only
// while its rom_id is its session's.
constexpr char kClockTable[] = "play_activity_clock";
constexpr char kMoveClock[] = "UPDATE play_activity_clock SET rom_id = ?2 WHERE rom_id = ?1;";
// What imports gave the old entry is the new entry's: a log both entries
// took from has given the larger of the two.
constexpr char kMoveImported[] =
    "INSERT INTO play_activity_imported(rom_id, log, seconds) "
    "SELECT ?2, log, seconds FROM play_activity_imported WHERE rom_id = ?1 AND true "
    "ON CONFLICT(rom_id, log) DO UPDATE SET seconds = max(seconds, excluded.seconds);";
constexpr char kDropOldImported[] = "DELETE FROM play_activity_imported WHERE rom_id = ?1;";
// The old path leads to the new entry, and so do the paths that led to the
// old one; the new entry's own path needs no row.
constexpr char kRepointMoves[] = "UPDATE play_activity_moved SET rom_id = ?2 WHERE rom_id = ?1;";
constexpr char kRecordMove[] =
    "INSERT OR REPLACE INTO play_activity_moved(old_path, rom_id) "
    "SELECT file_path, ?2 FROM rom WHERE id = ?1 AND file_path IS NOT NULL AND file_path <> '';";
constexpr char kForgetNewPath[] =
    "DELETE FROM play_activity_moved WHERE old_path = (SELECT file_path FROM rom WHERE id = ?2);";
constexpr char kDropOldGame[] = "DELETE FROM rom WHERE id = ?1;";

struct Move {
  const char* from;
  const char* to;
  int fromId = -1;
  int toId = -1;
  bool gameAdded = false;  // the game at `to` had no entry yet
  long long sessions = 0;
  long long seconds = 0;
};

// Runs `sql` with ?1 and ?2 bound; a query's first row's two numbers go to
// `first` and `second`.
bool runWithIds(sqlite3* db, const char* sql, long long a, long long b, long long* first = nullptr,
                long long* second = nullptr) {
  fw::Statement stmt = prepareStatement(db, sql);
  if (!stmt) return false;
  if (sqlite3_bind_parameter_count(stmt.get()) >= 1) sqlite3_bind_int64(stmt.get(), 1, a);
  if (sqlite3_bind_parameter_count(stmt.get()) >= 2) sqlite3_bind_int64(stmt.get(), 2, b);
  const int rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_ROW && first != nullptr) {
    *first = sqlite3_column_int64(stmt.get(), 0);
    if (second != nullptr) *second = static_cast<long long>(sqlite3_column_double(stmt.get(), 1));
  }
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Whether the card has the table `name` (other programs' tables, and the
// command's own, are made only when first needed).
bool hasTable(sqlite3* db, const char* name) {
  fw::Statement stmt =
      prepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  return stmt && sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// The game at `to`, by the library's rules: its entry, an orphan named like
// it, or (not in a dry run) a new entry.
int targetGame(const CardDatabase& card, Move& move) {
  const int existing = __db_get_rom_id_by_path(card.get(), move.to);
  if (existing != -1) return existing;
  move.gameAdded = __db_get_orphan_rom_id(card.get(), move.to) == -1;
  if (!card.dryRun()) return __db_rom_find_by_file_path(card.get(), move.to, true);
  char relative[PLAY_ACTIVITY_REL_PATH_SIZE];
  // A dry run stands in for the entry that the run would make.
  return __ensure_rel_path(relative, move.to) ? INT_MIN : -1;
}

// Records where the old path's sessions went, so that a later merge or
// import of the game at the old path finds them there.
bool recordMove(const CardDatabase& card, const Move& move) {
  sqlite3* db = card.get();
  return fw::execute(db, playactivity::kMovedGamesSchema) == SQLITE_OK &&
         runWithIds(db, kRepointMoves, move.fromId, move.toId) &&
         runWithIds(db, kRecordMove, move.fromId, move.toId) &&
         runWithIds(db, kForgetNewPath, move.fromId, move.toId);
}

bool moveHistory(const CardDatabase& card, const Move& move) {
  sqlite3* db = card.get();
  return runWithIds(db, kMoveSessions, move.fromId, move.toId) &&
         (!hasTable(db, kClockTable) || runWithIds(db, kMoveClock, move.fromId, move.toId)) &&
         (!hasTable(db, playactivity::kImportedTable) || (runWithIds(db, kMoveImported, move.fromId, move.toId) &&
                                            runWithIds(db, kDropOldImported, move.fromId, 0))) &&
         recordMove(card, move) && runWithIds(db, kDropOldGame, move.fromId, 0);
}

// Finds both games and moves the sessions; the status.
int moveInTransaction(CardDatabase& card, Move& move) {
  LibraryMessages messages;
  move.fromId = __db_get_rom_id_by_path(card.get(), move.from);
  if (move.fromId != -1) move.toId = targetGame(card, move);
  const bool printed = messages.finish();
  if (printed) return card.fail("cannot look the games up");
  if (move.fromId == -1) return reportCarryFailure(move.from, "no such game in the play history");
  if (move.toId == -1) return reportCarryFailure(move.to, "the path is too long to be stored");
  if (move.toId == move.fromId) return kDone;
  if (!runWithIds(card.get(), kSessionTotals, move.fromId, 0, &move.sessions, &move.seconds)) {
    return card.fail("cannot read the sessions");
  }
  if (!card.dryRun() && !moveHistory(card, move)) return card.fail("cannot move the sessions");
  return card.commit() ? kDone : kFailed;
}

void printMove(const Move& move, bool dryRun, bool json) {
  if (json) {
    std::printf("{\"dry_run\":%s,\"from\":", dryRun ? "true" : "false");
    printJsonString(stdout, move.from);
    std::fputs(",\"to\":", stdout);
    printJsonString(stdout, move.to);
    std::printf(",\"game_added\":%s,\"sessions_moved\":%lld,\"seconds_moved\":%lld}\n",
                move.gameAdded ? "true" : "false", move.sessions, move.seconds);
    return;
  }
  if (move.toId == move.fromId) {
    std::printf("nothing to move: both paths name the same game\n");
    return;
  }
  char length[fw::kDurationTextSize];
  serializeTime(length, move.seconds > INT_MAX ? INT_MAX : static_cast<int>(move.seconds));
  std::printf("%s %lld sessions, %lld seconds (%s) from %s to %s%s\n", dryRun ? "would move" : "moved",
              move.sessions, move.seconds, length, move.from, move.to,
              move.gameAdded ? (dryRun ? " (a new entry would be made)" : " (a new entry)") : "");
}

}  // namespace

int runMove(const Invocation& invocation) {
  Invocation line = invocation;
  CarryArguments arguments;
  if (!parseCarryArguments(line, 2, false, arguments)) return reportUsageError(line);
  Move move;
  move.from = arguments.operands[0];
  move.to = arguments.operands[1];

  // Without a history there is nothing to move, and nothing is made.
  if (cardDatabaseIsMissing()) return reportCarryFailure(move.from, "no such game in the play history");
  CardDatabase card(arguments.dryRun);
  if (!card.open() || !card.begin()) return kFailed;
  const int status = moveInTransaction(card, move);
  if (status != kDone) return status;
  printMove(move, arguments.dryRun, arguments.json);
  return kDone;
}

}  // namespace playactivity_cli
