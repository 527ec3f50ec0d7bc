// The libraries' wait for another connection's lock: a statement that meets a
// lock held past the wait gives up after the stated time, measured on the
// clock, however long each try takes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "card_paths.h"
#include "lock_wait.h"
#include "scratch.h"
#include "sqlite_owners.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

fw::Connection openPlain(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  return fw::Connection(db);
}

TEST(LockWait, GivesUpAfterTheStatedTimeAndNoLater) {
  testing_support::resetCard();
  const std::string path = CARD_ROOT "/locks.sqlite";
  fw::Connection holder = openPlain(path);
  ASSERT_EQ(sqlite3_exec(holder.get(), "CREATE TABLE t(x); BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);

  fw::Connection waiter = openPlain(path);
  fw::waitForLocks(waiter.get());
  const auto start = Clock::now();
  const int rc = sqlite3_exec(waiter.get(), "SELECT * FROM t;", nullptr, nullptr, nullptr);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);

  EXPECT_EQ(rc, SQLITE_BUSY);
  EXPECT_GE(took, milliseconds(fw::kLockWaitMs));
  // One more try after the deadline at most, however the tries stretch.
  EXPECT_LT(took, milliseconds(fw::kLockWaitMs + 400)) << "the wait stretched";
  sqlite3_exec(holder.get(), "COMMIT;", nullptr, nullptr, nullptr);
}

}  // namespace
