#include "session_carry.h"

#include <climits>

#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

constexpr char kCardSessions[] =
    "SELECT rom_id, created_at FROM main.play_activity "
    "WHERE typeof(rom_id) = 'integer' AND typeof(created_at) = 'integer';";

bool readCardSessions(const CardDatabase& card, HeapArray<SessionIdentity>& existing) {
  const Statement stmt = prepare(card.database(), kCardSessions);
  if (!stmt) return false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (!existing.push_back({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1)})) {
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
  const HeapArray<CarriedSession>* sessions;
  size_t at;
};

struct NewSessionsTable {
  sqlite3_vtab base;
  const HeapArray<CarriedSession>* sessions;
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
  t->sessions = static_cast<const HeapArray<CarriedSession>*>(sessions);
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
// the program has no runtime for). Value-initialised first, so that the
// members that newer SQLite adds (xIntegrity, ...) are null whatever the
// version. No xCreate: an eponymous-only table.
constexpr sqlite3_module newSessionsModule() {
  sqlite3_module module{};
  module.xConnect = connectNewSessions;
  module.xBestIndex = bestIndexNewSessions;
  module.xDisconnect = disconnectNewSessions;
  module.xOpen = openNewSessions;
  module.xClose = closeNewSessions;
  module.xFilter = filterNewSessions;
  module.xNext = nextNewSession;
  module.xEof = endOfNewSessions;
  module.xColumn = columnOfNewSession;
  module.xRowid = rowidOfNewSession;
  return module;
}
constexpr sqlite3_module kNewSessionsModule = newSessionsModule();

bool addSessions(const CardDatabase& card, const HeapArray<CarriedSession>& incoming) {
  return sqlite3_create_module(card.get(), kNewSessionsTable, &kNewSessionsModule,
                               const_cast<HeapArray<CarriedSession>*>(&incoming)) == SQLITE_OK &&
         fw::execute(card.get(), kAddNewSessions) == SQLITE_OK;
}

bool anyNewImported(const HeapArray<CarriedSession>& incoming) {
  for (const CarriedSession& session : incoming) {
    if (session.isNew && session.imported) return true;
  }
  return false;
}

constexpr char kLastSessionRow[] = "SELECT IFNULL(MAX(rowid), 0) FROM main.play_activity;";
constexpr char kAddedSessions[] =
    "SELECT rowid, rom_id, created_at FROM main.play_activity WHERE rowid > ?1 ORDER BY rowid;";
constexpr char kMarkImported[] =
    "INSERT OR REPLACE INTO main.play_activity_imported_session(session, created_at) VALUES(?1, ?2);";

// Marks the new sessions that are imported time. The rows after
// `lastBefore` are the new sessions in the order they were added (one
// INSERT in the array's order, each row id past the last); each row is
// checked against its session, and a row that is not the one expected
// fails the carry rather than marking another session.
bool markImportedSessions(const CardDatabase& card, const HeapArray<CarriedSession>& incoming,
                          long long lastBefore) {
  if (fw::execute(card.get(), kImportedSessionsSchema) != SQLITE_OK) return false;
  const Statement added = prepare(card.database(), kAddedSessions);
  const Statement mark = prepare(card.database(), kMarkImported);
  if (!added || !mark) return false;
  sqlite3_bind_int64(added.get(), 1, lastBefore);
  for (const CarriedSession& session : incoming) {
    if (!session.isNew) continue;
    if (sqlite3_step(added.get()) != SQLITE_ROW) return false;
    const long long row = sqlite3_column_int64(added.get(), 0);
    if (sqlite3_column_int64(added.get(), 1) != session.romId ||
        sqlite3_column_int64(added.get(), 2) != session.start) {
      return false;
    }
    if (!session.imported) continue;
    sqlite3_bind_int64(mark.get(), 1, row);
    sqlite3_bind_int64(mark.get(), 2, session.start);
    const int rc = sqlite3_step(mark.get());
    sqlite3_reset(mark.get());
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

}  // namespace

bool carrySessions(const CardDatabase& card, HeapArray<CarriedSession>& incoming,
                   CarryTotals& totals) {
  HeapArray<SessionIdentity> existing;
  if (!readCardSessions(card, existing)) return card.fail("cannot read the sessions");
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
  if (card.dryRun()) {
    totals.gamesAdded = newGamesBelowZero;
    return true;
  }
  // Imported time stays imported: the marks follow the sessions they name.
  const bool marks = anyNewImported(incoming);
  const long long lastBefore = marks ? queryNumber(card.database(), kLastSessionRow, -1) : 0;
  if (lastBefore < 0) return card.fail("cannot read the sessions");
  if (!addSessions(card, incoming)) return card.fail("cannot add the sessions");
  if (marks && !markImportedSessions(card, incoming, lastBefore)) {
    return card.fail("cannot mark the imported sessions");
  }
  const long long romRows = card.romRows();
  if (romRows < 0) return card.fail("cannot read the games");
  totals.gamesAdded = romRows - card.romRowsAtBegin();
  return true;
}

}  // namespace playactivity
