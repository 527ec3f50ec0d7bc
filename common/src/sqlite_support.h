// SQLite support shared by the two libraries (not part of the helpers' C
// interface): owners for what SQLite and the heap hand out, and the wait for
// another process's lock that every connection of the libraries gets.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

namespace sqlite_support {

// How long a statement waits for another process's lock before it gives up.
// Several firmware programs use each database at once (a game starting while
// a statistics screen reads); without a wait the loser's statement fails at
// once and its row is lost.
constexpr int kBusyTimeoutMs = 5000;
// How often a waiting statement tries the lock again.
constexpr int kBusyPollMs = 2;

// Busy handler: tries again every kBusyPollMs until the sleeps add up to
// kBusyTimeoutMs (a loaded system may stretch them; that only waits longer).
// SQLite's own busy timeout backs off to 100 ms between tries, and locks are
// not granted in turn: under steady contention a waiter that sleeps that long
// keeps losing the lock to callers that try sooner, and can run out of time
// while the others go on. Polling at a short, even pace gives every waiter
// the same chance at each release.
inline int waitForLock(void*, int attempts) {
  if (attempts * kBusyPollMs >= kBusyTimeoutMs) return 0;
  sqlite3_sleep(kBusyPollMs);
  return 1;
}

inline void waitForLocks(sqlite3* db) { sqlite3_busy_handler(db, waitForLock, nullptr); }

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A text made by sqlite3_mprintf.
struct SqliteTextFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using SqlText = std::unique_ptr<char, SqliteTextFree>;

// A text from malloc (removeExtension, replaceString2, strdup).
struct HeapFree {
  void operator()(char* text) const { std::free(text); }
};
using HeapText = std::unique_ptr<char, HeapFree>;

}  // namespace sqlite_support
