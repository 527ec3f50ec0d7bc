// The clocks of the programs under test, moved as a handheld's move through
// the clock shim (tests/support/clock_shim.c): each program started with
// Clocks::env() reads the shim's control file at every clock reading.
#pragma once

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"
#include "scratch.h"

namespace playactivity_test {

namespace ts = testing_support;

const std::string kClocksFile = CARD_ROOT "/../test_clocks";
// A game that plays until the test ends it, however slowly the test's steps
// run (the emulated suite on a loaded machine): run's child waits for this
// file, or for run itself to be gone (killed by a test).
const std::string kGameOver = CARD_ROOT "/../game_over";
const std::vector<std::string> kGameUntilEnded = {
    "sh", "-c", "while [ ! -e \"$0\" ] && kill -0 $PPID 2>/dev/null; do sleep 0.05; done", kGameOver};
const std::string kFirstBoot = "11111111-2222-3333-4444-555555555555";
const std::string kSecondBoot = "66666666-7777-8888-9999-aaaaaaaaaaaa";
constexpr long long kDay = 86400;
constexpr long long kYear = 365 * kDay;

// The clocks of every program started through `env()`, moved by rewriting
// the shim's control file.
class Clocks {
 public:
  // This boot began `seconds` ago, whatever the machine's own uptime: the
  // boot clock's offset makes CLOCK_BOOTTIME read that many seconds.
  void bootedAgo(long long seconds) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    boottime = seconds - static_cast<long long>(now.tv_sec);
    set();
  }
  void set() const {
    ts::writeFile(kClocksFile, std::to_string(realtime) + " " + std::to_string(monotonic) + " " +
                                   std::to_string(boottime) + " " + bootId + "\n");
  }
  // Awake time passes on every clock.
  void play(long long seconds) {
    realtime += seconds;
    monotonic += seconds;
    boottime += seconds;
    set();
  }
  // The monotonic clock stops while the handheld sleeps.
  void sleep(long long seconds) {
    realtime += seconds;
    boottime += seconds;
    set();
  }
  void jumpWallClock(long long seconds) {
    realtime += seconds;
    set();
  }
  // A power cut, and the handheld started again `seconds` later.
  void rebootAfter(long long seconds) {
    realtime += seconds;
    bootId = kSecondBoot;
    set();
  }

  static ts::EnvChanges env() {
    ts::EnvChanges changes{{"TEST_CLOCKS_FILE", kClocksFile}};
#ifdef TEST_UNDER_EMULATOR
    // The emulator passes it to the program it runs, not to itself.
    changes["QEMU_SET_ENV"] = "LD_PRELOAD=" CLOCK_SHIM;
#else
    changes["LD_PRELOAD"] = CLOCK_SHIM;
#endif
    // A sanitized build's runtime must otherwise come first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    changes["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    return changes;
  }

  long long realtime = 0;
  long long monotonic = 0;
  long long boottime = 0;
  std::string bootId = kFirstBoot;
};

}  // namespace playactivity_test
