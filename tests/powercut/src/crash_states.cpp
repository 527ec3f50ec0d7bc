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

// Fingerprints of card images, from per-sector hashes of the log's data.
class ImageFingerprint {
 public:
  ImageFingerprint(const CardLog& log, uint64_t fileSystemSectors)
      : log_(log), fileSystemSectors_(fileSystemSectors) {
    for (const LogEntry& entry : log.entries()) {
      std::vector<uint64_t> hashes;
      if (isFileSystemWrite(entry, fileSystemSectors)) {
        for (uint64_t s = 0; s < entry.sectors; ++s) {
          hashes.push_back(hashBytes(entry.data + s * 512, 512));
        }
      }
      sectorHashes_.push_back(std::move(hashes));
    }
  }

  uint64_t of(const CrashState& state) {
    lastWriter_.clear();
    for (size_t i = 0; i < state.durableEntries; ++i) land(i);
    for (size_t i : state.cached) land(i);
    std::vector<std::pair<uint64_t, uint64_t>> sectors(lastWriter_.begin(), lastWriter_.end());
    std::sort(sectors.begin(), sectors.end());
    uint64_t hash = 0;
    for (const auto& [sector, sectorHash] : sectors) hash = mix(mix(hash, sector), sectorHash);
    return hash;
  }

 private:
  void land(size_t index) {
    const LogEntry& entry = log_.entries()[index];
    if (!isFileSystemWrite(entry, fileSystemSectors_)) return;
    for (uint64_t s = 0; s < entry.sectors; ++s) lastWriter_[entry.sector + s] = sectorHashes_[index][s];
  }

  const CardLog& log_;
  uint64_t fileSystemSectors_;
  std::vector<std::vector<uint64_t>> sectorHashes_;
  std::unordered_map<uint64_t, uint64_t> lastWriter_;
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

void addCacheStates(const CardLog& log, const Timeline& timeline, uint64_t fileSystemSectors,
                    size_t perEpoch, std::mt19937_64& random, std::vector<CrashState>& states) {
  for (const auto& [start, end] : epochsOf(log)) {
    std::vector<size_t> points;  // crash points of this epoch worth judging
    for (size_t p = start + 1; p <= end; ++p) {
      if (contextAt(timeline, p).judged()) points.push_back(p);
    }
    if (points.empty()) continue;
    for (size_t n = 0; n < perEpoch; ++n) {
      const size_t p = points[random() % points.size()];
      CrashState state{"cache", p, start, {}};
      for (size_t i = start; i < p; ++i) {
        if (isFileSystemWrite(log.entries()[i], fileSystemSectors) && (random() & 1)) {
          state.cached.push_back(i);
        }
      }
      std::shuffle(state.cached.begin(), state.cached.end(), random);
      states.push_back(std::move(state));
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
    if (!decodeMark(entry.data, entry.sectors * 512, mark)) continue;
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
  // Nothing is judged before the first call of a deliverable has begun.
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
  addCacheStates(log, timeline, fileSystemSectors, plan.cacheStatesPerEpoch, random, candidates);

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
