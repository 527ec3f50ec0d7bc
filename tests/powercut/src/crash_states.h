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
//
// Two recordings of one workload differ a little: the order of writes in
// flight together (CardLog::orderUnflushedRuns puts them in sector order),
// the data (times, the boot id in temporary names), the number of the run
// workload's time marks. So a state is named, and sampled and capped by
// that name, by what stays: its context as keyed by the step marks, the
// flushes since that context began, and which writes since the last flush
// landed (CrashState::key). Two recordings of one commit thus meet the same
// states; a change in one flush window moves only that window's.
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
  int ofItsOp = 0;        // 1 for the first step of its op, 2 for the next...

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
  // The same, with the step numbered among the steps of its op
  // ("during:<op>.<k>"): a recording's time marks shift the step ids.
  std::string key() const;
};
StepContext contextAt(const Timeline& timeline, size_t crashPoint);

struct CrashState {
  std::string kind;          // "prefix" or "cache"
  size_t crashPoint = 0;
  size_t durableEntries = 0; // entries [0, durableEntries) all landed
  std::vector<size_t> cached;// then these, in this order
  // The same in every recording of the workload: "<context key>/f<flushes
  // since the context began>/prefix:<writes since the flush that landed>"
  // or ".../cache:<their places among those writes, in the order landed>".
  std::string key;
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

// Distinct states (by key), those at each call's return first kept when
// the plan caps their number, then those whose keys hash lowest with the
// plan's seed; of the states kept, one per card image and context; sorted
// by crash point. Random subsets of a window come from a generator seeded
// with the seed and the window's key.
std::vector<CrashState> planCrashStates(const CardLog& log, const Timeline& timeline,
                                        uint64_t fileSystemSectors, const StatePlan& plan);

}  // namespace powercut
