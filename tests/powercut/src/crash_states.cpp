#include "crash_states.h"

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>

namespace powercut {

namespace {

constexpr size_t kNever = std::numeric_limits<size_t>::max();

bool isFileSystemWrite(const LogEntry& entry, uint64_t fileSystemSectors) {
  return entry.hasData() && !entry.isFlush() && entry.sector < fileSystemSectors;
}

uint64_t mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  return hash;
}

uint64_t hashBytes(const uint8_t* data, size_t size) {
  uint64_t hash = 1469598103934665603ULL;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ULL;
  return hash;
}

uint64_t hashText(uint64_t seed, const std::string& text) {
  return mix(mix(0, seed), hashBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Fingerprints of card images: the sum over the written sectors of a hash of
// each sector's number and its last data. A sum can be taken apart, so the
// fingerprint of the card as of any log entry is kept, and a state's is that
// one with its cached writes' sectors swapped in.
class ImageFingerprint {
 public:
  ImageFingerprint(const CardLog& log, uint64_t fileSystemSectors) : log_(log) {
    const auto& entries = log.entries();
    prefix_.reserve(entries.size() + 1);
    prefix_.push_back(0);
    uint64_t sum = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::vector<uint64_t> hashes;
      if (isFileSystemWrite(entries[i], fileSystemSectors)) {
        for (uint64_t s = 0; s < entries[i].sectors; ++s) {
          const uint64_t sector = entries[i].sector + s;
          const uint64_t hash = hashBytes(entries[i].data + s * kSectorSize, kSectorSize);
          sum += term(sector, hash) - term(sector, hashAt(sector, i));
          history_[sector].emplace_back(i, hash);
          hashes.push_back(hash);
        }
      }
      sectorHashes_.push_back(std::move(hashes));
      prefix_.push_back(sum);
    }
  }

  uint64_t of(const CrashState& state) const {
    std::unordered_map<uint64_t, uint64_t> landed;  // sector -> its hash, the last cached write's
    for (size_t i : state.cached) {
      const LogEntry& entry = log_.entries()[i];
      for (uint64_t s = 0; s < sectorHashes_[i].size(); ++s) landed[entry.sector + s] = sectorHashes_[i][s];
    }
    uint64_t sum = prefix_[state.durableEntries];
    for (const auto& [sector, hash] : landed) {
      sum += term(sector, hash) - term(sector, hashAt(sector, state.durableEntries));
    }
    return sum;
  }

 private:
  static uint64_t term(uint64_t sector, uint64_t hash) { return mix(mix(0, sector), hash); }

  // The hash of the sector's data once entries [0, entries) landed; 0 for
  // the base image's own.
  uint64_t hashAt(uint64_t sector, size_t entries) const {
    const auto found = history_.find(sector);
    if (found == history_.end()) return 0;
    const auto& writes = found->second;
    const auto after = std::lower_bound(writes.begin(), writes.end(), std::make_pair(entries, uint64_t{0}));
    return after == writes.begin() ? 0 : std::prev(after)->second;
  }

  const CardLog& log_;
  std::vector<std::vector<uint64_t>> sectorHashes_;
  std::unordered_map<uint64_t, std::vector<std::pair<size_t, uint64_t>>> history_;
  std::vector<uint64_t> prefix_;
};

// Flush entries split the log into epochs: [start, end) with end at a flush
// (or the log's end).
std::vector<std::pair<size_t, size_t>> epochsOf(const CardLog& log) {
  std::vector<std::pair<size_t, size_t>> epochs;
  size_t start = 0;
  const auto& entries = log.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isFlush()) {
      epochs.emplace_back(start, i);
      start = i + 1;
    }
  }
  epochs.emplace_back(start, entries.size());
  return epochs;
}

// Names a crash point's flush window as every recording of the workload
// names it: the context, and the flushes since the context began.
class WindowNames {
 public:
  WindowNames(const CardLog& log, const Timeline& timeline) : timeline_(timeline) {
    flushesBefore_.push_back(0);
    for (const LogEntry& entry : log.entries()) {
      flushesBefore_.push_back(flushesBefore_.back() + entry.isFlush());
    }
  }

