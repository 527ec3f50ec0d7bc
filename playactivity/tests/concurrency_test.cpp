// Several processes sharing game_logs.sqlite: statements wait for another
// process's lock instead of failing.
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include "fixture.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace playactivity_test {
namespace {

using ConcurrencyTest = PlayActivityTest;

// A child process that runs `body(argument)` and exits with its result. The
// parent holds no SQLite connection across the fork, as SQLite requires.
pid_t spawn(int (*body)(int), int argument) {
  return testing_support::startChild([=] { return body(argument); });
}

int exitStatusOf(pid_t pid) { return testing_support::reap(pid).exitStatus; }

constexpr int kProcesses = 8;
constexpr int kCycles = 50;
const char* const kSharedGames[] = {"PP/Shared A.gb", "PP/Shared B.gb"};

// Alternates the shared games with a game of the process's own.
int playCycles(int process) {
  const std::string own = gamePath("GB/Own " + std::to_string(process) + ".gb");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const std::string game = cycle % 2 ? own : gamePath(kSharedGames[(cycle / 2 + process) % 2]);
    play_activity_start(game.c_str());
    play_activity_stop(game.c_str());
  }
  return 0;
}

TEST_F(ConcurrencyTest, EightProcessesOfFiftyStartStopCyclesLoseNoSession) {
  // The database and the shared games exist before the processes start; the
  // test is about sessions, not about who creates the file.
  testing_support::runInChild([] {
    for (const char* game : kSharedGames) {
      play_activity_transaction_rom_find_by_file_path(gamePath(game).c_str(), true);
    }
  });
  ASSERT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 2);

  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) children.push_back(spawn(playCycles, process));
  for (pid_t child : children) EXPECT_EQ(exitStatusOf(child), 0);

  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NOT NULL"),
            kProcesses * kCycles);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), kProcesses * kCycles);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 2 + kProcesses);
  EXPECT_EQ(queryInt("SELECT COUNT(DISTINCT file_path) FROM rom"), 2 + kProcesses);
}

// Holds an exclusive lock on the database for a while, as a long write by
// another program would; tells the parent through the pipe once it holds it.
int holdExclusiveLock(int notifyFd) {
  sqlite3* db = nullptr;
  if (sqlite3_open(kDatabaseFile.c_str(), &db) != SQLITE_OK) return 2;
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO rom(name) VALUES('holder');", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    return 3;
  }
  const char ready = 1;
  if (write(notifyFd, &ready, 1) != 1) return 4;
  usleep(700 * 1000);
  const int rc = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 5;
}

TEST_F(ConcurrencyTest, StartWaitsForAnotherProcesssLockInsteadOfLosingTheSession) {
  testing_support::runInChild([] { createDatabase(); });
  const std::string game = makeGame("PP/Block Drop.gb");

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t holder = spawn(holdExclusiveLock, pipeFds[1]);
  close(pipeFds[1]);
  char ready = 0;
  ASSERT_EQ(read(pipeFds[0], &ready, 1), 1);
  close(pipeFds[0]);

  auto start = testing_support::runInChild([&] { play_activity_start(game.c_str()); });
  EXPECT_EQ(exitStatusOf(holder), 0);
  EXPECT_EQ(start.exitStatus, 0) << start.out;
  EXPECT_EQ(queryRows("SELECT name FROM rom ORDER BY id"),
            (std::vector<Row>{{"holder"}, {"Block Drop"}}));
  EXPECT_EQ(queryRows("SELECT rom_id, play_time FROM play_activity"),
            (std::vector<Row>{{"2", std::nullopt}}));
}


// Inserts `count` rows through handles of the library, a few rows per handle
// so that each handle's locks are held while other threads and processes
// create or use the database; the number of inserts that succeeded.
int insertThroughHandles(int count) {
  int inserted = 0;
  for (int i = 0; i < count; i += 5) {
    sqlite3* db = play_activity_db_open();
    for (int j = i; j < i + 5 && j < count; ++j) {
      if (sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO rom(name) VALUES('row'); COMMIT;",
                       nullptr, nullptr, nullptr) == SQLITE_OK) {
        ++inserted;
      } else {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      }
    }
    play_activity_db_close(db);
  }
  return inserted;
}

// The database is created by one thread while another thread of the same
// process, and another process, already use it. Nothing that creates the
// file may drop the locks that SQLite holds on it for the other thread (as
// closing any other descriptor of the file would), so no write is lost and
// the file stays sound.
TEST_F(ConcurrencyTest, CreatingTheDatabaseWhileAnotherThreadUsesItKeepsItSound) {
  constexpr int kRounds = 20;
  constexpr int kRowsEach = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing_support::removeAll(kDatabaseFile);
    const pid_t other = spawn(insertThroughHandles, kRowsEach);
    std::atomic<int> inserted{0};
    std::thread creator([&] { inserted += insertThroughHandles(kRowsEach); });
    std::thread user([&] { inserted += insertThroughHandles(kRowsEach); });
    creator.join();
    user.join();
    const int otherInserted = exitStatusOf(other);
    ASSERT_EQ(queryRows("PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
    // Every insert reported done is there; an insert reported failed (a
    // lock held past the wait on a loaded machine) may still have committed.
    const int64_t rows = queryInt("SELECT COUNT(*) FROM rom");
    EXPECT_GE(rows, inserted + otherInserted);
    EXPECT_LE(rows, 3 * kRowsEach);
  }
}

}  // namespace
}  // namespace playactivity_test
