// Many processes using game_logs.sqlite at once, and another program holding
// the database's write lock: no session may be lost, and no call may hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "database_checks.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"
#include "lock_wait.h"

namespace robustness {
namespace {

namespace ts = testing_support;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string makeGame(const std::string& relPath) {
  const std::string path = GAMES_ROOT "/" + relPath;
  ts::writeFile(path, "");
  return path;
}

class PlayActivityStress : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(CARD_ROOT "/.userdata");
    ts::makeDirs(GAMES_ROOT);
    // The database exists, with no game in it, before any process starts:
    // creating the file is the kill tests' subject, registering games this
    // one's. (No connection may cross the forks below, and none does.)
    play_activity_db_close(play_activity_db_open());
  }
};

TEST_F(PlayActivityStress, EightProcessesOfFiveHundredCyclesLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kCycles = 500;
  const std::string sharedA = makeGame("PP/Shared A.gb");
  const std::string sharedB = makeGame("PP/Shared B.gb");

  // Every process plays the two shared games, which none has registered
  // yet, and a game of its own, in turn.
  const auto start = Clock::now();
  std::vector<pid_t> players;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string own = makeGame("GB/Own " + std::to_string(p) + ".gb");
    players.push_back(ts::startProgram(PLAY_LOOP_BINARY, {std::to_string(kCycles), sharedA, own, sharedB}));
  }
  int failed = 0;
  for (pid_t player : players) {
    const ts::Ending e = ts::reap(player);
    if (e.signal != 0 || e.exitStatus != 0) ++failed;
  }
  const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();

  const int64_t closed = queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NOT NULL;");
  const int64_t open = queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;");
  const int64_t games = queryInt("SELECT COUNT(*) FROM rom;");
  std::cout << kProcesses << " processes x " << kCycles << " start/stop cycles in " << seconds
            << " s (" << kProcesses * kCycles / seconds << " cycles/s): " << failed
            << " processes failed, " << closed << " closed sessions, " << open << " open, "
            << games << " games\n";
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(closed, kProcesses * kCycles);
  EXPECT_EQ(open, 0);
  // Each game registered once, however many processes met it first at once.
  EXPECT_EQ(queryColumn("SELECT file_path FROM rom GROUP BY file_path HAVING COUNT(*) > 1;"),
            std::vector<std::string>{});
  EXPECT_EQ(games, 2 + kProcesses);
  EXPECT_EQ(integrityCheck(), "ok");
  EXPECT_EQ(inconsistentSessions(), std::vector<std::string>{});
  EXPECT_EQ(statisticsMismatch(), "");
}

// The first start of a game looks it up and then registers it; processes
// that meet a new game at the same moment must still register it once, or
// the sessions of all but one copy could never be found and closed again.
TEST_F(PlayActivityStress, ProcessesMeetingANewGameAtOnceRegisterItOnce) {
  constexpr int kProcesses = 8;
  constexpr int kGames = 20;
  int failed = 0;
  for (int g = 0; g < kGames; ++g) {
    const std::string game = makeGame("PP/New " + std::to_string(g) + ".gb");
    std::vector<pid_t> players;
    for (int p = 0; p < kProcesses; ++p) players.push_back(ts::startProgram(PLAY_LOOP_BINARY, {"1", game}));
    for (pid_t player : players) {
      const ts::Ending e = ts::reap(player);
      if (e.signal != 0 || e.exitStatus != 0) ++failed;
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(queryColumn("SELECT file_path FROM rom GROUP BY file_path HAVING COUNT(*) > 1;"),
            std::vector<std::string>{});
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;"), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity;"), kProcesses * kGames);
}

// Another program's connection holding the write lock (BEGIN IMMEDIATE)
// until it is told to let go, or for `maxHold` at most; then it commits.
class LockHolder {
 public:
  explicit LockHolder(milliseconds maxHold) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = ts::startChild([&] {
      close(ready[0]);
      close(release[1]);
      return hold(ready[1], release[0], maxHold);
    });
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char byte = 0;
    holding_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }

  // Lets go of the lock (if it still holds it) and gives the holder's exit
  // status: 0 when it held the lock and committed.
  int release() {
    if (releaseFd_ >= 0) {
      close(releaseFd_);  // the holder's poll sees the end of the pipe
      releaseFd_ = -1;
    }
    if (pid_ <= 0) return -1;
    const int status = ts::reap(pid_).exitStatus;
    pid_ = -1;
    return status;
  }

 private:
  static int hold(int readyFd, int releaseFd, milliseconds maxHold) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(kDatabaseFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      return 2;
    }
    // The holder's own COMMIT may meet the shared lock that a waiting call
    // takes for an instant at each try; like any program that shares the
    // file, it waits for that instead of failing.
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
    const char byte = 1;
    if (write(readyFd, &byte, 1) != 1) return 3;
    pollfd released{releaseFd, POLLIN, 0};
    poll(&released, 1, static_cast<int>(maxHold.count()));
    const int rc = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 4;
  }

  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool holding_ = false;
};