  std::string of(size_t crashPoint) const {
    const StepContext context = contextAt(timeline_, crashPoint);
    const size_t began = context.running      ? context.running->beginEntry
                         : context.lastReturned ? context.lastReturned->endEntry
                                                : 0;
    return context.key() + "/f" + std::to_string(flushesBefore_[crashPoint] - flushesBefore_[began]);
  }

 private:
  const Timeline& timeline_;
  std::vector<size_t> flushesBefore_;  // flushes among entries [0, i)
};

void addPrefixStates(const CardLog& log, const Timeline& timeline, uint64_t fileSystemSectors,
                     const WindowNames& windows, std::vector<CrashState>& states) {
  const auto& entries = log.entries();
  size_t sinceFlush = 0;    // the file system's writes since the last flush
  std::string unchanged;    // the context of the last state while no write came since
  for (size_t p = 1; p <= entries.size(); ++p) {
    if (entries[p - 1].isFlush()) {
      sinceFlush = 0;
      continue;  // same card as just before the flush
    }
    const bool wrote = isFileSystemWrite(entries[p - 1], fileSystemSectors);
    sinceFlush += wrote;
    if (wrote) unchanged.clear();
    const StepContext context = contextAt(timeline, p);
    if (!context.judged()) continue;
    // A mark that leaves the context as it was (the run workload's time
    // marks) changes neither the card nor what is judged.
    if (!wrote && context.key() == unchanged) continue;
    unchanged = context.key();
    const std::string key = windows.of(p) + "/prefix:" + std::to_string(sinceFlush);
    states.push_back(CrashState{"prefix", p, p, {}, key});
  }
}

// ".../cache:<places>" for a state of the window whose writes are `writes`;
// a state that lands the window's first writes in the order issued is the
// prefix of that many, and is named so.
std::string cacheKey(const std::string& window, const std::vector<size_t>& writes,
                     const CrashState& state) {
  bool prefix = true;
  std::string places;
  for (size_t i = 0; i < state.cached.size(); ++i) {
    const auto found = std::find(writes.begin(), writes.end(), state.cached[i]);
    const size_t place = static_cast<size_t>(found - writes.begin());
    prefix = prefix && place == i;
    places += (i == 0 ? "" : ",") + std::to_string(place);
  }
  return window + (prefix ? "/prefix:" + std::to_string(state.cached.size()) : "/cache:" + places);
}

bool overlap(const LogEntry& a, const LogEntry& b) {
  return a.sector < b.sector + b.sectors && b.sector < a.sector + a.sectors;
}

// Every subset of `writes` landed on the card as of the flush: in the order
// they were issued (a cache keeps the newest data of a sector), and where two
// of a subset hit the same sectors, also the other way round.
void addEverySubset(const CardLog& log, size_t flushEnd, size_t crashPoint,
                    const std::vector<size_t>& writes, std::vector<CrashState>& states) {
  for (uint32_t mask = 0; mask < (1u << writes.size()); ++mask) {
    CrashState state{"cache", crashPoint, flushEnd, {}, ""};
    for (size_t bit = 0; bit < writes.size(); ++bit) {
      if (mask & (1u << bit)) state.cached.push_back(writes[bit]);
    }
    bool overlapping = false;
    for (size_t a = 0; a < state.cached.size() && !overlapping; ++a) {
      for (size_t b = a + 1; b < state.cached.size() && !overlapping; ++b) {
        overlapping = overlap(log.entries()[state.cached[a]], log.entries()[state.cached[b]]);
      }
    }
    if (overlapping) {
      CrashState reversed = state;
      std::reverse(reversed.cached.begin(), reversed.cached.end());
      states.push_back(std::move(reversed));
    }
    states.push_back(std::move(state));
  }
}

