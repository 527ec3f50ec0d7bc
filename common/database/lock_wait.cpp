#include "lock_wait.h"

#include <time.h>

namespace fw {

namespace {

long long monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// When the current wait of this thread began. A busy handler runs on the
// thread whose statement waits, and one thread waits for one lock at a time,
// so a per-thread start is the start of the wait at hand. Initial-exec TLS:
// no call into the dynamic loader, so the library needs nothing beyond libc.
__attribute__((tls_model("initial-exec"))) thread_local long long waitStartedMs = 0;

// Busy handler: tries again every kLockPollMs until kLockWaitMs have passed
// since the first try. SQLite's own busy timeout backs off to 100 ms between
// tries, and locks are not granted in turn: under steady contention a waiter
// that sleeps that long keeps losing the lock to callers that try sooner.
// Polling at a short, even pace gives every waiter the same chance at each
// release.
int waitForLock(void*, int attempts) {
  const long long now = monotonicMs();
  if (attempts == 0) waitStartedMs = now;
  const long long left = kLockWaitMs - (now - waitStartedMs);
  if (left <= 0) return 0;
  sqlite3_sleep(static_cast<int>(left < kLockPollMs ? left : kLockPollMs));
  return 1;
}

}  // namespace

void waitForLocks(sqlite3* db) {
  if (db != nullptr) sqlite3_busy_handler(db, waitForLock, nullptr);
}

}  // namespace fw
