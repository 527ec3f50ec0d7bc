#include "carry.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "card_paths.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "json_string.h"
#include "library_messages.h"
#include "lock_wait.h"
#include "play_activity.h"
#include "sqlite_calls.h"

namespace playactivity_cli {

namespace {

// What a dry run reads when the card has no database yet: the columns that
// the lookups and the counting read, nothing more. It lives in memory only.
constexpr char kEmptyStandIn[] =
    "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, "
    "image_path TEXT);"
    "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER, "
    "updated_at INTEGER);";

// The work tables live in memory: they are the command's, never the card's.
constexpr char kWorkTables[] =
    "PRAGMA temp_store=MEMORY;"
    "CREATE TEMP TABLE carry_incoming(rom_id INTEGER, play_time INTEGER, created_at INTEGER, "
    "updated_at INTEGER);";

// How many sessions of each game already start in each second.
constexpr char kExistingStarts[] =
    "CREATE TEMP TABLE carry_existing(rom_id INTEGER, created_at INTEGER, n INTEGER, "
    "PRIMARY KEY(rom_id, created_at)) WITHOUT ROWID;"
    "INSERT INTO carry_existing SELECT rom_id, created_at, count(*) FROM main.play_activity "
    "WHERE rom_id IS NOT NULL AND created_at IS NOT NULL GROUP BY rom_id, created_at;";

// The incoming sessions beyond those already here, in the order they came.
constexpr char kNewSessions[] =
    "CREATE TEMP TABLE carry_new AS "
    "SELECT i.rom_id, i.play_time, i.created_at, i.updated_at FROM ("
    "  SELECT rowid AS seq, rom_id, play_time, created_at, updated_at, "
    "  row_number() OVER (PARTITION BY rom_id, created_at ORDER BY rowid) AS ordinal "
    "  FROM carry_incoming) AS i "
    "LEFT JOIN carry_existing AS e ON e.rom_id = i.rom_id AND e.created_at = i.created_at "
    "WHERE i.ordinal > coalesce(e.n, 0) ORDER BY i.seq;";

constexpr char kNewTotals[] =
    "SELECT count(*), total(play_time), count(DISTINCT CASE WHEN rom_id < 0 THEN rom_id END) "
    "FROM carry_new;";

constexpr char kAddNewSessions[] =
    "INSERT INTO main.play_activity(rom_id, play_time, created_at, updated_at) "
    "SELECT rom_id, play_time, created_at, updated_at FROM carry_new;";

bool databaseIsMissing() { return access(kDatabasePath, F_OK) != 0 && errno == ENOENT; }

sqlite3* openWith(const char* path, int flags) {
  sqlite3* opened = nullptr;
  sqlite3_open_v2(path, &opened, flags, nullptr);
  return opened;
}

// The library's connection, with its messages kept off standard output.
sqlite3* openThroughLibrary() {
  LibraryMessages messages;
  sqlite3* db = play_activity_db_open();
  messages.finish();
  return db;
}

long long firstInteger(sqlite3* db, const char* sql, bool& ok) {
  sqlite3_stmt* prepared = nullptr;
  ok = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr) == SQLITE_OK;
  fw::Statement stmt(prepared);
  if (!ok) return 0;
  const int rc = sqlite3_step(stmt.get());
  ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  return rc == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

}  // namespace

bool parseCarryArguments(Invocation& invocation, int wanted, bool takesSystem, CarryArguments& out) {
  int operands = 0;
  bool optionsEnded = false;
  for (int i = 0; i < invocation.argumentCount; ++i) {
    const char* word = invocation.arguments[i];
    const std::string_view arg = word;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--dry-run" && !out.dryRun) {
      out.dryRun = true;
    } else if (!optionsEnded && arg == "--json" && !out.json) {
      out.json = true;
    } else if (!optionsEnded && takesSystem && arg == "--system" && out.system == nullptr) {
      if (i + 1 == invocation.argumentCount || invocation.arguments[i + 1][0] == '\0') {
        invocation.error = "--system needs a folder name";
        return false;
      }
      out.system = invocation.arguments[++i];
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      invocation.error = "unknown or repeated option: ";
      invocation.errorDetail = arg;
      return false;
    } else if (operands == wanted) {
      invocation.error = "unexpected argument: ";
      invocation.errorDetail = arg;
      return false;
    } else if (arg.empty()) {
      invocation.error = "a path is empty";
      return false;
    } else {
      out.operands[operands++] = word;
    }
  }
  if (operands < wanted) {
    invocation.error = wanted == 1 ? "missing the path" : "missing a path";
    return false;
  }
  return true;
}

int reportCarryFailure(const char* what, const char* reason) {
  std::fprintf(stderr, "playactivity: %s: %s\n", what, reason);
  return kFailed;
}

