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

// The command's own tables, for its small lists, live in memory: they are
// the command's, never the card's. The card's 64 MiB page cache (a negative
// size is KiB) holds the pages that a merge of many sessions touches.
constexpr char kWorkSettings[] = "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536;";

constexpr char kCardSessions[] =
    "SELECT rom_id, created_at FROM main.play_activity "
    "WHERE typeof(rom_id) = 'integer' AND typeof(created_at) = 'integer';";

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

}  // namespace

fw::Statement prepareStatement(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  return fw::Statement(stmt);
}

bool cardDatabaseIsMissing() { return access(kDatabasePath, F_OK) != 0 && errno == ENOENT; }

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
  } else if (cardDatabaseIsMissing()) {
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
  if (fw::execute(db_.get(), kWorkSettings) != SQLITE_OK) {
    fail("cannot set up the connection");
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

long long CardDatabase::movedGame(const char* relativePath) const {
  if (!movedGameLooked_) {
    movedGameLooked_ = true;
    // A card without the table (nothing moved yet) fails the preparation.
    movedGame_ = prepareStatement(db_.get(),
                                  "SELECT m.rom_id FROM main.play_activity_moved m "
                                  "JOIN main.rom r ON r.id = m.rom_id WHERE m.old_path = ?1;");
  }
  sqlite3_stmt* stmt = movedGame_.get();
  if (stmt == nullptr) return -1;
  sqlite3_reset(stmt);
  sqlite3_bind_text(stmt, 1, relativePath, -1, SQLITE_TRANSIENT);
  const long long id = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_reset(stmt);
  return id;
}

bool executeOrReport(const CardDatabase& db, const char* sql) {
  if (fw::execute(db.get(), sql) == SQLITE_OK) return true;
  db.fail("a statement failed");
  return false;
}

namespace {

// A relative game path as the library takes it (under the games root) and
// as it stores it.
struct GamePaths {
  char path[PLAY_ACTIVITY_REL_PATH_SIZE + sizeof GAMES_ROOT + 1];
  char relative[PLAY_ACTIVITY_REL_PATH_SIZE];
};

// False when the path cannot be stored.
bool resolveGamePaths(const char* relativePath, GamePaths& out) {
  // The library takes a game path as its callers give it; under the games
  // root it comes back to the same relative path.
  const int written = std::snprintf(out.path, sizeof out.path, "%s/%s", GAMES_ROOT, relativePath);
  return written >= 0 && static_cast<size_t>(written) < sizeof out.path &&
         __ensure_rel_path(out.relative, out.path);
}

}  // namespace

long long gameIdForPath(const CardDatabase& db, const char* relativePath, long long& nextNewId) {
  GamePaths paths;
  if (!resolveGamePaths(relativePath, paths)) return -1;
  const char* path = paths.path;
  // The moved games are few: their table answers first, and the rom table
  // is scanned a second time only for a game that was moved.
  const long long moved = db.movedGame(paths.relative);
  if (moved != -1 && __db_get_rom_id_by_path(db.get(), path) == -1) return moved;
  if (!db.dryRun()) return __db_rom_find_by_file_path(db.get(), path, true);

  int id = __db_get_rom_id_by_path(db.get(), path);
  if (id == -1) id = __db_get_orphan_rom_id(db.get(), path);
  if (id != -1) return id;
  return nextNewId--;
}

long long knownGameForPath(const CardDatabase& db, const char* relativePath) {
  GamePaths paths;
  if (!resolveGamePaths(relativePath, paths)) return -1;
  const int own = __db_get_rom_id_by_path(db.get(), paths.path);
  return own != -1 ? own : db.movedGame(paths.relative);
}

long long romRowCount(const CardDatabase& db) {
  fw::Statement stmt = prepareStatement(db.get(), "SELECT count(*) FROM main.rom;");
  return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

namespace {

bool readCardSessions(const CardDatabase& db, GrowingArray<SessionIdentity>& existing) {
  fw::Statement stmt = prepareStatement(db.get(), kCardSessions);
  if (!stmt) return false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (!existing.add({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)})) {
      return false;
    }
  }
  return rc == SQLITE_DONE;
}

// The new sessions reach the card through one INSERT ... SELECT from a
// table-valued view of the array (an eponymous virtual table), so that
// SQLite adds them in one statement rather than 100,000 (each statement's
// start and end cost more than its row).
constexpr char kNewSessionsTable[] = "carry_new_sessions";
constexpr char kAddNewSessions[] =
    "INSERT INTO main.play_activity(rom_id, play_time, created_at, updated_at) "
    "SELECT rom_id, play_time, created_at, updated_at FROM carry_new_sessions;";

struct NewSessionsCursor {
  sqlite3_vtab_cursor base;  // first, as SQLite requires
  const GrowingArray<CarriedSession>* sessions;
  size_t at;
};

struct NewSessionsTable {
  sqlite3_vtab base;
  const GrowingArray<CarriedSession>* sessions;
};

void skipOldSessions(NewSessionsCursor& cursor) {
  while (cursor.at < cursor.sessions->size() && !(*cursor.sessions)[cursor.at].isNew) ++cursor.at;
}

int connectNewSessions(sqlite3* db, void* sessions, int, const char* const*, sqlite3_vtab** table,
                       char**) {
  const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(rom_id, play_time, created_at, updated_at)");
  if (rc != SQLITE_OK) return rc;
  auto* t = static_cast<NewSessionsTable*>(sqlite3_malloc(sizeof(NewSessionsTable)));
  if (t == nullptr) return SQLITE_NOMEM;
  *t = {};
  t->sessions = static_cast<const GrowingArray<CarriedSession>*>(sessions);
  *table = &t->base;
  return SQLITE_OK;
}

int disconnectNewSessions(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

int bestIndexNewSessions(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 1e6;
  return SQLITE_OK;
}

int openNewSessions(sqlite3_vtab* table, sqlite3_vtab_cursor** cursor) {
  auto* c = static_cast<NewSessionsCursor*>(sqlite3_malloc(sizeof(NewSessionsCursor)));
  if (c == nullptr) return SQLITE_NOMEM;
  *c = {};
  c->sessions = reinterpret_cast<NewSessionsTable*>(table)->sessions;
  *cursor = &c->base;
  return SQLITE_OK;
}

int closeNewSessions(sqlite3_vtab_cursor* cursor) {
  sqlite3_free(cursor);
  return SQLITE_OK;
}

NewSessionsCursor& cursorOf(sqlite3_vtab_cursor* cursor) {
  return *reinterpret_cast<NewSessionsCursor*>(cursor);
}

int filterNewSessions(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  cursorOf(cursor).at = 0;
  skipOldSessions(cursorOf(cursor));
  return SQLITE_OK;
}

int nextNewSession(sqlite3_vtab_cursor* cursor) {
  ++cursorOf(cursor).at;
  skipOldSessions(cursorOf(cursor));
  return SQLITE_OK;
}

int endOfNewSessions(sqlite3_vtab_cursor* cursor) {
  return cursorOf(cursor).at >= cursorOf(cursor).sessions->size();
}

int columnOfNewSession(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const CarriedSession& s = (*cursorOf(cursor).sessions)[cursorOf(cursor).at];
  switch (column) {
    case 0: sqlite3_result_int64(context, s.romId); break;
    case 1: sqlite3_result_int64(context, s.length); break;
    case 2: sqlite3_result_int64(context, s.start); break;
    default:
      if (s.endKnown) {
        sqlite3_result_int64(context, s.end);
      } else {
        sqlite3_result_null(context);
      }
  }
  return SQLITE_OK;
}

int rowidOfNewSession(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(cursorOf(cursor).at);
  return SQLITE_OK;
}

// Constant-initialised (a function-local static would need a guard, which
// the program has no runtime for). No xCreate: an eponymous-only table.
constexpr sqlite3_module kNewSessionsModule = {
    0,                      // iVersion
    nullptr,                // xCreate
    connectNewSessions,     // xConnect
    bestIndexNewSessions,   // xBestIndex
    disconnectNewSessions,  // xDisconnect
    nullptr,                // xDestroy
    openNewSessions,        // xOpen
    closeNewSessions,       // xClose
    filterNewSessions,      // xFilter
    nextNewSession,         // xNext
    endOfNewSessions,       // xEof
    columnOfNewSession,     // xColumn
    rowidOfNewSession,      // xRowid
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool addSessions(const CardDatabase& db, const GrowingArray<CarriedSession>& incoming) {
  return sqlite3_create_module(db.get(), kNewSessionsTable, &kNewSessionsModule,
                               const_cast<GrowingArray<CarriedSession>*>(&incoming)) == SQLITE_OK &&
         fw::execute(db.get(), kAddNewSessions) == SQLITE_OK;
}

}  // namespace

bool carrySessions(const CardDatabase& db, GrowingArray<CarriedSession>& incoming,
                   long long romRowsBefore, CarryTotals& totals) {
  GrowingArray<SessionIdentity> existing;
  if (!readCardSessions(db, existing)) {
    db.fail("cannot read the sessions");
    return false;
  }
  const long long newGamesBelowZero = markNewSessions(incoming, existing);
  for (size_t i = 0; i < incoming.size(); ++i) {
    if (!incoming[i].isNew) continue;
    ++totals.sessionsAdded;
    // Another card's lengths are whatever its file holds: the sum stops at
    // the largest number rather than wrapping.
    if (__builtin_add_overflow(totals.secondsAdded, incoming[i].length, &totals.secondsAdded)) {
      totals.secondsAdded = LLONG_MAX;
    }
  }
  if (db.dryRun()) {
    totals.gamesAdded = newGamesBelowZero;
    return true;
  }
  if (!addSessions(db, incoming)) {
    db.fail("cannot add the sessions");
    return false;
  }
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