void addSampledSubsets(size_t flushEnd, size_t crashPoint,
                       const std::vector<size_t>& writes, size_t count, std::mt19937_64& random,
                       std::vector<CrashState>& states) {
  for (size_t n = 0; n < count; ++n) {
    CrashState state{"cache", crashPoint, flushEnd, {}, ""};
    for (size_t i : writes) {
      if (random() & 1) state.cached.push_back(i);
    }
    std::shuffle(state.cached.begin(), state.cached.end(), random);
    states.push_back(std::move(state));
  }
}

// The last judged crash point of each context (what had returned, what ran)
// within the epoch [start, end]: its writes since the flush include those of
// every earlier point of the same context.
std::vector<size_t> lastPointPerContext(const Timeline& timeline, size_t start, size_t end) {
  std::vector<size_t> points;
  std::string previous;
  for (size_t p = start + 1; p <= end; ++p) {
    const StepContext context = contextAt(timeline, p);
    if (!context.judged()) continue;
    const std::string described = context.describe();
    if (!points.empty() && described == previous) {
      points.back() = p;
    } else {
      points.push_back(p);
    }
    previous = described;
  }
  return points;
}

void addCacheStates(const CardLog& log, const Timeline& timeline, uint64_t fileSystemSectors,
                    const StatePlan& plan, const WindowNames& windows, std::vector<CrashState>& states) {
  for (const auto& [start, end] : epochsOf(log)) {
    for (size_t p : lastPointPerContext(timeline, start, end)) {
      std::vector<size_t> writes;  // issued since the flush, before the crash point
      for (size_t i = start; i < p; ++i) {
        if (isFileSystemWrite(log.entries()[i], fileSystemSectors)) writes.push_back(i);
      }
      if (writes.empty()) continue;
      const size_t first = states.size();
      const std::string window = windows.of(p);
      if (writes.size() <= plan.everySubsetUpTo) {
        addEverySubset(log, start, p, writes, states);
      } else {
        // A generator of the window's own: what another window drew, or
        // whether it drew at all, changes nothing here.
        std::mt19937_64 random(hashText(plan.seed, window));
        addSampledSubsets(start, p, writes, plan.cacheStatesPerEpoch, random, states);
      }
      for (size_t i = first; i < states.size(); ++i) states[i].key = cacheKey(window, writes, states[i]);
    }
  }
}

}  // namespace

bool isReturnState(const Timeline& timeline, const CrashState& state) {
  if (state.kind != "prefix") return false;
  for (const Step& step : timeline.steps) {
    if (step.role == "call" && step.endEntry + 1 == state.crashPoint) return true;
  }
  return false;
}

bool Timeline::read(const CardLog& log, uint64_t fileSystemSectors, std::string& error) {
  steps.clear();
  const auto& entries = log.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const LogEntry& entry = entries[i];
    if (!entry.hasData() || entry.sector < fileSystemSectors) continue;
    StepMark mark;
    if (!decodeMark(entry.data, entry.sectors * kSectorSize, mark)) continue;
    if (mark.begin) {
      if (mark.step != static_cast<int>(steps.size())) {
        error = "step marks out of order at log entry " + std::to_string(i);
        return false;
      }
      Step step;
      step.id = mark.step;
      step.role = mark.role;
      step.op = mark.op;
      step.arg = mark.arg;
      step.beginEntry = i;
      step.endEntry = kNever;
      step.fields = mark.fields;
      step.ofItsOp = 1 + static_cast<int>(std::count_if(steps.begin(), steps.end(), [&](const Step& s) {
                       return s.op == step.op;
                     }));
      steps.push_back(std::move(step));
    } else if (mark.step >= 0 && mark.step < static_cast<int>(steps.size())) {
      Step& step = steps[mark.step];
      step.endEntry = i;
      step.rc = mark.rc;
      for (const auto& [name, value] : mark.fields) step.fields[name] = value;
    }
  }
  if (steps.empty()) {
    error = "the log holds no step marks";
    return false;
  }
  return true;
}

bool StepContext::judged() const {
  if (running != nullptr) return running->role == "call";
  return lastReturned != nullptr && lastReturned->role == "call";
}

