// The session clock: what a session's length is measured with. A wall clock
// is no measure of a duration on a handheld (it jumps when the time is set
// from the network, and it runs on while the handheld sleeps or lies off), so
// each session started by the library gets a record in the additive table
// play_activity_clock: the boot it began in and CLOCK_MONOTONIC at its start,
// which stops while the handheld sleeps. A close in the same boot takes the
// monotonic difference; a close in a later boot takes the last checkpoint of
// the played time (`playactivity run` writes them) and marks the session
// interrupted. A session without a valid record that began before this
// boot (an earlier firmware's, or one left open when a boot ended) has an
// unknown length: it is closed with none and marked interrupted, never
// counted up to now. Other sessions without a record keep the wall-clock
// rule.
//
// A record applies to a play_activity row only while its ROWID, rom_id and
// created_at all match: a VACUUM that renumbers ROWIDs, or rows of another
// program, never attach a record to the wrong session.
#pragma once

#include <sqlite3.h>
#include <time.h>

#include "boot_id.h"
#include "database.h"
#include "schema.h"

namespace playactivity {

// The same with both tables named in full.
#define PLAY_ACTIVITY_CLOCK_MATCHES PLAY_ACTIVITY_CLOCK_MATCHES_OF("play_activity_clock", "play_activity")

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

// The open sessions in scope (`%s`: a condition on play_activity) that have
// no valid record and began before this boot (`%lld`: its start on the wall
// clock) get the record of an unknown earlier boot, marked interrupted, with
// nothing played: the close below then gives them no time. A record of
// another row at the same ROWID goes (it matches nothing). Sessions without
// a game or a start cannot carry a record and keep the wall-clock rule.
inline constexpr char kRecordUnclockedEarlierSessions[] =
    "INSERT OR REPLACE INTO play_activity_clock(session, rom_id, created_at, boot_id, started_ns, "
    "played, interrupted) SELECT rowid, rom_id, created_at, '', 0, 0, 1 FROM play_activity "
    "WHERE play_time IS NULL AND rom_id IS NOT NULL AND created_at < %lld AND %s "
    "AND NOT EXISTS (SELECT 1 FROM play_activity_clock WHERE " PLAY_ACTIVITY_CLOCK_MATCHES ");";
// Whether a database without the clock's table has such sessions in scope.
inline constexpr char kHasUnclockedEarlierSessions[] =
    "SELECT EXISTS (SELECT 1 FROM play_activity WHERE play_time IS NULL AND rom_id IS NOT NULL "
    "AND created_at < %lld AND %s);";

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

// Where the session clock stands now: the boot's identity, the awake-only
// monotonic clock, and when this boot began on the wall clock.
struct ClockReading {
  bool valid = false;  // false when the boot's identity cannot be read
  char bootId[fw::kBootIdLength + 1] = "";
  long long monotonicNs = 0;
  // The wall clock's seconds at the boot's start, less a few seconds for
  // the rounding of the two clocks: a session that began before it belongs
  // to an earlier boot. 0 when the wall clock is not past it (never set).
  long long bootStartedAt = 0;
};

long long clockNanoseconds(clockid_t clock);
ClockReading readSessionClock();

// Whether an open session without a valid record (`hasStart`, `start`: its
// created_at) began before the boot of `now`, and so has an unknown length.
bool beganInAnEarlierBoot(const ClockReading& now, bool hasStart, long long start);

// A checkpoint: the played time of every open session of the game at
// `relativePath` (found as the library finds it) that began in this boot,
// from its record's start to `now`, in one statement on `db`. `played` is
// the most seconds written, -1 when there was no such session. False when
// the statement failed: sqlite3_errmsg(db) tells why (before the first
// start that recorded a session there is no clock table, and nothing to
// checkpoint).
bool writeCheckpoint(sqlite3* db, const char* relativePath, const ClockReading& now, long long& played);

// What became of a checkpoint of one game, as `run` writes them.
struct Checkpoint {
  enum class Outcome {
    Written,     // `played`: the most seconds written, -1 when no session of this boot is open
    NoClock,     // the boot's identity cannot be read: nothing to write
    Unopenable,  // the database cannot be opened: `problem` says why
    Failed,      // the statement failed: `problem` says why (SQLite's message)
  };
  Outcome outcome = Outcome::NoClock;
  long long played = -1;
  Problem problem;
};

// Reads the session clock and writes the checkpoint of the game at
// `relativePath` (writeCheckpoint) on a connection of its own, the library's
// (its journal, syncs and lock wait), opened and closed here: a checkpoint
// comes every few minutes of play, and holds nothing open between them.
Checkpoint checkpointGame(const char* relativePath);

// How far the boot clock has run ahead of the monotonic clock: the sum of
// the sleeps since the boot.
long long sleptSinceBootNs();
// Whether the handheld slept between two readings of sleptSinceBootNs: a
// step of more than half a second.
bool sleptBetween(long long beforeNs, long long afterNs);

}  // namespace playactivity
