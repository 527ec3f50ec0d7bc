#include "play_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "card_paths.h"
#include "game_lookup.h"
#include "games.h"
#include "schema.h"
#include "session_clock.h"

namespace playactivity {

namespace {

// The columns of a session: its game, start and length, what its clock
// record says (interrupted, whether there is one, its boot, its last
// checkpoint) and whether an import brought it. A record counts while it
// still belongs to its session (same row, game and start); a session was
// imported when a mark of the import names its row and start.
#define SESSION_COLUMNS "SELECT p.rom_id, p.created_at, p.play_time, "
#define CLOCK_COLUMNS "c.interrupted, c.session IS NOT NULL, c.boot_id, c.played, "
#define NO_CLOCK_COLUMNS "0, 0, NULL, 0, "
#define CLOCK_JOIN " LEFT JOIN play_activity_clock AS c ON " PLAY_ACTIVITY_CLOCK_MATCHES_OF("c", "p")
#define IMPORTED_COLUMN "i.session IS NOT NULL, "
#define NUMBER_COLUMNS "p.rowid, "
#define EDITED_COLUMN \
  "EXISTS(SELECT 1 FROM play_activity_edit AS e WHERE " PLAY_ACTIVITY_EDIT_MATCHES_OF("e", "p") ")"
#define IMPORTED_JOIN \
  " LEFT JOIN play_activity_imported_session AS i ON " PLAY_ACTIVITY_IMPORT_MARK_MATCHES_OF("i", "p")
#define OF_ONE_GAME " WHERE p.rom_id = (" PLAY_ACTIVITY_GAME_ID_BY_PATH("?1") ")"
#define BY_START " ORDER BY p.created_at, p.rowid"

constexpr char kGames[] = "SELECT id, name, file_path FROM rom";
constexpr char kLastSession[] = "SELECT MAX(rowid) FROM play_activity";

// A text column's bytes (NUL bytes included), or null for NULL.
const char* textColumn(sqlite3_stmt* row, int column, size_t& size) {
  size = 0;
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return nullptr;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_blob(row, column));
  size = static_cast<size_t>(sqlite3_column_bytes(row, column));
  return bytes != nullptr ? bytes : "";
}

}  // namespace

bool Games::add(long long id, const char* name, size_t nameSize, const char* path, size_t pathSize) {
  // After a failure the games are given up whole, texts and all.
  Entry entry{id, entries_.size(), SIZE_MAX, nameSize, SIZE_MAX, pathSize};
  if (name != nullptr) {
    entry.name = texts_.size();
    if (!texts_.append(name, nameSize)) return false;
  }
  if (path != nullptr) {
    entry.path = texts_.size();
    if (!texts_.append(path, pathSize)) return false;
  }
  return entries_.push_back(entry);
}

void Games::finish() {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.id != b.id ? a.id < b.id : a.order < b.order;
  });
}

std::string_view Games::textAt(size_t offset, size_t size) const {
  return size == 0 ? std::string_view() : std::string_view(texts_.begin() + offset, size);
}

GameNames Games::find(long long id) const {
  const Entry* found = std::lower_bound(entries_.begin(), entries_.end(), id,
                                        [](const Entry& entry, long long wanted) { return entry.id < wanted; });
  if (found == entries_.end() || found->id != id) return GameNames{};
  return namesOf(*found);
}

GameNames Games::namesOf(const Entry& entry) const {
  GameNames names;
  names.known = true;
  names.hasName = entry.name != SIZE_MAX;
  names.hasPath = entry.path != SIZE_MAX;
  if (names.hasName) names.name = textAt(entry.name, entry.nameSize);
  if (names.hasPath) names.filePath = textAt(entry.path, entry.pathSize);
  return names;
}

long long earliestDatedMoment() {
  std::tm fields{};
  fields.tm_year = 100;
  fields.tm_mday = 1;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

SessionSpan spanOf(const SessionRow& row, long long now, long long earliest) {
  SessionSpan span;
  if (!row.hasStart || row.start < earliest || row.start > now) return span;
  span.dated = true;
  span.start = row.start;
  span.end = now;
  if (!row.open) {
    // A negative length (a clock set back during play) counts as nothing.
    const long long length = row.playTime < 0 ? 0 : row.playTime;
    long long end = 0;
    if (!__builtin_add_overflow(row.start, length, &end) && end < now) span.end = end;
  }
  return span;
}

long long undatedSecondsOf(const SessionRow& row) { return !row.open && row.playTime > 0 ? row.playTime : 0; }

bool endOf(const SessionRow& row, long long& end) {
  // updated_at is the database clock at the close, which may have jumped
  // meanwhile: the end is the start plus the length.
  return !row.open && row.hasStart && !__builtin_add_overflow(row.start, row.playTime, &end);
}

Opening PlayRecord::open() { return openForReading(db_, openProblem_); }

bool PlayRecord::narrowToGame(const char* path) {
  // A path whose relative form does not fit names no game the library knows.
  if (!relativeGamePath(relativePath_, path)) return false;
  oneGame_ = true;
  return true;
}

bool PlayRecord::narrowToGames(const HeapArray<long long>& ids) {
  games_.clear();
  someGames_ = true;
  for (const long long id : ids) {
    char number[24];
    const int length = std::snprintf(number, sizeof number, ",%lld", id);
    if (!games_.append(number, static_cast<size_t>(length))) return false;
  }
  return true;
}

long long PlayRecord::gameIdAtPath(const char* path) {
  char relative[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!relativeGamePath(relative, path)) return -1;
  const Statement stmt = prepare(quietly(db_.get()), PLAY_ACTIVITY_GAME_ID_BY_PATH("?1"));
  if (!stmt || sqlite3_bind_text(stmt.get(), 1, relative, -1, SQLITE_STATIC) != SQLITE_OK) return -1;
  const bool found = sqlite3_step(stmt.get()) == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) != SQLITE_NULL;
  return found ? sqlite3_column_int64(stmt.get(), 0) : -1;
}

