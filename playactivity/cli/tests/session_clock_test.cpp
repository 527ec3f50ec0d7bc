// The session clock end to end: `playactivity` started with the clock shim
// (tests/support/clock_shim.c), whose control file moves its wall clock, its
// monotonic and boot clocks and its boot's identity as a handheld's move:
// wall-clock jumps, sleep without hooks, power loss and a later boot, and
// `playactivity run` with its child, checkpoints and the firmware's own calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "clocks.h"
#include "fixture.h"
#include "process.h"
#include "scratch.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

namespace ts = testing_support;
using std::chrono::milliseconds;

class SessionClock : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
    // Whatever the machine's uptime, the sessions a test writes by hand
    // without a record (minutes old at most) begin in this boot.
    clocks.bootedAgo(kDay);
    game = makeGame("GB/Block Drop.gb");
  }
  void TearDown() override {
    ts::removeAll(kClocksFile);
    ts::removeAll(kGameOver);
  }
  static void endGame() { ts::writeFile(kGameOver, ""); }
  // `run` with `options` (game path and all) and the game that plays until
  // endGame().
  pid_t startRunUntilEnded(std::vector<std::string> args) const {
    args.push_back("--");
    args.insert(args.end(), kGameUntilEnded.begin(), kGameUntilEnded.end());
    return startRun(args);
  }

  ts::ProcessResult playactivity(const std::vector<std::string>& args,
                                 const std::function<void()>& inChild = {}) const {
    return ts::runProgram(PLAYACTIVITY_BINARY, args, Clocks::env(), inChild);
  }
  void expectDone(const std::vector<std::string>& args) const {
    const ts::ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 0) << args[0] << ": " << r.err;
  }
  pid_t startRun(const std::vector<std::string>& args) const {
    return ts::startProgram(PLAYACTIVITY_BINARY, args, Clocks::env());
  }

  // Waits (up to 20 s: the emulated suite is slow) for `sql` to answer 1.
  static bool waitFor(const std::string& sql) {
    for (int i = 0; i < 2000; ++i) {
      if (queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'play_activity_clock'") > 0 &&
          queryInt(sql) == 1) {
        return true;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  static bool waitForOpenSession() {
    return waitFor("SELECT count(*) = 1 FROM play_activity WHERE play_time IS NULL");
  }
  static bool waitForCheckpoint(long long played) {
    return waitFor("SELECT count(*) = 1 FROM play_activity_clock WHERE played >= " + std::to_string(played));
  }

  static std::vector<Row> lengths() {
    return queryRows("SELECT play_time FROM play_activity ORDER BY rowid");
  }
  // (play_time, interrupted) of each session, from the command's history.
  std::vector<std::pair<long long, bool>> history() const {
    const ts::ProcessResult r = playactivity({"history", "--json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::pair<long long, bool>> sessions;
    std::string error;
    const auto doc = strict_json::parse(r.out, &error);
    if (!doc) {
      ADD_FAILURE() << error;
      return sessions;
    }
    for (const strict_json::Value& s : (*doc)["sessions"].items) {
      sessions.emplace_back(s["play_time"].integer(), s["interrupted"].boolean);
    }
    return sessions;
  }

  Clocks clocks;
  std::string game;
};

// The real time a test's steps take is added to the length; a few seconds
// cover the emulated suite.
constexpr long long kSlack = 3;
#define EXPECT_LENGTH(actual, expected)   \
  do {                                    \
    const long long length = (actual);    \
    EXPECT_GE(length, (expected));        \
    EXPECT_LE(length, (expected) + kSlack); \
  } while (0)

// ---- Plain start and stop --------------------------------------------------------

TEST_F(SessionClock, WallClockJumpsAndSleepBetweenStartAndStopAreNeverPlayTime) {
  const struct {
    const char* label;
    void (*move)(Clocks&);
    const char* close;
  } cases[] = {
      {"a year forward, stop", [](Clocks& c) { c.jumpWallClock(kYear); }, "stop"},
      {"a day back, stop", [](Clocks& c) { c.jumpWallClock(-kDay); }, "stop"},
      {"a day back, stop-all (the session is kept)", [](Clocks& c) { c.jumpWallClock(-kDay); }, "stop-all"},
      {"an hour's sleep without hooks, stop", [](Clocks& c) { c.sleep(3600); }, "stop"},
      {"an hour's sleep without hooks, stop-all", [](Clocks& c) { c.sleep(3600); }, "stop-all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    execSql("DELETE FROM play_activity");
    expectDone({"start", game});
    clocks.play(1);
    c.move(clocks);
    clocks.play(1);
    expectDone(std::string(c.close) == "stop" ? std::vector<std::string>{"stop", game}
                                              : std::vector<std::string>{"stop-all"});
    const std::vector<Row> rows = lengths();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LENGTH(std::stoll(rows[0][0].value_or("-1")), 2);
    EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_clock"), 0) << "a normal close keeps no record";
  }
}

TEST_F(SessionClock, PowerLossIsNeverPlayTimeWhicheverCloseComesAfterTheNextBoot) {
  for (const char* close : {"stop", "stop-all", "run"}) {
    SCOPED_TRACE(close);
    execSql("DELETE FROM play_activity");
    // Played 30 s up to its last checkpoint, then the battery ran flat.
    const pid_t run = startRunUntilEnded({"run", "--checkpoint", "1", game});
    ASSERT_TRUE(waitForOpenSession());
    clocks.play(30);
    ASSERT_TRUE(waitForCheckpoint(30));
    ts::killAndReap(run);
    clocks.rebootAfter(kDay);

    if (std::string(close) == "run") {
      expectDone({"run", game, "--", "true"});
    } else {
      expectDone(std::string(close) == "stop" ? std::vector<std::string>{"stop", game}
                                              : std::vector<std::string>{"stop-all"});
    }
    const auto sessions = history();
    ASSERT_GE(sessions.size(), 1u);
    EXPECT_LENGTH(sessions[0].first, 30);
    EXPECT_TRUE(sessions[0].second) << "marked interrupted";
    if (std::string(close) == "run") {
      ASSERT_EQ(sessions.size(), 2u);
      EXPECT_LENGTH(sessions[1].first, 0);
      EXPECT_FALSE(sessions[1].second);
    }
    clocks.bootId = kFirstBoot;
    clocks.set();
  }
}

TEST_F(SessionClock, APlainStartCutByPowerLossCountsNothing) {
  expectDone({"start", game});
  clocks.play(600);
  clocks.rebootAfter(kDay);
  expectDone({"stop", game});
  EXPECT_EQ(history(), (std::vector<std::pair<long long, bool>>{{0, true}}));
  const ts::ProcessResult text = playactivity({"history"});
  EXPECT_NE(text.out.find("0s+"), std::string::npos) << text.out;
}

// Sessions written before the clock (or by another program, or whose row a
// VACUUM renumbered) keep the wall-clock rule: a session started in the
// future is deleted by stop-all.
TEST_F(SessionClock, SessionsWithoutAValidRecordKeepTheWallClockRule) {
  expectDone({"start", game});  // creates the clock table; its own record is valid
  execSql("INSERT INTO play_activity(rom_id, created_at) VALUES(7, strftime('%s', 'now') + 1000);"
          "INSERT INTO play_activity(rom_id, created_at) VALUES(8, strftime('%s', 'now') - 50);"
          // a record whose row changed under it
          "INSERT INTO play_activity_clock(session, rom_id, created_at, boot_id, started_ns, played) "
          "SELECT rowid, rom_id, created_at + 1, '" + kFirstBoot + "', 0, 999999 FROM play_activity "
          "WHERE rom_id = 8;");
  clocks.play(5);  // the wall clock of the program, not of this test's own SQL
  expectDone({"stop-all"});
  EXPECT_EQ(queryRows("SELECT rom_id, play_time BETWEEN 5 AND 8, play_time BETWEEN 55 AND 58 "
                      "FROM play_activity ORDER BY rom_id"),
            (std::vector<Row>{{"1", "1", "0"}, {"8", "0", "1"}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_clock"), 0);
}

// ---- run ---------------------------------------------------------------------------

TEST_F(SessionClock, RunPassesTheChildsStatusInputAndOutputThrough) {
  ts::writeFile(CARD_ROOT "/../run_input", "line from stdin\n");
  const ts::ProcessResult echoed = playactivity(
      {"run", game, "--", "sh", "-c", "cat; echo to stderr >&2; exit 3"}, [] {
        const int input = open(CARD_ROOT "/../run_input", O_RDONLY);
        dup2(input, STDIN_FILENO);
      });
  EXPECT_EQ(echoed.exitStatus, 3);
  EXPECT_EQ(echoed.out, "line from stdin\n");
  EXPECT_EQ(echoed.err, "to stderr\n");

  const ts::ProcessResult killed = playactivity({"run", game, "--", "sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(killed.exitStatus, 128 + SIGTERM);

  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NOT NULL"), 2);
}

// Nothing was played: a command that cannot be found or run records no
// session, and run exits as a shell would. The command that cannot be run is
// a folder: on exFAT, where the card root may lie, every file is executable.
TEST_F(SessionClock, ACommandThatCannotBeStartedRecordsNoSession) {
  const std::string notExecutable = CARD_ROOT "/../not_executable";
  ASSERT_TRUE(mkdir(notExecutable.c_str(), 0755) == 0 || errno == EEXIST);
  const struct {
    std::string command;
    int exitStatus;
    std::string err;
  } cases[] = {
      {"/nonexistent/emulator", 127, "playactivity: cannot run /nonexistent/emulator: No such file or directory\n"},
      {"no-such-emulator-on-the-path", 127,
       "playactivity: cannot run no-such-emulator-on-the-path: No such file or directory\n"},
      {notExecutable, 126, "playactivity: cannot run " + notExecutable + ": Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ts::ProcessResult r = playactivity({"run", game, "--", c.command});
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 0);
}

TEST_F(SessionClock, RunPassesASignalItGetsOnToTheGame) {
  const pid_t run = startRun({"run", game, "--", "sleep", "20"});
  ASSERT_TRUE(waitForOpenSession());
  std::this_thread::sleep_for(milliseconds(300));  // the game has started
  kill(run, SIGTERM);
  const auto ending = ts::reapWithin(run, milliseconds(10000));
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->exitStatus, 128 + SIGTERM);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL"), 0) << "closed";
}

TEST_F(SessionClock, RunCountsNeitherSleepNorWallClockJumpsAndReportsItsCheckpoints) {
  const pid_t run = startRunUntilEnded({"run", "--checkpoint", "1", game});
  ASSERT_TRUE(waitForOpenSession());
  clocks.play(100);
  ASSERT_TRUE(waitForCheckpoint(100));
  clocks.sleep(3600);
  clocks.jumpWallClock(-kYear);
  clocks.play(20);
  ASSERT_TRUE(waitForCheckpoint(120));
  endGame();
  ASSERT_TRUE(ts::reapWithin(run, milliseconds(20000)).has_value());
  EXPECT_EQ(history().size(), 1u);
  EXPECT_LENGTH(std::stoll(lengths()[0][0].value_or("-1")), 120);

  const ts::ProcessResult verbose =
      playactivity({"run", "--verbose", "--checkpoint", "1", game, "--", "sleep", "3"});
  EXPECT_EQ(verbose.exitStatus, 0);
  EXPECT_NE(verbose.err.find("playactivity: checkpoint: "), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("playactivity: closed\n"), std::string::npos) << verbose.err;
}

// A wake is noticed by itself (the boot clock ran ahead of the monotonic
// one) and checkpoints at once, long before the next checkpoint is due.
TEST_F(SessionClock, RunCheckpointsAtTheWake) {
  const pid_t run = startRun({"run", "--checkpoint", "100000", game, "--", "sleep", "20"});
  ASSERT_TRUE(waitForOpenSession());
  clocks.play(50);
  clocks.sleep(3600);
  EXPECT_TRUE(waitForCheckpoint(50));
  EXPECT_EQ(queryInt("SELECT played < 60 FROM play_activity_clock"), 1) << "the sleep is not played";
  kill(run, SIGTERM);
  ts::reap(run);
}

// The firmware calls stop-all before a sleep and resume after it, from
// processes of its own: the two sessions together hold the awake time once.
TEST_F(SessionClock, RunWithTheFirmwaresStopAllAndResumeCountsEverythingOnce) {
  ts::writeFile(LAUNCH_COMMAND_FILE, "'/mnt/SDCARD/.system/launch.sh' '" + game + "'\n");
  const pid_t run = startRunUntilEnded({"run", "--checkpoint", "1", game});
  ASSERT_TRUE(waitForOpenSession());
  clocks.play(40);
  expectDone({"stop-all"});
  clocks.sleep(3600);
  expectDone({"resume"});
  clocks.play(60);
  ASSERT_TRUE(waitForCheckpoint(60));
  endGame();
  ASSERT_TRUE(ts::reapWithin(run, milliseconds(20000)).has_value());
  const std::vector<Row> rows = lengths();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LENGTH(std::stoll(rows[0][0].value_or("-1")), 40);
  EXPECT_LENGTH(std::stoll(rows[1][0].value_or("-1")), 60);
}

TEST_F(SessionClock, AFailureToRecordNeverKeepsTheGameFromRunning) {
  ts::removeAll(CARD_ROOT "/.userdata");
  ts::writeFile(CARD_ROOT "/.userdata", "a file where the folder should be");
  const ts::ProcessResult r = playactivity({"run", game, "--", "sh", "-c", "echo played; exit 4"});
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_EQ(r.out, "played\n");
  EXPECT_NE(r.err.find("is not recorded; the game runs all the same"), std::string::npos) << r.err;
}

// Checkpoints that keep failing (another program's trigger refuses them)
// are told once per run of failures, not once a second through a long game.
TEST_F(SessionClock, RunTellsCheckpointsThatKeepFailingOnce) {
  // run's standard error is the answer: it runs to its end on a thread.
  ts::ProcessResult r;
  std::vector<std::string> args = {"run", "--checkpoint", "1", game, "--"};
  args.insert(args.end(), kGameUntilEnded.begin(), kGameUntilEnded.end());
  std::thread run([&] { r = playactivity(args); });
  if (!waitForOpenSession()) {
    endGame();
    run.join();
    FAIL() << "no session: " << r.err;
  }
  execSql("CREATE TRIGGER no_checkpoints BEFORE UPDATE ON play_activity_clock "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  for (int second = 0; second < 4; ++second) {
    clocks.play(2);
    std::this_thread::sleep_for(milliseconds(1100));
  }
  execSql("DROP TRIGGER no_checkpoints;");
  endGame();
  run.join();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  size_t told = 0;
  for (size_t at = r.err.find("checkpoint not written"); at != std::string::npos;
       at = r.err.find("checkpoint not written", at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 1u) << r.err;
}

// --report FILE replaces the page once the game has ended, so the page shows
// the session just closed; a page that cannot be written is a line on
// standard error and leaves the game's status alone.
TEST_F(SessionClock, RunWithReportRefreshesThePageAfterTheGame) {
  const std::string page = CARD_ROOT "/play_report.html";
  const std::string seen = CARD_ROOT "/../page_during_the_game";
  ts::writeFile(page, "the page before\n");
  const pid_t run = startRun({"run", "--report", page, game, "--", "sh", "-c",
                              "while [ ! -e \"$0\" ]; do sleep 0.05; done; cp \"$1\" \"$2\"; exit 5",
                              kGameOver, page, seen});
  ASSERT_TRUE(waitForOpenSession());
  clocks.play(100);
  endGame();
  const auto ending = ts::reapWithin(run, milliseconds(20000));
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->exitStatus, 5);
  EXPECT_EQ(ts::readFileOrDie(seen), "the page before\n") << "the game saw the page of before its session";
  const std::string html = ts::readFileOrDie(page);
  const std::string total = "<data id=\"total-play-time\" value=\"" +
                            std::to_string(queryInt("SELECT sum(play_time) FROM play_activity")) + "\">";
  EXPECT_NE(html.find(total), std::string::npos) << "the page counts the session just closed";
  EXPECT_EQ(queryInt("SELECT sum(play_time) >= 100 FROM play_activity"), 1);
  ts::removeAll(seen);

  ts::removeAll(page);
  ASSERT_EQ(mkdir(page.c_str(), 0755), 0);
  const ts::ProcessResult refused = playactivity({"run", "--report", page, game, "--", "sh", "-c", "exit 3"});
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_EQ(refused.err, "playactivity: " + page + " is not a regular file\n");
  ts::removeAll(page);
}

TEST_F(SessionClock, RunRejectsAWrongLine) {
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"run", game},
           {"run", game, "--"},
           {"run", "--", "true"},
           {"run", "--checkpoint", "soon", game, "--", "true"},
           {"run", "--checkpoint", "-1", game, "--", "true"},
           {"run", "--loud", game, "--", "true"},
       }) {
    const ts::ProcessResult r = playactivity(line);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find("usage: playactivity run"), std::string::npos) << r.err;
  }
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 0);
}

}  // namespace
}  // namespace playactivity_test
