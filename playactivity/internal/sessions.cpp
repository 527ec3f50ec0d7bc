#include "sessions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "card_paths.h"
#include "schema.h"
#include "session_clock.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

constexpr char kOpenSession[] = "INSERT INTO play_activity(rom_id) VALUES(%d);";
constexpr char kCloseSessions[] =
    "UPDATE play_activity SET play_time = (strftime('%%s', 'now')) - created_at, "
    "updated_at = (strftime('%%s', 'now')) WHERE rom_id = %d AND play_time IS NULL;";
// Run as it stands (not formatted), so "%s" reaches strftime.
constexpr char kCloseAllSessions[] =
    "UPDATE play_activity SET play_time = (strftime('%s', 'now')) - created_at, "
    "updated_at = (strftime('%s', 'now')) WHERE play_time IS NULL;"
    "DELETE FROM play_activity WHERE play_time < 0;";
constexpr char kPlayTime[] = "SELECT SUM(play_time) FROM play_activity WHERE rom_id = %d;";
constexpr char kOpenSessionOf[] =
    "SELECT * FROM play_activity WHERE rom_id = %d AND play_time IS NULL;";

// Runs a formatted statement; SQLite's result code.
template <typename... Values>
int executeFormatted(Database db, const char* format, Values... values) {
  SqlText sql(sqlite3_mprintf(format, values...));
  return sql ? execute(db, sql.get()) : SQLITE_NOMEM;
}

// Closes the open sessions in `scope` that have a clock record of this boot
// or an earlier one (see kCloseClockedSessions); the caller holds the write
// transaction and has checked that the table exists.
int closeClockedSessions(Database db, const char* scope, const ClockReading& now) {
  int rc = executeFormatted(db, kMarkInterrupted, now.bootId, scope);
  if (rc == SQLITE_OK) rc = executeFormatted(db, kCloseClockedSessions, now.bootId, now.monotonicNs, scope);
  return rc;
}

// Gives the open sessions in `scope` that began before this boot without a
// valid record the record of an unknown earlier boot (see
// kRecordUnclockedEarlierSessions), making the clock's table when there is
// such a session and no table yet; `clocked` says whether the table exists
// (before and after). The caller holds the write transaction.
int recordUnclockedEarlierSessions(Database db, const char* scope, const ClockReading& now, bool& clocked) {
  if (!clocked) {
    SqlText any(sqlite3_mprintf(kHasUnclockedEarlierSessions, now.bootStartedAt, scope));
    if (!any) return SQLITE_NOMEM;
    if (queryNumber(db, any.get(), 0) == 0) return SQLITE_OK;
    const int rc = execute(db, kClockSchema);
    if (rc != SQLITE_OK) return rc;
    clocked = true;
  }
  return executeFormatted(db, kRecordUnclockedEarlierSessions, now.bootStartedAt, scope);
}

// Whether `db` keeps a rollback journal (a whole step's copy does not).
bool journalKept(sqlite3* db) {
  const Statement mode = prepare(quietly(db), "PRAGMA journal_mode;");
  if (!stepRow(mode)) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
  return text != nullptr && std::strcmp(text, "off") != 0;
}

