// quoril killed with SIGKILL at random moments while it rewrites the settings
// file: afterwards the file holds exactly the old bytes or exactly the new
// ones, and at most the one temporary file of the running boot is left
// beside it (the next run clears it).
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "default_texts.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace ts = testing_support;

const std::string kSharedDir = SHARED_USERDATA_DIR;
const std::string kSettingsPath = kSharedDir + "/kavusettings.txt";
constexpr int kKills = 1000;

pid_t startQuoril() {
  return ts::startProgram(QUORIL_BINARY, {"radius"}, {{"SHARED_USERDATA_PATH", kSharedDir}});
}

// How long one rewrite takes here, so that kill delays span the whole run.
std::chrono::microseconds medianRewriteTime(const std::string& before) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < 21; ++i) {
    ts::writeFile(kSettingsPath, before);
    const auto start = std::chrono::steady_clock::now();
    ts::reap(startQuoril());
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

TEST(QuorilKill, FileIsAlwaysTheOldOrTheNewBytes) {
  ts::resetCard();
  ts::makeDirs(kSharedDir);
  const std::string before = "radius=5\nshowclock=1\nunknown=1\n";
  const std::string after = canonicalFileWith({{"radius", "5"}, {"showclock", "1"}});
  const std::string temporary =
      ".kavusettings.txt." + ts::readFileOrDie("/proc/sys/kernel/random/boot_id").substr(0, 8) + ".tmp";

  const auto runTime = medianRewriteTime(before);
  ASSERT_EQ(ts::readFileOrDie(kSettingsPath), after);

  std::mt19937 random(20261213);
  std::uniform_int_distribution<long> delayUs(0, runTime.count());
  int killedOld = 0, killedNew = 0, finished = 0, torn = 0;
  for (int i = 0; i < kKills; ++i) {
    ts::writeFile(kSettingsPath, before);
    const pid_t pid = startQuoril();
    const long delay = delayUs(random);
    const timespec pause{0, delay * 1000};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    const ts::Ending ending = ts::reap(pid);

    std::string now;
    const bool readable = ts::readFile(kSettingsPath, &now);
    if (!readable || (now != before && now != after)) {
      ++torn;
      ADD_FAILURE() << "kill " << i << " after " << delay << " us left " << now.size() << " bytes";
    } else if (ending.signal == 0) {
      ++finished;
    } else if (now == before) {
      ++killedOld;
    } else {
      ++killedNew;
    }
    for (const std::string& name : ts::folderEntries(kSharedDir)) {
      EXPECT_TRUE(name == "kavusettings.txt" || name == temporary) << name;
    }
  }
  std::cout << "median run " << runTime.count() << " us; " << kKills << " kills: " << killedOld
            << " left the old file, " << killedNew << " the new one, " << finished
            << " runs finished first, " << torn << " torn\n";
  EXPECT_EQ(torn, 0);
  // The loop proves something only if kills do interrupt runs.
  EXPECT_GT(killedOld + killedNew, 0);
}

}  // namespace
