#include "session_clock.h"

#include <cstdio>

#include "database.h"
#include "game_lookup.h"

namespace playactivity {

namespace {

// ?1 CLOCK_MONOTONIC now (ns), ?2 the boot's id, ?3 the relative game path.
// Returns the played seconds of each record it wrote.
constexpr char kCheckpoint[] =
    "UPDATE play_activity_clock SET played = max(played, (?1 - started_ns) / 1000000000) "
    "WHERE boot_id = ?2 AND rom_id = (" PLAY_ACTIVITY_GAME_ID_BY_PATH("?3") ") "
    "AND EXISTS (SELECT 1 FROM play_activity WHERE " PLAY_ACTIVITY_CLOCK_MATCHES
    " AND play_activity.play_time IS NULL) RETURNING played;";

// The wall clock and the boot clock are read one after the other, and the
// database stores whole seconds: a session that began in the first seconds
// of this boot must not seem older than it.
constexpr long long kBootStartSlack = 5;

long long bootStartOnWallClock() {
  const long long wall = clockNanoseconds(CLOCK_REALTIME) / kNanosecondsPerSecond;
  const long long sinceBoot = clockNanoseconds(CLOCK_BOOTTIME) / kNanosecondsPerSecond;
  const long long start = wall - sinceBoot - kBootStartSlack;
  return start > 0 ? start : 0;
}

}  // namespace

long long clockNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<long long>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

ClockReading readSessionClock() {
  ClockReading reading;
  reading.valid = fw::readBootId(reading.bootId);
  reading.monotonicNs = clockNanoseconds(CLOCK_MONOTONIC);
  reading.bootStartedAt = bootStartOnWallClock();
  return reading;
}

bool beganInAnEarlierBoot(const ClockReading& now, bool hasStart, long long start) {
  return now.valid && hasStart && start < now.bootStartedAt;
}

bool writeCheckpoint(sqlite3* db, const char* relativePath, const ClockReading& now, long long& played) {
  played = -1;
  const Statement stmt = prepare(quietly(db), kCheckpoint);
  if (!stmt) return false;
  sqlite3_stmt* prepared = stmt.get();
  sqlite3_bind_int64(prepared, 1, now.monotonicNs);
  sqlite3_bind_text(prepared, 2, now.bootId, -1, SQLITE_STATIC);
  sqlite3_bind_text(prepared, 3, relativePath, -1, SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
    const long long seconds = sqlite3_column_int64(prepared, 0);
    if (seconds > played) played = seconds;
  }
  return rc == SQLITE_DONE;
}

Checkpoint checkpointGame(const char* relativePath) {
  Checkpoint checkpoint;
  const ClockReading now = readSessionClock();
  if (!now.valid) return checkpoint;
  const fw::Connection db(openDatabase(kQuiet));
  if (!db) {
    checkpoint.outcome = Checkpoint::Outcome::Unopenable;
    checkpoint.problem = whyTheLibraryCannotOpen();
    return checkpoint;
  }
  if (writeCheckpoint(db.get(), relativePath, now, checkpoint.played)) {
    checkpoint.outcome = Checkpoint::Outcome::Written;
    return checkpoint;
  }
  checkpoint.outcome = Checkpoint::Outcome::Failed;
  checkpoint.problem.code = sqlite3_errcode(db.get());
  describeProblem(checkpoint.problem, "%s", sqlite3_errmsg(db.get()));
  return checkpoint;
}

long long sleptSinceBootNs() { return clockNanoseconds(CLOCK_BOOTTIME) - clockNanoseconds(CLOCK_MONOTONIC); }

bool sleptBetween(long long beforeNs, long long afterNs) {
  // A sleep shows as a step of the boot clock over the monotonic one; the
  // two readings' own drift stays far below this.
  constexpr long long kSleepStepNs = kNanosecondsPerSecond / 2;
  return afterNs - beforeNs > kSleepStepNs;
}

}  // namespace playactivity