// Closes what the session clock left open in `scope` by `wallClockClose`,
// the rule of sessions without a record, but a session that began before
// this boot by nothing (recordUnclockedEarlierSessions). Most closes leave
// nothing to that rule, so it runs first, in a savepoint, and only when it
// changed a row is it undone and run again after the sessions of earlier
// boots got their records: one pass over the game's sessions in the usual
// case. The caller holds the write transaction.
int closeByTheWallClock(Database db, const char* scope, const char* wallClockClose, const ClockReading& now,
                        bool& clocked) {
  // A whole step's copy has no journal, so nothing rolls back there: the
  // sessions of earlier boots get their records first.
  if (now.valid && !journalKept(db.handle)) {
    int rc = recordUnclockedEarlierSessions(db, scope, now, clocked);
    if (rc == SQLITE_OK && clocked) rc = closeClockedSessions(db, scope, now);
    return rc == SQLITE_OK ? execute(db, wallClockClose) : rc;
  }
  int rc = execute(db, "SAVEPOINT wall_clock;");
  if (rc != SQLITE_OK) return rc;
  const int changesBefore = fw::totalChanges(db.handle);
  rc = execute(db, wallClockClose);
  if (rc == SQLITE_OK && now.valid && fw::totalChanges(db.handle) != changesBefore) {
    rc = execute(db, "ROLLBACK TO wall_clock;");
    if (rc == SQLITE_OK) rc = recordUnclockedEarlierSessions(db, scope, now, clocked);
    if (rc == SQLITE_OK && clocked) rc = closeClockedSessions(db, scope, now);
    if (rc == SQLITE_OK) rc = execute(db, wallClockClose);
  }
  if (rc == SQLITE_OK) rc = execute(db, "RELEASE wall_clock;");
  return rc;
}

// Closes the open sessions in `scope` (a condition on play_activity) in one
// transaction: by the session clock where a session has a valid record (or
// began before this boot, see recordUnclockedEarlierSessions), by
// `wallClockClose` (the rule of sessions written without one) otherwise.
// The caller holds the write transaction.
int closeSessionsIn(Database db, const char* scope, const char* wallClockClose) {
  const ClockReading now = readSessionClock();
  bool clocked = now.valid && hasTable(db.handle, kClockTable);
  int rc = clocked ? closeClockedSessions(db, scope, now) : SQLITE_OK;
  if (rc == SQLITE_OK) rc = closeByTheWallClock(db, scope, wallClockClose, now, clocked);
  if (rc == SQLITE_OK && clocked) rc = execute(db, kDropSpentRecords);
  return rc;
}

int closeSessions(const char* scope, const char* wallClockClose, const FailureReport& report) {
  Connection connection(openDatabase(report));
  if (!connection) return SQLITE_MISUSE;
  return writeInOneStep({connection.get(), &report},
                        [&](Database db) { return closeSessionsIn(db, scope, wallClockClose); });
}

int closeSessionsOfGameIn(Database db, int romId) {
  SqlText scope(sqlite3_mprintf(kSessionsOfGame, romId));
  SqlText wallClockClose(sqlite3_mprintf(kCloseSessions, romId));
  if (!scope || !wallClockClose) return SQLITE_NOMEM;
  return closeSessionsIn(db, scope.get(), wallClockClose.get());
}

// Opens a session of the game `romId` with its clock record, and closes the
// game's sessions that an earlier boot left open with a record (those
// without one wait for the game's close, which finds them in its one pass);
// the caller holds the write transaction. Without the boot's identity the session is opened as it
// always was, without a record.
int openSessionIn(Database db, int romId, ClockReading& now) {
  if (!now.valid) return executeFormatted(db, kOpenSession, romId);
  // The session starts once no other writer can come before it.
  now.monotonicNs = clockNanoseconds(CLOCK_MONOTONIC);
  // This boot's sessions stay open (the new one is of this boot too).
  SqlText earlierBoots(sqlite3_mprintf(kEarlierBootSessionsOfGame, romId, now.bootId));
  if (!earlierBoots) return SQLITE_NOMEM;
  int rc = executeFormatted(db, kOpenClockedSession, romId, now.bootId, now.monotonicNs);
  if (rc == SQLITE_OK) rc = closeClockedSessions(db, earlierBoots.get(), now);
  return rc;
}

}  // namespace

int findGame(const char* path, Registration registration, const FailureReport& report) {
  Game game;
  resolveGame(game, path);
  return findOrRegisterOnOwnConnection(game, registration, report);
}

int startGame(const char* path, const FailureReport& report, int& romId) {
  romId = -1;
  Game game;
  resolveGame(game, path);
  Connection connection(openDatabase(report));
  if (!connection) {
    // The lookups still run, on the null handle: each reports that it is
    // not open and finds nothing, as a start always has.
    findOrRegister({nullptr, &report}, game, Registration::Register);
    return SQLITE_MISUSE;
  }
  ClockReading now = readSessionClock();
  return writeInOneStep({connection.get(), &report}, [&](Database db) {
    romId = findOrRegister(db, game, Registration::Register);
    if (romId == -1) return SQLITE_NOTFOUND;
    return openSessionIn(db, romId, now);
  });
}