std::string StepContext::describe() const {
  if (running != nullptr) return "during:" + running->op + "#" + std::to_string(running->id);
  return lastReturned == nullptr ? "before" : "after:" + lastReturned->op + "#" + std::to_string(lastReturned->id);
}

std::string StepContext::key() const {
  if (running != nullptr) return "during:" + running->op + "." + std::to_string(running->ofItsOp);
  if (lastReturned == nullptr) return "before";
  return "after:" + lastReturned->op + "." + std::to_string(lastReturned->ofItsOp);
}

StepContext contextAt(const Timeline& timeline, size_t crashPoint) {
  StepContext context;
  context.crashPoint = crashPoint;
  for (const Step& step : timeline.steps) {
    if (step.returnedBefore(crashPoint)) {
      context.returned = step.id + 1;
      // The one that returned last: a call's time marks (run) begin after
      // it and return before it.
      if (context.lastReturned == nullptr || step.endEntry > context.lastReturned->endEntry) {
        context.lastReturned = &step;
      }
    } else if (step.runningAt(crashPoint)) {
      context.running = &step;
    }
  }
  // Nothing is judged before the first call of a program or library has begun.
  const auto firstCall = std::find_if(timeline.steps.begin(), timeline.steps.end(),
                                      [](const Step& s) { return s.role == "call"; });
  if (firstCall == timeline.steps.end() || crashPoint <= firstCall->beginEntry) {
    context.returned = 0;
    context.lastReturned = nullptr;
    context.running = nullptr;
  }
  return context;
}

std::vector<CrashState> planCrashStates(const CardLog& log, const Timeline& timeline,
                                        uint64_t fileSystemSectors, const StatePlan& plan) {
  const WindowNames windows(log, timeline);
  std::vector<CrashState> candidates;
  addPrefixStates(log, timeline, fileSystemSectors, windows, candidates);
  addCacheStates(log, timeline, fileSystemSectors, plan, windows, candidates);

  // One state per name, then, when the plan caps them, the states at each
  // call's return and of the others those whose names hash lowest: chosen
  // by what every recording names alike, not by place in this one's log.
  std::set<std::string> named;
  std::vector<CrashState> mustKeep, others;
  for (CrashState& state : candidates) {
    if (!named.insert(state.key).second) continue;
    (isReturnState(timeline, state) ? mustKeep : others).push_back(std::move(state));
  }
  if (plan.maxStates > 0 && mustKeep.size() + others.size() > plan.maxStates) {
    auto rank = [&plan](const CrashState& state) {
      return std::make_pair(hashText(plan.seed, state.key), state.key);
    };
    std::sort(others.begin(), others.end(),
              [&rank](const CrashState& a, const CrashState& b) { return rank(a) < rank(b); });
    others.resize(plan.maxStates > mustKeep.size() ? plan.maxStates - mustKeep.size() : 0);
  }
  auto inLogOrder = [](const CrashState& a, const CrashState& b) {
    if (a.crashPoint != b.crashPoint) return a.crashPoint < b.crashPoint;
    return a.kind != b.kind ? a.kind < b.kind : a.key < b.key;
  };
  std::sort(mustKeep.begin(), mustKeep.end(), inLogOrder);
  std::sort(others.begin(), others.end(), inLogOrder);

  // Then one state per card image and context, the first of each. Only
  // after the choice: a write that changes nothing on the card in one
  // recording may change a time stamp in the next, and two states that are
  // one card in the first are then two, of which each recording checks the
  // same.
  ImageFingerprint fingerprint(log, fileSystemSectors);
  std::set<std::pair<uint64_t, std::string>> seen;
  std::vector<CrashState> kept;
  for (std::vector<CrashState>* states : {&mustKeep, &others}) {
    for (CrashState& state : *states) {
      if (seen.insert({fingerprint.of(state), contextAt(timeline, state.crashPoint).key()}).second) {
        kept.push_back(std::move(state));
      }
    }
  }
  std::sort(kept.begin(), kept.end(), inLogOrder);
  return kept;
}

}  // namespace powercut
