#include "lock_wait.h"

#include <time.h>

namespace fw {

namespace {

long long monotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// When the current wait of this thread began. A busy handler runs on the
// thread whose statement waits, and one thread waits for one lock at a time,
// so a per-thread start is the start of the wait at hand. Initial-exec TLS:
// no call into the dynamic loader, so the library needs nothing beyond libc.
__attribute__((tls_model("initial-exec"))) thread_local long long waitStartedUs = 0;

// Busy handler: tries again every kLockPollMs until kLockWaitMs have passed
// since the first try. SQLite's own busy timeout backs off to 100 ms between
// tries, and locks are not granted in turn: under steady contention a waiter
// that sleeps that long keeps losing the lock to callers that try sooner.
// Polling at a short, even pace gives every waiter the same chance at each
// release.
int waitForLock(void*, int attempts) {
  const long long now = monotonicUs();
  if (attempts == 0) waitStartedUs = now;
  const long long leftUs = kLockWaitMs * 1000LL - (now - waitStartedUs);
  if (leftUs <= 0) return 0;
  const long long leftMs = (leftUs + 999) / 1000;  // the last sleep reaches the end
  sqlite3_sleep(static_cast<int>(leftMs < kLockPollMs ? leftMs : kLockPollMs));
  return 1;
}

}  // namespace

void waitForLocks(sqlite3* db) {
  if (db != nullptr) sqlite3_busy_handler(db, waitForLock, nullptr);
}

}  // namespace fw