bool PlayRecord::fail(const char* reason) {
  failed_ = true;
  reason_ = reason;
  return false;
}

bool PlayRecord::failWithSqlite() { return fail(nullptr); }

Problem PlayRecord::readProblem() const {
  Problem problem;
  const bool sqlites = reason_ == nullptr && db_;
  problem.code = sqlites ? sqlite3_errcode(db_.get()) : SQLITE_OK;
  const char* reason = sqlites ? sqlite3_errmsg(db_.get()) : reason_ != nullptr ? reason_ : kOutOfMemory;
  describeProblem(problem, "%s: %s", GAME_DATABASE_FILE, reason);
  return problem;
}

long long PlayRecord::sessionCountHint() {
  const long long last = queryNumber(quietly(db_.get()), kLastSession, 0);
  // A row id far beyond the rows (set by hand) must not reserve gigabytes.
  return last > 0 && last < (1LL << 26) ? last : 0;
}

bool PlayRecord::readGames(Games& games) {
  const Statement stmt = prepare(quietly(db_.get()), kGames);
  if (!stmt) return failWithSqlite();
  sqlite3_stmt* prepared = stmt.get();
  int rc;
  while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
    if (sqlite3_column_type(prepared, 0) == SQLITE_NULL) continue;
    size_t nameSize = 0, pathSize = 0;
    const char* name = textColumn(prepared, 1, nameSize);
    const char* path = textColumn(prepared, 2, pathSize);
    if (!games.add(sqlite3_column_int64(prepared, 0), name, nameSize, path, pathSize)) return fail(kOutOfMemory);
  }
  games.finish();
  return rc == SQLITE_DONE || failWithSqlite();
}

bool PlayRecord::beginSessions(SessionOrder order) {
  // A database without the clock's or the import's table reads as one whose
  // sessions have no such record.
  const bool clock = hasTable(db_.get(), kClockTable);
  const bool imported = hasTable(db_.get(), kImportedSessionsTable);
  const bool edits = hasTable(db_.get(), kSessionEditsTable);
  // The ids of narrowToGames are numbers written here, so the text holds
  // nothing but them; SQLite takes an empty list as one that holds nothing.
  const int listed = games_.empty() ? 0 : static_cast<int>(games_.size()) - 1;  // without the first comma
  SqlText someGames(someGames_ ? sqlite3_mprintf(" WHERE p.rom_id IN (%.*s)", listed,
                                                 games_.empty() ? "" : games_.begin() + 1)
                               : nullptr);
  if (someGames_ && !someGames) return fail(kOutOfMemory);
  const char* scope = someGames_ ? someGames.get() : oneGame_ ? OF_ONE_GAME : "";
  clock_ = readSessionClock();
  SqlText sql(sqlite3_mprintf("%s%s%s%s%s FROM play_activity AS p%s%s%s%s", SESSION_COLUMNS,
                              clock ? CLOCK_COLUMNS : NO_CLOCK_COLUMNS, imported ? IMPORTED_COLUMN : "0, ",
                              NUMBER_COLUMNS, edits ? EDITED_COLUMN : "0", clock ? CLOCK_JOIN : "",
                              imported ? IMPORTED_JOIN : "", scope, order == SessionOrder::ByStart ? BY_START : ""));
  if (!sql) return fail(kOutOfMemory);
  sessions_ = prepare(quietly(db_.get()), sql.get());
  if (!sessions_) return failWithSqlite();
  if (oneGame_ && !someGames_ &&
      sqlite3_bind_text(sessions_.get(), 1, relativePath_, -1, SQLITE_STATIC) != SQLITE_OK) {
    return failWithSqlite();
  }
  return true;
}

bool PlayRecord::nextSession(SessionRow& row) {
  sqlite3_stmt* stmt = sessions_.get();
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) failWithSqlite();
    return false;
  }
  row.hasGame = sqlite3_column_type(stmt, 0) != SQLITE_NULL;
  row.gameId = sqlite3_column_int64(stmt, 0);
  row.hasStart = sqlite3_column_type(stmt, 1) != SQLITE_NULL;
  row.start = sqlite3_column_int64(stmt, 1);
  row.open = sqlite3_column_type(stmt, 2) == SQLITE_NULL;
  row.playTime = sqlite3_column_int64(stmt, 2);
  row.interrupted = sqlite3_column_int(stmt, 3) != 0;
  row.imported = sqlite3_column_int(stmt, 7) != 0;
  row.number = sqlite3_column_int64(stmt, 8);
  row.edited = sqlite3_column_int(stmt, 9) != 0;
  if (row.open && leftOpenByAnEarlierBoot(stmt, row)) {
    // It is read as the next close will store it: interrupted, with the
    // time its last checkpoint saved (none without one), never up to now.
    row.open = false;
    row.interrupted = true;
    row.playTime = sqlite3_column_int64(stmt, 6);
  }
  return true;
}

bool PlayRecord::leftOpenByAnEarlierBoot(sqlite3_stmt* stmt, const SessionRow& row) const {
  if (!clock_.valid) return false;
  if (sqlite3_column_int(stmt, 4) == 0) return beganInAnEarlierBoot(clock_, row.hasStart, row.start);
  const auto* bootId = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 5));
  return bootId == nullptr || std::strcmp(bootId, clock_.bootId) != 0;
}

}  // namespace playactivity