bool CardDatabase::open() {
  if (!dryRun_) {
    db_.reset(openThroughLibrary());
    if (!db_) {
      if (!reportUnopenableDatabase()) reportCarryFailure(kDatabasePath, "cannot be opened");
      return false;
    }
  } else if (databaseIsMissing()) {
    // Nothing to read: everything would be new.
    db_.reset(openWith(":memory:", SQLITE_OPEN_READWRITE));
    if (!db_ || fw::execute(db_.get(), kEmptyStandIn) != SQLITE_OK) {
      reportCarryFailure(kDatabasePath, "out of memory");
      return false;
    }
  } else {
    db_.reset(openWith(kDatabasePath, SQLITE_OPEN_READONLY));
    if (sqlite3_errcode(db_.get()) != SQLITE_OK) {
      reportOpenFailure(db_.get());
      return false;
    }
    // Another program may be writing: wait for its lock as the library does.
    fw::waitForLocks(db_.get());
  }
  if (fw::execute(db_.get(), kWorkTables) != SQLITE_OK) {
    fail("its work tables");
    return false;
  }
  return true;
}

bool CardDatabase::begin() {
  // A run takes the write lock before it reads anything it decides on; a
  // dry run reads one consistent state.
  if (fw::execute(db_.get(), dryRun_ ? "BEGIN;" : "BEGIN IMMEDIATE;") == SQLITE_OK) return true;
  fail("cannot begin the transaction");
  return false;
}

bool CardDatabase::commit() {
  if (dryRun_) {
    fw::execute(db_.get(), "ROLLBACK;");
    return true;
  }
  if (fw::execute(db_.get(), "COMMIT;") == SQLITE_OK) return true;
  fail("cannot commit");
  fw::execute(db_.get(), "ROLLBACK;");
  return false;
}

int CardDatabase::fail(const char* step) const {
  std::fprintf(stderr, "playactivity: %s: %s: %s\n", kDatabasePath, step,
               db_ ? sqlite3_errmsg(db_.get()) : "out of memory");
  return kFailed;
}

bool executeOrReport(const CardDatabase& db, const char* sql) {
  if (fw::execute(db.get(), sql) == SQLITE_OK) return true;
  db.fail("a statement failed");
  return false;
}

long long gameIdForPath(const CardDatabase& db, const char* relativePath, long long& nextNewId) {
  // The library takes a game path as its callers give it; under the games
  // root it comes back to the same relative path.
  char path[PLAY_ACTIVITY_REL_PATH_SIZE + sizeof GAMES_ROOT + 1];
  const int written = std::snprintf(path, sizeof path, "%s/%s", GAMES_ROOT, relativePath);
  if (written < 0 || static_cast<size_t>(written) >= sizeof path) return -1;
  if (!db.dryRun()) return __db_rom_find_by_file_path(db.get(), path, true);

  int id = __db_get_rom_id_by_path(db.get(), path);
  if (id == -1) id = __db_get_orphan_rom_id(db.get(), path);
  if (id != -1) return id;
  char relative[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!__ensure_rel_path(relative, path)) return -1;
  return nextNewId--;
}

long long romRowCount(const CardDatabase& db) {
  bool ok = false;
  return firstInteger(db.get(), "SELECT count(*) FROM main.rom;", ok);
}

bool carrySessions(const CardDatabase& db, long long romRowsBefore, CarryTotals& totals) {
  if (!executeOrReport(db, kExistingStarts) || !executeOrReport(db, kNewSessions)) return false;

  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db.get(), kNewTotals, -1, &prepared, nullptr) != SQLITE_OK) {
    db.fail("a statement failed");
    return false;
  }
  fw::Statement stmt(prepared);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
    db.fail("a statement failed");
    return false;
  }
  totals.sessionsAdded = sqlite3_column_int64(stmt.get(), 0);
  totals.secondsAdded = static_cast<long long>(sqlite3_column_double(stmt.get(), 1));
  totals.gamesAdded = sqlite3_column_int64(stmt.get(), 2);
  stmt.reset();

  if (db.dryRun()) return true;
  if (!executeOrReport(db, kAddNewSessions)) return false;
  totals.gamesAdded = romRowCount(db) - romRowsBefore;
  return true;
}

void printJsonString(std::FILE* out, std::string_view text) {
  fw::writeJsonString(
      text, [](void* context, const char* bytes, size_t count) {
        std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context));
      },
      out);
}

void printTotals(std::FILE* out, const CarryTotals& totals, bool dryRun, bool json) {
  if (json) {
    std::fprintf(out, "\"dry_run\":%s,\"games_added\":%lld,\"sessions_added\":%lld,\"seconds_added\":%lld",
                 dryRun ? "true" : "false", totals.gamesAdded, totals.sessionsAdded,
                 totals.secondsAdded);
    return;
  }
  char length[fw::kDurationTextSize];
  serializeTime(length, totals.secondsAdded > INT_MAX ? INT_MAX : static_cast<int>(totals.secondsAdded));
  std::fprintf(out, "%s %lld games, %lld sessions, %lld seconds (%s)\n", dryRun ? "would add" : "added",
               totals.gamesAdded, totals.sessionsAdded, totals.secondsAdded, length);
}

}  // namespace playactivity_cli
