// The session clock: what a session's length is measured with. A wall clock
// is no measure of a duration on a handheld (it jumps when the time is set
// from the network, and it runs on while the handheld sleeps or lies off), so
// each session started by the library gets a record in the additive table
// play_activity_clock: the boot it began in and CLOCK_MONOTONIC at its start,
// which stops while the handheld sleeps. A close in the same boot takes the
// monotonic difference; a close in a later boot takes the last checkpoint of
// the played time (`playactivity run` writes them) and marks the session
// interrupted. Sessions without a valid record keep the wall-clock rule.
//
// A record applies to a play_activity row only while its ROWID, rom_id and
// created_at all match: a VACUUM that renumbers ROWIDs, or rows of another
// program, never attach a record to the wrong session.
//
// Shared by the library and the playactivity command (its checkpoints and
// history), so that both read the same table the same way.
#pragma once

#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "game_lookup.h"
#include "schema.h"

namespace playactivity {

// True (1) when a table named play_activity_clock exists.
#define PLAY_ACTIVITY_CLOCK_EXISTS \
  "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='play_activity_clock'"

// True when the database has the clock table. Quiet on any failure (a
// database that cannot be read has none), for readers that open their own
// connections.
inline bool hasSessionClock(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, PLAY_ACTIVITY_CLOCK_EXISTS, -1, &stmt, nullptr) == SQLITE_OK) {
    found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
  }
  sqlite3_finalize(stmt);
  return found;
}

// The condition that the record play_activity_clock belongs to the row
// play_activity (both tables named in full where it is used).
#define PLAY_ACTIVITY_CLOCK_MATCHES                                  \
  "play_activity_clock.session = play_activity.rowid AND "           \
  "play_activity_clock.rom_id = play_activity.rom_id AND "           \
  "play_activity_clock.created_at = play_activity.created_at"

// A checkpoint: the played time of every open session of one game that
// began in this boot. ?1 CLOCK_MONOTONIC now (ns), ?2 the boot's id, ?3 the
// relative game path (the game is found as the library finds it). Returns
// the played seconds of each record it wrote.
#define PLAY_ACTIVITY_CHECKPOINT                                                              \
  "UPDATE play_activity_clock SET played = max(played, (?1 - started_ns) / 1000000000) "     \
  "WHERE boot_id = ?2 AND rom_id = (" PLAY_ACTIVITY_GAME_ID_BY_PATH("?3") ") "                 \
  "AND EXISTS (SELECT 1 FROM play_activity WHERE " PLAY_ACTIVITY_CLOCK_MATCHES               \
  " AND play_activity.play_time IS NULL) RETURNING played;"

// The library's statements on the session clock, formatted with
// sqlite3_mprintf (so "%%s" reaches strftime as "%s"). The benchmark runs
// them directly as its baseline.

// The session and its clock record, in one transaction. The record copies the
// new row's ROWID, rom_id and created_at, which tie it to that row.
inline constexpr char kOpenClockedSession[] =
    PLAY_ACTIVITY_CLOCK_SCHEMA
    "INSERT INTO play_activity(rom_id) VALUES(%d);"
    "INSERT OR REPLACE INTO play_activity_clock(session, rom_id, created_at, boot_id, started_ns) "
    "SELECT rowid, rom_id, created_at, %Q, %lld FROM play_activity WHERE rowid = last_insert_rowid();";

// Scopes for the statements below: the sessions of one game, and those of
// one game that began in another boot than `%Q`.
inline constexpr char kSessionsOfGame[] = "play_activity.rom_id = %d";
inline constexpr char kEarlierBootSessionsOfGame[] =
    "play_activity.rom_id = %d AND play_activity.rowid IN "
    "(SELECT session FROM play_activity_clock WHERE boot_id <> %Q)";

// The sessions in scope (`%s`: a condition on play_activity) whose record is
// of an earlier boot are marked interrupted, while they are still open.
inline constexpr char kMarkInterrupted[] =
    "UPDATE play_activity_clock SET interrupted = 1 WHERE boot_id <> %Q AND EXISTS ("
    "SELECT 1 FROM play_activity WHERE " PLAY_ACTIVITY_CLOCK_MATCHES
    " AND play_activity.play_time IS NULL AND %s);";

// Closes the open sessions in scope that have a valid record: those of this
// boot (`%Q`) by the monotonic difference to `%lld`, the others by their last
// checkpoint. The time after a boot ended is unknown and never counted.
inline constexpr char kCloseClockedSessions[] =
    "UPDATE play_activity SET play_time = (SELECT CASE WHEN boot_id = %Q "
    "THEN max(played, (%lld - started_ns) / 1000000000) ELSE played END "
    "FROM play_activity_clock WHERE session = play_activity.rowid), "
    "updated_at = (strftime('%%s', 'now')) "
    "WHERE rowid IN (SELECT session FROM play_activity_clock) AND play_time IS NULL AND %s "
    "AND EXISTS (SELECT 1 FROM play_activity_clock WHERE " PLAY_ACTIVITY_CLOCK_MATCHES ");";

// Records are kept only for open sessions and as the interrupted mark of a
// closed one; a record that matches no row (its session deleted, or ROWIDs
// renumbered by a VACUUM) goes too.
inline constexpr char kDropSpentRecords[] =
    "DELETE FROM play_activity_clock WHERE NOT EXISTS (SELECT 1 FROM play_activity WHERE "
    PLAY_ACTIVITY_CLOCK_MATCHES
    " AND (play_activity.play_time IS NULL OR play_activity_clock.interrupted = 1));";

constexpr long long kNanosecondsPerSecond = 1000000000;
// A boot id is a UUID text: 36 characters.
constexpr size_t kBootIdLength = 36;

// Where the session clock stands now: the boot's identity and the awake-only
// monotonic clock.
struct ClockReading {
  bool valid = false;  // false when the boot's identity cannot be read
  char bootId[kBootIdLength + 1] = "";
  long long monotonicNs = 0;
};

inline long long clockNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<long long>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

inline bool isBootIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// The kernel's random id of this boot; false when it cannot be read.
inline bool readBootId(char (&id)[kBootIdLength + 1]) {
  id[0] = '\0';
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t count = read(fd, id, kBootIdLength);
  close(fd);
  if (count != static_cast<ssize_t>(kBootIdLength)) return false;
  for (size_t i = 0; i < kBootIdLength; ++i) {
    if (!isBootIdCharacter(id[i])) return false;
  }
  id[kBootIdLength] = '\0';
  return true;
}

inline ClockReading readSessionClock() {
  ClockReading reading;
  reading.valid = readBootId(reading.bootId);
  reading.monotonicNs = clockNanoseconds(CLOCK_MONOTONIC);
  return reading;
}

}  // namespace playactivity
