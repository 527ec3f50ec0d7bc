// A card the kernel has set read-only (a damaged file system, a locked
// card): every command that writes fails with status 1 and one line that
// names the file and the system's reason, and nothing on the card changes.
// The card is made read-only in a mount namespace of the program's own, so
// the test needs root; it is skipped otherwise.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"
#include "scratch.h"

namespace playactivity_test {
namespace {

namespace ts = testing_support;

const std::string kElsewhere = CARD_ROOT "/../elsewhere";

// In the program's child, before the exec: the card, and only for this
// process, becomes read-only.
void cardReadOnly() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(CARD_ROOT, CARD_ROOT, nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, CARD_ROOT, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    _exit(99);
  }
}

using ReadOnlyCard = PlayActivityTest;

TEST_F(ReadOnlyCard, EveryWriteFailsWithTheSystemsReasonAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  const std::string game = makeGame("GB/Tetris (World) (Rev 1).gb");
  const std::string newGame = makeGame("GB/Kirby's Dream Land (USA, Europe).gb");
  const auto run = [](const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
    return ts::runProgram(PLAYACTIVITY_BINARY, args, {{"TZ", "UTC"}}, inChild);
  };
  ASSERT_EQ(run({"start", game}).exitStatus, 0);
  ASSERT_EQ(run({"stop", game}).exitStatus, 0);
  ASSERT_EQ(run({"start", game}).exitStatus, 0);
  // Another card's history, and a RetroArch log, off the card.
  ts::removeAll(kElsewhere);
  ts::makeDirs(kElsewhere + "/logs/Gambatte");
  ts::writeFile(kElsewhere + "/logs/Gambatte/Tetris (World) (Rev 1).lrtl",
                "{\n  \"version\": \"1.0\",\n  \"runtime\": \"1:00:00\",\n  \"last_played\": \"2024-05-01 12:00:00\"\n}\n");
  ts::writeFile(kElsewhere + "/game_logs.sqlite", ts::readFileOrDie(kDatabaseFile));
  const std::vector<Row> before = queryRows("SELECT rowid, * FROM play_activity ORDER BY rowid");

  const std::vector<std::vector<std::string>> writes = {
      {"start", newGame},
      {"start", game},
      {"stop", game},
      {"stop-all"},
      {"merge", kElsewhere + "/game_logs.sqlite"},
      {"import", "retroarch", kElsewhere + "/logs"},
  };
  for (const std::vector<std::string>& args : writes) {
    SCOPED_TRACE(args[0]);
    const ts::ProcessResult r = run(args, cardReadOnly);
    ASSERT_NE(r.exitStatus, 99) << "the card could not be made read-only";
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kDatabaseFile), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(queryRows("SELECT rowid, * FROM play_activity ORDER BY rowid"), before);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL"), 1) << "still open";
}

}  // namespace
}  // namespace playactivity_test
