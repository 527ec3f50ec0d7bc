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
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace playactivity {

// Created by the first start that records a session, never at an open.
#define PLAY_ACTIVITY_CLOCK_SCHEMA                                                           \
  "CREATE TABLE IF NOT EXISTS play_activity_clock(session INTEGER PRIMARY KEY, "           \
  "rom_id INTEGER NOT NULL, created_at INTEGER NOT NULL, boot_id TEXT NOT NULL, "          \
  "started_ns INTEGER NOT NULL, played INTEGER NOT NULL DEFAULT 0, "                       \
  "interrupted INTEGER NOT NULL DEFAULT 0);"

// True (1) when a table named play_activity_clock exists.
#define PLAY_ACTIVITY_CLOCK_EXISTS \
  "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='play_activity_clock'"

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
  "WHERE boot_id = ?2 AND rom_id = (SELECT id FROM rom WHERE file_path = ?3 LIMIT 1) "       \
  "AND EXISTS (SELECT 1 FROM play_activity WHERE " PLAY_ACTIVITY_CLOCK_MATCHES               \
  " AND play_activity.play_time IS NULL) RETURNING played;"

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
