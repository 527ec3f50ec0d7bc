// SQLite support shared by the two libraries (not part of the helpers' C
// interface): owners for what SQLite and the heap hand out, and the wait for
// another process's lock that every connection of the libraries gets.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>

#include "owners.h"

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
using fw::HeapText;

// Makes the database file `path` with its schema, which no other process and
// no kill can meet half made: the schema batches run on `temporaryPath` (a
// name beside `path` that nothing else opens), which is then renamed to
// `path`. Creators take turns on a lock of the temporary file and look for
// `path` again once they hold it, so a database is created once even when
// several processes find it missing at the same moment. A kill leaves at
// most the temporary file, which the next creator starts afresh. False when
// the file could not be made.
bool createDatabaseFile(const char* path, const char* temporaryPath,
                        const char* const schemaBatches[], size_t batchCount);

}  // namespace sqlite_support
