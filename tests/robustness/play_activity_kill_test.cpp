// Processes that start and stop games, killed with SIGKILL at random
// moments, as a power cut or the task killer would end the launcher. After
// every kill the database must pass SQLite's integrity check, every session
// must be either open or closed with its length, and the statistics must
// still read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database_checks.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace robustness {
namespace {

namespace ts = testing_support;

const std::string kJournal = kDatabaseFile + "-journal";

// A kill cut a write short when the journal still starts with SQLite's
// journal header: the library keeps the journal file between transactions
// and zeroes that header at each commit.
bool journalIsHot() {
  static const unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  unsigned char head[sizeof kJournalMagic] = {};
  FILE* journal = fopen(kJournal.c_str(), "rb");
  if (journal == nullptr) return false;
  const bool hot = fread(head, 1, sizeof head, journal) == sizeof head &&
                   memcmp(head, kJournalMagic, sizeof head) == 0;
  fclose(journal);
  return hot;
}

void sleepFor(std::chrono::microseconds delay) {
  const timespec pause{static_cast<time_t>(delay.count() / 1000000),
                       static_cast<long>(delay.count() % 1000000) * 1000};
  nanosleep(&pause, nullptr);
}

std::string makeGame(const std::string& relPath) {
  const std::string path = GAMES_ROOT "/" + relPath;
  ts::writeFile(path, "");
  return path;
}

// Everything that must hold after a kill, as one message per broken rule.
std::string databaseFaults() {
  std::string faults;
  const std::string integrity = integrityCheck();
  if (integrity != "ok") faults += "integrity_check: " + integrity + "\n";
  for (const std::string& row : inconsistentSessions()) faults += "session " + row + "\n";
  const std::string statistics = statisticsMismatch();
  if (!statistics.empty()) faults += "statistics: " + statistics + "\n";
  return faults;
}

class PlayActivityKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(CARD_ROOT "/.userdata");
    ts::makeDirs(GAMES_ROOT);
  }
};

TEST_F(PlayActivityKill, KillsDuringStartAndStopLeaveASoundDatabase) {
  constexpr int kRounds = 100;  // two processes killed per round
  const std::string shared = makeGame("PP/Shared Game.gb");
  const std::string warmUp = makeGame("PP/Warm Up.gb");
  // The first cycle creates the database; the median tells how long a
  // process takes to start and play a few games, so that kills land
  // anywhere in that span.
  const auto runTime = ts::medianRunTime(PLAY_LOOP_BINARY, {"4", shared, warmUp}, 5);
  ASSERT_EQ(databaseFaults(), "");

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delayUs(0, runTime.count());
  int kills = 0, midWrite = 0, leftOpen = 0, exitedEarly = 0, faultyRounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each process alternates the shared game with a new game of its own, so
    // that kills also land in the registration of a game.
    const auto openBefore =
        queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;");
    std::vector<pid_t> players;
    for (int p = 0; p < 2; ++p) {
      const std::string own = makeGame("GB/Round " + std::to_string(round) + " " +
                                       std::to_string(p) + ".gb");
      players.push_back(ts::startProgram(PLAY_LOOP_BINARY, {"0", shared, own}));
    }
    sleepFor(std::chrono::microseconds(delayUs(random)));
    const ts::Ending first = ts::killAndReap(players[0]);
    sleepFor(std::chrono::microseconds(delayUs(random) / 4));
    const ts::Ending second = ts::killAndReap(players[1]);
    kills += 2;
    for (const ts::Ending& e : {first, second}) {
      if (e.signal == 0) ++exitedEarly;  // the loop never ends by itself
    }
    if (journalIsHot()) ++midWrite;  // a write was cut short

    const std::string faults = databaseFaults();
    if (!faults.empty()) {
      ++faultyRounds;
      ADD_FAILURE() << "round " << round << ":\n" << faults;
    }
    if (queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;") > openBefore) {
      ++leftOpen;
    }
  }

  // Whatever the kills left open, one stop-all closes, and every figure
  // still adds up.
  EXPECT_EQ(play_activity_stop_all(), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;"), 0);
  EXPECT_EQ(databaseFaults(), "");
  std::cout << "median run of 4 cycles " << runTime.count() << " us; " << kills << " kills: "
            << midWrite << " rounds cut a write short (journal left), " << leftOpen
            << " rounds left a session open, " << exitedEarly << " processes exited by themselves, "
            << faultyRounds << " rounds left a fault; "
            << queryInt("SELECT COUNT(*) FROM play_activity;") << " sessions, "
            << queryInt("SELECT COUNT(*) FROM rom;") << " games\n";
  EXPECT_EQ(exitedEarly, 0);
  // The loop proves something only if kills do cut writes short.
  EXPECT_GT(midWrite, 0);
}

// The very first use creates the database file and then its tables. A kill
// in between must not leave a file that every later call finds unusable.
TEST_F(PlayActivityKill, KillsWhileTheDatabaseIsCreatedLeaveAUsableDatabase) {
  constexpr int kKills = 50;
  const std::string game = makeGame("PP/First Game.gb");
  std::vector<std::chrono::microseconds> creation;
  for (int i = 0; i < 5; ++i) {
    ts::removeAll(kDatabaseFile);
    creation.push_back(ts::medianRunTime(PLAY_LOOP_BINARY, {"1", game}, 1));
  }
  std::sort(creation.begin(), creation.end());

  std::mt19937 random(7);
  std::uniform_int_distribution<long> delayUs(0, creation[2].count());
  int noFile = 0, usable = 0, unusable = 0;
  for (int i = 0; i < kKills; ++i) {
    ts::removeAll(kDatabaseFile);
    ts::removeAll(kJournal);
    const pid_t first = ts::startProgram(PLAY_LOOP_BINARY, {"0", game});
    sleepFor(std::chrono::microseconds(delayUs(random)));
    ts::killAndReap(first);
    if (access(kDatabaseFile.c_str(), F_OK) != 0) ++noFile;

    // The next caller plays the game to its end.
    const ts::Ending next = ts::reap(ts::startProgram(PLAY_LOOP_BINARY, {"1", game}));
    const std::vector<std::string> tables =
        queryColumn("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
    // The start adds the session clock's table.
    const bool works = next.exitStatus == 0 &&
                       tables == std::vector<std::string>{"play_activity", "play_activity_clock", "rom"};
    if (works) {
      ++usable;
      EXPECT_EQ(databaseFaults(), "") << "kill " << i;
      // Whatever the kill left beside the database and its journal (which
      // the library keeps), the next creation or connection has taken it
      // up: nothing piles up.
      std::set<std::string> entries = ts::folderEntries(SHARED_USERDATA_DIR);
      entries.erase("game_logs.sqlite-journal");
      EXPECT_EQ(entries, std::set<std::string>{"game_logs.sqlite"})
          << "kill " << i;
    } else {
      ++unusable;
      ADD_FAILURE() << "kill " << i << ": the next start/stop ended with status " << next.exitStatus
                    << "; tables: " << tables.size();
    }
  }
  std::cout << "median creation run " << creation[2].count() << " us; " << kKills
            << " kills: " << noFile << " before the file existed, " << usable
            << " left a usable database, " << unusable << " an unusable one\n";
  EXPECT_EQ(unusable, 0);
}

}  // namespace
}  // namespace robustness
