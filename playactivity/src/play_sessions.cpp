// Play sessions: a play_activity row opens when a game starts and closes, with
// its length, when the game stops.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card_paths.h"
#include "play_activity.h"
#include "core.h"
#include "session_clock.h"
#include "sqlite_calls.h"

namespace {

using playactivity::Connection;
using playactivity::Game;
using playactivity::Registration;
using playactivity::ClockReading;
using playactivity::SqlText;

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

// --- The session clock (session_clock.h) --------------------------------------
// Formatted with sqlite3_mprintf: "%%s" reaches strftime as "%s".

// The session and its clock record, in one transaction. The record copies the
// new row's ROWID, rom_id and created_at, which tie it to that row.
constexpr char kOpenClockedSession[] =
    PLAY_ACTIVITY_CLOCK_SCHEMA
    "INSERT INTO play_activity(rom_id) VALUES(%d);"
    "INSERT OR REPLACE INTO play_activity_clock(session, rom_id, created_at, boot_id, started_ns) "
    "SELECT rowid, rom_id, created_at, %Q, %lld FROM play_activity WHERE rowid = last_insert_rowid();";

// The sessions in scope (`%s`: a condition on play_activity) whose record is
// of an earlier boot are marked interrupted, while they are still open.
constexpr char kMarkInterrupted[] =
    "UPDATE play_activity_clock SET interrupted = 1 WHERE boot_id <> %Q AND EXISTS ("
    "SELECT 1 FROM play_activity WHERE " PLAY_ACTIVITY_CLOCK_MATCHES
    " AND play_activity.play_time IS NULL AND %s);";

// Closes the open sessions in scope that have a valid record: those of this
// boot (`%Q`) by the monotonic difference to `%lld`, the others by their last
// checkpoint. The time after a boot ended is unknown and never counted.
constexpr char kCloseClockedSessions[] =
    "UPDATE play_activity SET play_time = (SELECT CASE WHEN boot_id = %Q "
    "THEN max(played, (%lld - started_ns) / 1000000000) ELSE played END "
    "FROM play_activity_clock WHERE session = play_activity.rowid), "
    "updated_at = (strftime('%%s', 'now')) "
    "WHERE rowid IN (SELECT session FROM play_activity_clock) AND play_time IS NULL AND %s "
    "AND EXISTS (SELECT 1 FROM play_activity_clock WHERE " PLAY_ACTIVITY_CLOCK_MATCHES ");";

// Records are kept only for open sessions and as the interrupted mark of a
// closed one; a record that matches no row (its session deleted, or ROWIDs
// renumbered by a VACUUM) goes too.
constexpr char kDropSpentRecords[] =
    "DELETE FROM play_activity_clock WHERE NOT EXISTS (SELECT 1 FROM play_activity WHERE "
    PLAY_ACTIVITY_CLOCK_MATCHES
    " AND (play_activity.play_time IS NULL OR play_activity_clock.interrupted = 1));";

// Runs a formatted statement; SQLite's result code.
template <typename... Values>
int executeFormatted(sqlite3* db, const char* format, Values... values) {
  SqlText sql(sqlite3_mprintf(format, values...));
  return sql ? fw::execute(db, sql.get()) : SQLITE_NOMEM;
}

// Runs `work` in a write transaction (taken at once, so that the clock is
// read while no other writer can come between); rolled back when it fails.
template <typename Work>
int inWriteTransaction(sqlite3* db, Work work) {
  int rc = fw::execute(db, "BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return rc;
  rc = work();
  if (rc == SQLITE_OK) rc = fw::execute(db, "COMMIT;");
  if (rc != SQLITE_OK) fw::execute(db, "ROLLBACK;");
  return rc;
}

bool hasClockTable(sqlite3* db) {
  return playactivity::queryInt(db, PLAY_ACTIVITY_CLOCK_EXISTS, 0) > 0;
}

// Closes the open sessions in `scope` that have a clock record of this boot
// or an earlier one (see kCloseClockedSessions); the caller holds the write
// transaction and has checked that the table exists.
int closeClockedSessions(sqlite3* db, const char* scope, const ClockReading& now) {
  int rc = executeFormatted(db, kMarkInterrupted, now.bootId, scope);
  if (rc == SQLITE_OK) {
    rc = executeFormatted(db, kCloseClockedSessions, now.bootId, now.monotonicNs, scope);
  }
  return rc;
}

// Closes the open sessions in `scope` (a condition on play_activity) in one
// transaction: by the session clock where a session has a valid record, by
// `wallClockClose` (the rule of sessions written without one) otherwise.
int closeSessions(const char* scope, const char* wallClockClose) {
  Connection db(playactivity::openDatabase());
  if (!db) return SQLITE_MISUSE;
  return inWriteTransaction(db.get(), [&] {
    const ClockReading now = playactivity::readSessionClock();
    const bool clocked = now.valid && hasClockTable(db.get());
    int rc = clocked ? closeClockedSessions(db.get(), scope, now) : SQLITE_OK;
    if (rc == SQLITE_OK) rc = fw::execute(db.get(), wallClockClose);
    if (rc == SQLITE_OK && clocked) rc = fw::execute(db.get(), kDropSpentRecords);
    return rc;
  });
}

int closeSessionsOfGame(int romId) {
  SqlText scope(sqlite3_mprintf("play_activity.rom_id = %d", romId));
  SqlText wallClockClose(sqlite3_mprintf(kCloseSessions, romId));
  if (!scope || !wallClockClose) return SQLITE_NOMEM;
  return closeSessions(scope.get(), wallClockClose.get());
}

// Opens a session of the game with its clock record; in the same
// transaction, the game's sessions left open by an earlier boot are closed
// with what is known of them. Without the boot's identity (no /proc) the
// session is opened as it always was, without a record.
int openSession(int romId) {
  Connection db(playactivity::openDatabase());
  if (!db) return SQLITE_MISUSE;
  if (!playactivity::readSessionClock().valid) return executeFormatted(db.get(), kOpenSession, romId);
  return inWriteTransaction(db.get(), [&] {
    const ClockReading now = playactivity::readSessionClock();
    // This boot's sessions stay open (the new one is of this boot too).
    SqlText earlierBoots(sqlite3_mprintf(
        "play_activity.rom_id = %d AND play_activity.rowid IN "
        "(SELECT session FROM play_activity_clock WHERE boot_id <> %Q)",
        romId, now.bootId));
    if (!earlierBoots) return SQLITE_NOMEM;
    int rc = executeFormatted(db.get(), kOpenClockedSession, romId, now.bootId, now.monotonicNs);
    if (rc == SQLITE_OK) rc = closeClockedSessions(db.get(), earlierBoots.get(), now);
    return rc;
  });
}

// The game's id on a connection of its own, or -1.
int findGame(const char* path, Registration registration) {
  Game game;
  playactivity::resolveGame(game, path);
  return playactivity::findOrRegisterOnOwnConnection(game, registration);
}

// The game path of the launch-command file: its last single-quoted part.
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

// The active game's id when it has no open session, else -1.
int activeGameWithoutOpenSession(sqlite3* db) {
  char path[PLAY_ACTIVITY_PATH_SIZE];
  if (!activeGamePath(path)) return -1;

  Game game;
  playactivity::resolveGame(game, path);
  const int romId = playactivity::findOrRegister(db, game, Registration::FindOnly);
  if (romId == -1) return -1;

  SqlText sql(sqlite3_mprintf(kOpenSessionOf, romId));
  if (!sql) return -1;
  playactivity::Statement openSession = playactivity::prepare(db, sql.get());
  return playactivity::stepRow(openSession) ? -1 : romId;
}

}  // namespace

extern "C" {

void play_activity_start(const char* path) {
  const int romId = findGame(path, Registration::Register);
  if (romId == -1) exit(1);
  // A session that could not be recorded (the database stayed locked past
  // the wait) is a failed start, not a silent loss.
  if (openSession(romId) != SQLITE_OK) exit(1);
}

void play_activity_stop(const char* path) {
  const int romId = findGame(path, Registration::FindOnly);
  if (romId == -1) exit(1);
  closeSessionsOfGame(romId);
}

int play_activity_stop_all(void) { return closeSessions("1", kCloseAllSessions); }

void play_activity_resume(void) {
  int romId;
  {
    Connection db(playactivity::openDatabase());
    romId = activeGameWithoutOpenSession(db.get());
  }
  if (romId == -1) {
    puts("Error: no active rom");
    exit(1);
  }
  openSession(romId);
}

int play_activity_get_play_time(const char* path) {
  Connection db(playactivity::openDatabase());
  Game game;
  playactivity::resolveGame(game, path);
  const int romId = playactivity::findOrRegister(db.get(), game, Registration::FindOnly);
  if (romId == -1) return 0;
  SqlText sql(sqlite3_mprintf(kPlayTime, romId));
  return sql ? playactivity::queryInt(db.get(), sql.get(), 0) : 0;
}

bool _get_active_rom_path(char* dst) { return activeGamePath(dst); }

int __db_get_active_closed_activity(sqlite3* db) { return activeGameWithoutOpenSession(db); }

}  // extern "C"
