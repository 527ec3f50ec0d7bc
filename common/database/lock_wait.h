// The wait for another process's lock that every connection of the libraries
// gets. Several firmware programs use each database at once (a game starting
// while a statistics screen reads); without a wait the loser's statement
// fails at once and its row is lost.
#pragma once

#include <sqlite3.h>

namespace fw {

// How long a statement waits for another connection's lock before it gives
// up, measured on the monotonic clock: a loaded machine does not stretch it.
constexpr int kLockWaitMs = 5000;
// How often a waiting statement tries the lock again.
constexpr int kLockPollMs = 2;

// Installs the wait on `db` (a null handle is left alone).
void waitForLocks(sqlite3* db);

}  // namespace fw
