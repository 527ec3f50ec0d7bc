// The crash states of a recorded workload: what the card may hold after a
// power cut at each point of the write log.
//
// A crash point p means that log entries [0, p) had been issued. The card
// then holds every write issued before the last flush before p, and, of the
// writes issued after that flush, what the card's volatile cache happened to
// store: any subset, landed in any order. Two families are taken:
//   - "prefix": every write before p landed, in order (one state per entry);
//   - "cache":  a subset of the writes between the last flush and p, on top
//               of the card as of that flush: every subset where there are
//               few such writes, else a random subset in random order.
// Writes beyond the file system (the step marks) never land in an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card_log.h"
#include "step_marks.h"

namespace powercut {

struct Step {
  int id = 0;
  std::string role;  // "call" or "prep"
  std::string op;
  std::string arg;
  int rc = 0;
  size_t beginEntry = 0;  // log index of the begin mark
  size_t endEntry = 0;    // log index of the end mark (size_t max: never returned)
  std::map<std::string, std::string> fields;  // from both marks

  bool returnedBefore(size_t crashPoint) const { return endEntry < crashPoint; }
  bool runningAt(size_t crashPoint) const {
    return beginEntry < crashPoint && crashPoint <= endEntry;
  }
};

// The steps of a workload in the order it ran them.
struct Timeline {
  std::vector<Step> steps;
  bool read(const CardLog& log, uint64_t fileSystemSectors, std::string& error);
};

// What had happened by a crash point.
struct StepContext {
  size_t crashPoint = 0;
  int returned = 0;              // steps [0, returned) had returned
  const Step* lastReturned = nullptr;
  const Step* running = nullptr; // the step under way, if any

  bool judged() const;           // a call of a program or library runs or was the last to return
  std::string describe() const;  // "after:<op>#<n>" or "during:<op>#<n>"
};
StepContext contextAt(const Timeline& timeline, size_t crashPoint);

struct CrashState {
  std::string kind;          // "prefix" or "cache"
  size_t crashPoint = 0;
  size_t durableEntries = 0; // entries [0, durableEntries) all landed
  std::vector<size_t> cached;// then these, in this order
};

struct StatePlan {
  size_t maxStates = 0;        // 0: no cap
  // Up to this many writes since the last flush, every subset of them is
  // taken (16 for 4 writes); past it, this many random ones.
  size_t everySubsetUpTo = 4;
  size_t cacheStatesPerEpoch = 4;
  uint64_t seed = 1;
};

// The card just as a call returned: every write before its end mark landed.
// Every plan keeps these: they are where a call's result is most easily lost.
bool isReturnState(const Timeline& timeline, const CrashState& state);

// Distinct states (by image and context), those at each call's return first
// kept when the plan caps their number; sorted by crash point.
std::vector<CrashState> planCrashStates(const CardLog& log, const Timeline& timeline,
                                        uint64_t fileSystemSectors, const StatePlan& plan);

}  // namespace powercut