int stopGame(const char* path, const FailureReport& report, int& romId) {
  romId = -1;
  Game game;
  resolveGame(game, path);
  Connection connection(openDatabase(report));
  const Database db{connection.get(), &report};
  if (!connection) {
    // The lookups still run, on the null handle, as a stop's always have.
    findOrRegister(db, game, Registration::FindOnly);
    return SQLITE_MISUSE;
  }
  const int rc = writeInOneStep(db, [&](Database step) {
    romId = findOrRegister(step, game, Registration::FindOnly);
    return romId == -1 ? SQLITE_NOTFOUND : closeSessionsOfGameIn(step, romId);
  });
  // The write lock was not to be had: whether there is such a game is still
  // known without it.
  if (rc != SQLITE_OK && rc != SQLITE_NOTFOUND && romId == -1) romId = findOrRegister(db, game, Registration::FindOnly);
  return rc;
}

int openSession(int romId, const FailureReport& report) {
  Connection connection(openDatabase(report));
  if (!connection) return SQLITE_MISUSE;
  ClockReading now = readSessionClock();
  return writeInOneStep({connection.get(), &report}, [&](Database db) { return openSessionIn(db, romId, now); });
}

int closeSessionsOfGame(int romId, const FailureReport& report) {
  Connection connection(openDatabase(report));
  if (!connection) return SQLITE_MISUSE;
  return writeInOneStep({connection.get(), &report}, [&](Database db) { return closeSessionsOfGameIn(db, romId); });
}

int closeAllSessions(const FailureReport& report) { return closeSessions("1", kCloseAllSessions, report); }

int closeAllSessionsIfAny(const FailureReport& report) {
  struct stat st;
  if (lstat(GAME_DATABASE_FILE, &st) != 0 && errno == ENOENT) return SQLITE_OK;
  return closeAllSessions(report);
}

bool activeGamePath(char* dst) {
  char command[PLAY_ACTIVITY_PATH_SIZE] = "";
  getFile(LAUNCH_COMMAND_FILE, command, sizeof command);
  trimTrailingNewlines(command);
  if (command[0] == '\0') return false;

  char* closing = strrchr(command, '\'');
  if (closing == nullptr) return false;
  *closing = '\0';
  const char* opening = strrchr(command, '\'');
  if (opening == nullptr) return false;

  // What lies between the quotes came out of a 256-byte buffer, so it fits.
  const size_t length = strlen(opening + 1);
  memcpy(dst, opening + 1, length + 1);
  return true;
}

int activeGameWithoutOpenSession(Database db) {
  char path[PLAY_ACTIVITY_PATH_SIZE];
  if (!activeGamePath(path)) return -1;

  Game game;
  resolveGame(game, path);
  const int romId = findOrRegister(db, game, Registration::FindOnly);
  if (romId == -1) return -1;

  SqlText sql(sqlite3_mprintf(kOpenSessionOf, romId));
  if (!sql) return -1;
  const Statement openSession = prepare(db, sql.get());
  return stepRow(db, openSession) ? -1 : romId;
}

int resumableGame(const FailureReport& report) {
  Connection db(openDatabase(report));
  return activeGameWithoutOpenSession({db.get(), &report});
}

int playTimeOf(const char* path, const FailureReport& report) {
  Connection connection(openDatabase(report));
  const Database db{connection.get(), &report};
  Game game;
  resolveGame(game, path);
  const int romId = findOrRegister(db, game, Registration::FindOnly);
  if (romId == -1) return 0;
  SqlText sql(sqlite3_mprintf(kPlayTime, romId));
  return sql ? queryInt(db, sql.get(), 0) : 0;
}

}  // namespace playactivity
