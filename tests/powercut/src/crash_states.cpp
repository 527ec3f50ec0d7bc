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

void addPrefixStates(const CardLog& log, const Timeline& timeline,
                     std::vector<CrashState>& states) {
  const auto& entries = log.entries();
  for (size_t p = 1; p <= entries.size(); ++p) {
    if (entries[p - 1].isFlush()) continue;  // same card as just before the flush
    if (!contextAt(timeline, p).judged()) continue;
    states.push_back(CrashState{"prefix", p, p, {}});
  }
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
    CrashState state{"cache", crashPoint, flushEnd, {}};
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
    CrashState state{"cache", crashPoint, flushEnd, {}};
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
                    const StatePlan& plan, std::mt19937_64& random, std::vector<CrashState>& states) {
  for (const auto& [start, end] : epochsOf(log)) {
    for (size_t p : lastPointPerContext(timeline, start, end)) {
      std::vector<size_t> writes;  // issued since the flush, before the crash point
      for (size_t i = start; i < p; ++i) {
        if (isFileSystemWrite(log.entries()[i], fileSystemSectors)) writes.push_back(i);
      }
      if (writes.empty()) continue;
      if (writes.size() <= plan.everySubsetUpTo) {
        addEverySubset(log, start, p, writes, states);
      } else {
        addSampledSubsets(start, p, writes, plan.cacheStatesPerEpoch, random, states);
      }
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

StepContext contextAt(const Timeline& timeline, size_t crashPoint) {
  StepContext context;
  context.crashPoint = crashPoint;
  for (const Step& step : timeline.steps) {
    if (step.returnedBefore(crashPoint)) {
      context.returned = step.id + 1;
      context.lastReturned = &step;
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
  std::mt19937_64 random(plan.seed);
  std::vector<CrashState> candidates;
  addPrefixStates(log, timeline, candidates);
  addCacheStates(log, timeline, fileSystemSectors, plan, random, candidates);

  // One state per card image and context.
  ImageFingerprint fingerprint(log, fileSystemSectors);
  std::set<std::pair<uint64_t, std::string>> seen;
  std::vector<CrashState> mustKeep, others;
  for (CrashState& state : candidates) {
    const std::string context = contextAt(timeline, state.crashPoint).describe();
    if (!seen.insert({fingerprint.of(state), context}).second) continue;
    (isReturnState(timeline, state) ? mustKeep : others).push_back(std::move(state));
  }

  if (plan.maxStates > 0 && mustKeep.size() + others.size() > plan.maxStates) {
    std::shuffle(others.begin(), others.end(), random);
    others.resize(plan.maxStates > mustKeep.size() ? plan.maxStates - mustKeep.size() : 0);
  }
  mustKeep.insert(mustKeep.end(), std::make_move_iterator(others.begin()),
                  std::make_move_iterator(others.end()));
  std::sort(mustKeep.begin(), mustKeep.end(), [](const CrashState& a, const CrashState& b) {
    return a.crashPoint != b.crashPoint ? a.crashPoint < b.crashPoint : a.kind < b.kind;
  });
  return mustKeep;
}

}  // namespace powercut