struct Call {
  bool ended = false;  // false: still running at the deadline, then killed
  int status = -1;
  milliseconds took{0};
};

// Runs `body` in a child process (it may end the process itself) and waits
// at most `deadline` for it.
Call runWithDeadline(void (*body)(const char*), const std::string& game, milliseconds deadline) {
  const auto start = Clock::now();
  const pid_t pid = ts::startChild([&] {
    body(game.c_str());
    return 0;
  });
  const std::optional<ts::Ending> ending = ts::reapWithin(pid, deadline);
  Call call;
  call.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  call.ended = ending.has_value();
  call.status = ending ? ending->exitStatus : -1;
  if (!ending) ts::killAndReap(pid);
  return call;
}

int64_t sessionsOf(const std::string& relPath, const char* condition) {
  return queryInt("SELECT COUNT(*) FROM play_activity JOIN rom ON rom.id = rom_id WHERE file_path = '" +
                  relPath + "' AND " + condition + ";");
}

TEST_F(PlayActivityStress, CallsWaitForALockHeldForOneSecond) {
  constexpr milliseconds kHold{1000};
  enum class Before { Nothing, Registered, Started };
  struct Case {
    const char* what;
    void (*call)(const char*);
    Before before;
    const char* sessionAfter;  // the one session the call must leave
  };
  const Case cases[] = {
      {"start of a new game", play_activity_start, Before::Nothing, "play_time IS NULL"},
      {"start of a registered game", play_activity_start, Before::Registered, "play_time IS NULL"},
      {"stop", play_activity_stop, Before::Started, "play_time IS NOT NULL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rel = "PP/Game " + std::to_string(n++) + ".gb";
    const std::string game = makeGame(rel);
    if (c.before == Before::Registered) {
      ASSERT_GT(play_activity_transaction_rom_find_by_file_path(game.c_str(), true), 0);
    } else if (c.before == Before::Started) {
      ASSERT_EQ(runWithDeadline(play_activity_start, game, milliseconds(10000)).status, 0);
    }
    LockHolder holder(kHold);
    ASSERT_TRUE(holder.holding());
    const Call call = runWithDeadline(c.call, game, kHold * 10);
    EXPECT_EQ(holder.release(), 0);
    EXPECT_TRUE(call.ended);
    EXPECT_EQ(call.status, 0);
    EXPECT_GE(call.took, kHold / 2) << "the call met no lock";
    EXPECT_EQ(sessionsOf(rel, "1"), 1);
    EXPECT_EQ(sessionsOf(rel, c.sessionAfter), 1);
    std::cout << c.what << " under a " << kHold.count() << " ms lock took " << call.took.count()
              << " ms\n";
  }
}

// Longer than the library waits for a lock: the call gives up, as a failure
// of play_activity_start does, by ending the process with status 1. It never
// hangs, and it never reports a session that it did not record. The lock is
// held until the call has ended.
void expectStartGivesUp(const std::string& rel, const std::string& game) {
  const milliseconds wait{fw::kLockWaitMs};
  const milliseconds deadline = wait * 12;
  LockHolder holder(deadline * 2);
  ASSERT_TRUE(holder.holding());
  const Call call = runWithDeadline(play_activity_start, game, deadline);
  EXPECT_EQ(holder.release(), 0);
  EXPECT_TRUE(call.ended) << "still running after " << call.took.count() << " ms";
  EXPECT_GE(call.took, wait * 9 / 10) << "it gave up without waiting";
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(sessionsOf(rel, "1"), 0);
  std::cout << "start under a lock that outlasts it gave up after " << call.took.count()
            << " ms with status " << call.status << "\n";
}

TEST_F(PlayActivityStress, StartOfANewGameGivesUpOnALockHeldTooLong) {
  const std::string rel = "PP/New Game.gb";
  expectStartGivesUp(rel, makeGame(rel));
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom;"), 0);
}

TEST_F(PlayActivityStress, StartOfARegisteredGameGivesUpOnALockHeldTooLong) {
  const std::string rel = "PP/Known Game.gb";
  const std::string game = makeGame(rel);
  ASSERT_EQ(play_activity_transaction_rom_find_by_file_path(game.c_str(), true), 1);
  expectStartGivesUp(rel, game);
}

}  // namespace
}  // namespace robustness
