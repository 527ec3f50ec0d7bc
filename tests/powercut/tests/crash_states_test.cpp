// The harness's own reading of a recorded card: the write log, the step
// marks, what had returned at each crash point, and the crash states planned
// from it. Logs are built here byte by byte, as the emulator writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "card_log.h"
#include "crash_states.h"
#include "step_marks.h"

namespace powercut {
namespace {

constexpr uint64_t kFileSystemSectors = 100;

// A log in the emulator's layout: superblock, then per entry a header sector
// and its data sectors. The superblock counts entries up to the last flush.
class LogBuilder {
 public:
  LogBuilder& write(uint64_t sector, const std::string& fill, uint64_t sectors = 1) {
    return entry(sector, sectors, 0, std::string(sectors * 512, fill.empty() ? '\0' : fill[0]));
  }
  LogBuilder& flush() {
    entry(0, 0, kLogFlush, "");
    countedEntries_ = entries_;
    return *this;
  }
  LogBuilder& mark(bool begin, int step, const std::string& role = "call", const std::string& op = "") {
    StepMark m;
    m.begin = begin;
    m.step = step;
    m.role = role;
    m.op = !op.empty() ? op : role == "call" ? "start" : "folders";
    const std::vector<uint8_t> bytes = encodeMark(m);
    return entry(kFileSystemSectors + 16 * marks_++, bytes.size() / 512, 0,
                 std::string(bytes.begin(), bytes.end()));
  }
  std::string path() {
    std::string bytes(512, '\0');
    const uint64_t header[3] = {0x6a736677736872ULL, 1, countedEntries_};
    memcpy(&bytes[0], header, sizeof header);
    const uint32_t sectorSize = 512;
    memcpy(&bytes[24], &sectorSize, sizeof sectorSize);
    bytes += body_;
    char name[] = "/tmp/powercut-log-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    paths_.push_back(name);
    return name;
  }
  ~LogBuilder() {
    for (const std::string& p : paths_) unlink(p.c_str());
  }

 private:
  LogBuilder& entry(uint64_t sector, uint64_t sectors, uint64_t flags, const std::string& data) {
    std::string header(512, '\0');
    const uint64_t fields[4] = {sector, sectors, flags, 0};
    memcpy(&header[0], fields, sizeof fields);
    body_ += header + data;
    ++entries_;
    return *this;
  }
  std::string body_;
  uint64_t entries_ = 0, countedEntries_ = 0;
  int marks_ = 0;
  std::vector<std::string> paths_;
};

struct Loaded {
  CardLog log;
  Timeline timeline;
};

void load(LogBuilder& builder, Loaded& out) {
  std::string error;
  ASSERT_TRUE(out.log.load(builder.path(), error)) << error;
  ASSERT_TRUE(out.timeline.read(out.log, kFileSystemSectors, error)) << error;
}

// As the checker reads a recording: its unflushed runs of writes in one order.
void loadOrdered(LogBuilder& builder, Loaded& out) {
  load(builder, out);
  out.log.orderUnflushedRuns(kFileSystemSectors);
}

TEST(CardLog, ReadsEveryEntryPastTheLastFlushWithItsDataAndFlags) {
  LogBuilder builder;
  builder.write(10, "a").flush().write(11, "b", 2).mark(true, 0).write(12, "c");
  std::string error;
  CardLog log;
  ASSERT_TRUE(log.load(builder.path(), error)) << error;
  ASSERT_EQ(log.entries().size(), 5u);  // the superblock counts only the first two
  EXPECT_EQ(log.entries()[0].sector, 10u);
  EXPECT_EQ(log.entries()[0].data[0], 'a');
  EXPECT_TRUE(log.entries()[1].isFlush());
  EXPECT_FALSE(log.entries()[1].hasData());
  EXPECT_EQ(log.entries()[2].sectors, 2u);
  EXPECT_EQ(log.entries()[2].data[1023], 'b');
  EXPECT_EQ(log.entries()[4].data[0], 'c');
}

// The writes of one run, as (sector, sectors, first data byte).
using Written = std::vector<std::tuple<uint64_t, uint64_t, char>>;

Written writtenOf(const CardLog& log) {
  Written written;
  for (const LogEntry& entry : log.entries()) {
    if (entry.hasData()) written.emplace_back(entry.sector, entry.sectors, static_cast<char>(entry.data[0]));
    if (entry.isFlush()) written.emplace_back(0, 0, 'F');
  }
  return written;
}

// The emulator logs the writes that were in flight together in an order of
// its own; read back, they take one order: highest sectors first, except
// that a write over sectors an earlier one of its run wrote stays after it,
// and no write moves past a flush or a mark.
TEST(CardLog, WritesBetweenFlushesAndMarksTakeOneOrderWhateverOrderTheyWereLoggedIn) {
  struct Case {
    const char* name;
    std::vector<std::tuple<uint64_t, uint64_t, char>> logged;  // one run
    Written ordered;
  };
  const Case cases[] = {
      {"in sector order", {{10, 1, 'a'}, {20, 2, 'b'}, {30, 1, 'c'}}, {{30, 1, 'c'}, {20, 2, 'b'}, {10, 1, 'a'}}},
      {"shuffled", {{20, 2, 'b'}, {10, 1, 'a'}, {30, 1, 'c'}}, {{30, 1, 'c'}, {20, 2, 'b'}, {10, 1, 'a'}}},
      // d over 20-21 was written after b over 21: the card keeps d's data.
      {"over the same sectors", {{21, 1, 'b'}, {10, 1, 'a'}, {20, 2, 'd'}, {30, 1, 'c'}},
       {{30, 1, 'c'}, {21, 1, 'b'}, {20, 2, 'd'}, {10, 1, 'a'}}},
      {"the same sector twice", {{10, 1, 'y'}, {30, 1, 'c'}, {10, 1, 'z'}}, {{30, 1, 'c'}, {10, 1, 'y'}, {10, 1, 'z'}}},
  };
  for (const Case& c : cases) {
    LogBuilder builder;
    builder.write(1, "o").write(5, "e").flush();  // a run of its own before the flush
    for (const auto& [sector, sectors, fill] : c.logged) builder.write(sector, std::string(1, fill), sectors);
    builder.mark(true, 0).write(2, "m").write(40, "n");  // after a mark: a run of its own
    std::string error;
    CardLog log;
    ASSERT_TRUE(log.load(builder.path(), error)) << error;
    log.orderUnflushedRuns(kFileSystemSectors);
    Written expected{{5, 1, 'e'}, {1, 1, 'o'}, {0, 0, 'F'}};
    expected.insert(expected.end(), c.ordered.begin(), c.ordered.end());
    const Written written = writtenOf(log);
    ASSERT_GT(written.size(), expected.size()) << c.name;
    EXPECT_EQ(Written(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected)
        << c.name;
    // The mark, then its run.
    EXPECT_GE(std::get<0>(written[expected.size()]), kFileSystemSectors) << c.name;
    EXPECT_EQ(Written(written.end() - 2, written.end()), (Written{{40, 1, 'n'}, {2, 1, 'm'}})) << c.name;
  }
}

TEST(CardLog, RefusesWhatIsNoLog) {
  char name[] = "/tmp/powercut-log-XXXXXX";
  const int fd = mkstemp(name);
  const std::string junk(2048, 'x');
  ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  close(fd);
  CardLog log;
  std::string error;
  EXPECT_FALSE(log.load(name, error));
  EXPECT_NE(error, "");
  unlink(name);
}

TEST(StepMarks, AnyBytesSurviveAndAMarkTooLargeForItsSlotOrWithANameThatWouldNotReadBackIsRefused) {
  StepMark mark;
  mark.begin = false;
  mark.step = 7;
  mark.role = "call";
  mark.op = "quoril";
  mark.arg = "it's 3";
  mark.rc = -2;
  mark.fields["new"] = std::string("line\nwith\0nul", 13);
  const std::vector<uint8_t> bytes = encodeMark(mark);
  ASSERT_EQ(bytes.size() % 512, 0u);
  StepMark back;
  ASSERT_TRUE(decodeMark(bytes.data(), bytes.size(), back));
  EXPECT_FALSE(back.begin);
  EXPECT_EQ(back.step, 7);
  EXPECT_EQ(back.arg, "it's 3");
  EXPECT_EQ(back.rc, -2);
  EXPECT_EQ(back.fields["new"], mark.fields["new"]);

  mark.fields["new"] = std::string(kMarkSlotSectors * 512, 'x');
  EXPECT_TRUE(encodeMark(mark).empty());
  mark.fields.clear();
  for (const char* name : {"a name", "a\nname"}) {
    mark.fields[name] = "value";
    EXPECT_TRUE(encodeMark(mark).empty()) << name;
    mark.fields.clear();
  }
  const std::vector<uint8_t> zeros(512, 0);
  EXPECT_FALSE(decodeMark(zeros.data(), zeros.size(), back));
}

// Entries: 0 prep begin, 1 write, 2 prep end, 3 call begin, 4 write,
// 5 flush, 6 write, 7 call end, 8 write.
void buildOneCall(LogBuilder& builder) {
  builder.mark(true, 0, "prep").write(1, "p").mark(false, 0, "prep");
  builder.mark(true, 1).write(2, "x").flush().write(3, "y").mark(false, 1).write(4, "z");
}

TEST(Timeline, TellsAtEachCrashPointWhatHadReturnedAndWhetherItIsJudged) {
  LogBuilder builder;
  buildOneCall(builder);
  Loaded loaded;
  load(builder, loaded);
  ASSERT_EQ(loaded.timeline.steps.size(), 2u);
  EXPECT_EQ(loaded.timeline.steps[1].beginEntry, 3u);
  EXPECT_EQ(loaded.timeline.steps[1].endEntry, 7u);

  struct Case {
    size_t crashPoint;
    bool judged;
    const char* context;
  };
  const Case cases[] = {
      {2, false, "before"},           // the harness's preparation runs
      {3, false, "before"},           // prepared, no call yet
      {4, true, "during:start#1"},    // the call's begin mark issued
      {7, true, "during:start#1"},    // its last write issued, its end mark not
      {8, true, "after:start#1"},     // the end mark issued: the call had returned
      {9, true, "after:start#1"},
  };
  for (const Case& c : cases) {
    const StepContext context = contextAt(loaded.timeline, c.crashPoint);
    EXPECT_EQ(context.judged(), c.judged) << c.crashPoint;
    EXPECT_EQ(context.describe(), c.context) << c.crashPoint;
  }
}

// The run workload marks the time while a call runs: steps that begin
// after the call and return before it. After the call's end it is the call
// that had returned last, and what follows is judged.
TEST(Timeline, TimeMarksWithinACallLeaveItTheStepThatRunsAndThenTheOneThatReturned) {
  LogBuilder builder;
  // Entries: 0 call begin, 1 write, 2 and 3 a time mark, 4 write, 5 call end, 6 write.
  builder.mark(true, 0, "call", "run").write(1, "a").mark(true, 1, "tick", "elapsed");
  builder.mark(false, 1, "tick", "elapsed").write(2, "b").mark(false, 0, "call", "run").write(3, "c");
  Loaded loaded;
  load(builder, loaded);
  struct Case {
    size_t crashPoint;
    bool judged;
    const char* context;
    const char* key;
  };
  const Case cases[] = {
      {2, true, "during:run#0", "during:run.1"},
      {3, false, "during:elapsed#1", "during:elapsed.1"},  // between the time mark's own marks
      {5, true, "during:run#0", "during:run.1"},
      {6, true, "after:run#0", "after:run.1"},
      {7, true, "after:run#0", "after:run.1"},
  };
  for (const Case& c : cases) {
    const StepContext context = contextAt(loaded.timeline, c.crashPoint);
    EXPECT_EQ(context.judged(), c.judged) << c.crashPoint;
    EXPECT_EQ(context.describe(), c.context) << c.crashPoint;
    EXPECT_EQ(context.key(), c.key) << c.crashPoint;
  }
}

TEST(CrashStates, PrefixesAndCacheSubsetsStayInsideJudgedPointsAndTheirFlushEpoch) {
  LogBuilder builder;
  buildOneCall(builder);
  Loaded loaded;
  load(builder, loaded);
  StatePlan plan;
  plan.cacheStatesPerEpoch = 8;
  const std::vector<CrashState> states =
      planCrashStates(loaded.log, loaded.timeline, kFileSystemSectors, plan);
  ASSERT_FALSE(states.empty());
  size_t prefixes = 0;
  for (const CrashState& state : states) {
    EXPECT_TRUE(contextAt(loaded.timeline, state.crashPoint).judged()) << state.crashPoint;
    if (state.kind == "prefix") {
      ++prefixes;
      EXPECT_EQ(state.durableEntries, state.crashPoint);
      continue;
    }
    // The card as of the last flush before the crash point, plus writes of
    // that epoch issued before the crash point only.
    const size_t flush = state.crashPoint > 5 ? 6 : 0;
    EXPECT_EQ(state.durableEntries, flush) << state.crashPoint;
    for (size_t entry : state.cached) {
      EXPECT_GE(entry, state.durableEntries);
      EXPECT_LT(entry, state.crashPoint);
      EXPECT_LT(loaded.log.entries()[entry].sector, kFileSystemSectors) << "a mark landed on the card";
    }
  }
  // One per judged point after an entry that is no flush: 4, 5, 7, 8 and 9
  // (7 and 8 show the same card, before and after the call returned).
  EXPECT_EQ(prefixes, 5u);
}

TEST(CrashStates, ACapKeepsTheCardAtEachCallsReturn) {
  LogBuilder builder;
  buildOneCall(builder);
  Loaded loaded;
  load(builder, loaded);
  StatePlan plan;
  plan.maxStates = 1;
  const std::vector<CrashState> states =
      planCrashStates(loaded.log, loaded.timeline, kFileSystemSectors, plan);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].kind, "prefix");
  EXPECT_EQ(states[0].crashPoint, 8u);  // right after the end mark
  EXPECT_TRUE(isReturnState(loaded.timeline, states[0]));
}

// The card a state shows, as sector -> the fill byte of its data.
using Image = std::map<uint64_t, char>;

Image imageOf(const CardLog& log, const CrashState& state) {
  Image image;
  auto land = [&](size_t i) {
    const LogEntry& entry = log.entries()[i];
    if (!entry.hasData() || entry.isFlush() || entry.sector >= kFileSystemSectors) return;
    for (uint64_t s = 0; s < entry.sectors; ++s) image[entry.sector + s] = static_cast<char>(entry.data[s * kSectorSize]);
  };
  for (size_t i = 0; i < state.durableEntries; ++i) land(i);
  for (size_t i : state.cached) land(i);
  return image;
}

std::set<Image> imagesWhileRunning(const Loaded& loaded, const StatePlan& plan) {
  std::set<Image> images;
  for (const CrashState& state : planCrashStates(loaded.log, loaded.timeline, kFileSystemSectors, plan)) {
    if (contextAt(loaded.timeline, state.crashPoint).running != nullptr) images.insert(imageOf(loaded.log, state));
  }
  return images;
}

// Entries: 0 call begin, 1 write, 2 flush, then `writes`, then the call's end.
void buildWindow(LogBuilder& builder, const std::vector<std::pair<uint64_t, uint64_t>>& writes) {
  builder.mark(true, 0).write(1, "o").flush();
  char fill = 'a';
  for (const auto& [sector, sectors] : writes) builder.write(sector, std::string(1, fill++), sectors);
  builder.mark(false, 0);
}

// A cut in a window of 3 writes since the flush may leave any of the 8
// subsets of them on the card.
TEST(CrashStates, EverySubsetOfASmallWindowIsTaken) {
  LogBuilder builder;
  buildWindow(builder, {{10, 1}, {11, 1}, {12, 1}});
  Loaded loaded;
  load(builder, loaded);
  StatePlan plan;
  plan.everySubsetUpTo = 3;
  plan.cacheStatesPerEpoch = 1;
  std::set<Image> expected{Image{}};  // and the card before the flush, without 'o'
  for (int mask = 0; mask < 8; ++mask) {
    Image image{{1, 'o'}};
    for (int bit = 0; bit < 3; ++bit) {
      if (mask & (1 << bit)) image[10 + bit] = static_cast<char>('a' + bit);
    }
    expected.insert(image);
  }
  EXPECT_EQ(imagesWhileRunning(loaded, plan), expected);
}

// Past the bound the window's subsets are sampled: the planned states stay
// few however long the window.
TEST(CrashStates, ALargerWindowIsSampled) {
  LogBuilder builder;
  buildWindow(builder, {{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}});
  Loaded loaded;
  load(builder, loaded);
  StatePlan plan;
  plan.everySubsetUpTo = 4;
  plan.cacheStatesPerEpoch = 3;
  size_t cacheStates = 0;
  for (const CrashState& state : planCrashStates(loaded.log, loaded.timeline, kFileSystemSectors, plan)) {
    cacheStates += state.kind == "cache";
  }
  EXPECT_GE(cacheStates, 1u);
  EXPECT_LE(cacheStates, 2 * 3u);  // per context: while the call runs, after it returned
}

// Two writes over the same sectors: the card may keep either one's data
// there, with the other's elsewhere.
TEST(CrashStates, OverlappingWritesLandInEitherOrder) {
  LogBuilder builder;
  buildWindow(builder, {{10, 2}, {11, 2}});  // a on 10-11, then b on 11-12
  Loaded loaded;
  load(builder, loaded);
  StatePlan plan;
  const std::set<Image> images = imagesWhileRunning(loaded, plan);
  EXPECT_EQ(images.count(Image{{1, 'o'}, {10, 'a'}, {11, 'b'}, {12, 'b'}}), 1u);  // as issued
  EXPECT_EQ(images.count(Image{{1, 'o'}, {10, 'a'}, {11, 'a'}, {12, 'b'}}), 1u);  // the older last
}

// A recording of two calls of `run`, each with flush windows of 6 (sampled
// past the bound of 4), 3 (every subset) and 6 writes, the time marks of
// `ticks` between the windows, and the first call's last write after its
// return. `order` permutes each window's writes as the emulator logged
// them; `stamp` fills the first call's write to sector 21 (a time stamp);
// `extra` adds a write to the first window.
struct Recording {
  std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
  char stamp = 't';
  int ticks = 0;
  bool extra = false;
};

void buildRecording(LogBuilder& builder, const Recording& recording) {
  int step = 0;
  auto window = [&](uint64_t first, size_t count, char fill) {
    std::vector<size_t> places;
    for (size_t place : recording.order) {
      if (place < count) places.push_back(place);
    }
    for (size_t place : places) {
      const uint64_t sector = first + place;
      builder.write(sector, std::string(1, sector == 21 ? recording.stamp : fill));
    }
  };
  auto ticks = [&] {
    for (int i = 0; i < recording.ticks; ++i) {
      builder.mark(true, step, "tick", "elapsed").mark(false, step, "tick", "elapsed");
      ++step;
    }
  };
  builder.mark(true, step, "prep").write(1, "p").flush().mark(false, step, "prep");
  ++step;
  for (uint64_t call = 0; call < 2; ++call) {
    const int callStep = step++;
    const uint64_t base = 10 + 30 * call;
    builder.mark(true, callStep, "call", "run");
    window(base, 6, 'a');
    if (recording.extra && call == 0) builder.write(base + 6, "x");
    builder.flush();
    ticks();
    window(base + 10, 3, 'b');
    builder.flush();
    ticks();
    window(base + 20, 5, 'c');
    builder.mark(false, callStep, "call", "run");
    builder.write(base + 25, "d").flush();
  }
}

// The planned states by key, each as the sectors its card holds.
std::map<std::string, std::set<uint64_t>> plannedStates(const Recording& recording, const StatePlan& plan,
                                                        bool ordered = true) {
  LogBuilder builder;
  buildRecording(builder, recording);
  Loaded loaded;
  if (ordered) {
    loadOrdered(builder, loaded);
  } else {
    load(builder, loaded);
  }
  std::map<std::string, std::set<uint64_t>> states;
  for (const CrashState& state : planCrashStates(loaded.log, loaded.timeline, kFileSystemSectors, plan)) {
    std::set<uint64_t> sectors;
    for (const auto& [sector, fill] : imageOf(loaded.log, state)) sectors.insert(sector);
    EXPECT_TRUE(states.emplace(state.key, sectors).second) << "two states named " << state.key;
  }
  return states;
}

StatePlan slicePlan() {
  StatePlan plan;
  plan.maxStates = 24;
  plan.cacheStatesPerEpoch = 3;
  return plan;
}

// Two recordings of one workload differ in the order the emulator logged
// writes in flight together, in their data (time stamps) and in the number
// of time marks (which shift the step ids): they meet the same states,
// capped or not.
TEST(CrashStates, TwoRecordingsOfOneWorkloadMeetTheSameStates) {
  Recording second;
  second.order = {3, 0, 5, 2, 1, 4};
  second.stamp = 'u';
  second.ticks = 2;
  for (StatePlan plan : {slicePlan(), StatePlan{}}) {
    const auto first = plannedStates(Recording{}, plan);
    EXPECT_EQ(first.size(), plan.maxStates > 0 ? plan.maxStates : first.size());
    EXPECT_EQ(plannedStates(second, plan), first) << "cap " << plan.maxStates;
  }
  // Taken in the order logged, the same prefixes would be other cards.
  EXPECT_NE(plannedStates(second, StatePlan{}, false), plannedStates(Recording{}, StatePlan{}));
}

// A window that differs (a write more) changes its own states only: every
// other window's random subsets stay as they were, and under a cap, since
// states are chosen by name, the window moves no more of the others in or
// out than it has states itself.
TEST(CrashStates, AWindowThatDiffersLeavesTheOtherWindowsStatesAsTheyWere) {
  Recording more;
  more.extra = true;
  using States = std::map<std::string, std::set<uint64_t>>;
  auto split = [](const States& states, States& others) {
    size_t own = 0;
    for (const auto& [key, sectors] : states) {
      if (key.rfind("during:run.1/f0/", 0) == 0) {  // the window that differs
        ++own;
        continue;
      }
      std::set<uint64_t> withoutExtra = sectors;
      withoutExtra.erase(16);  // the extra write, on the card in every later window
      others.emplace(key, withoutExtra);
    }
    return own;
  };
  StatePlan plan;
  plan.cacheStatesPerEpoch = 3;
  for (size_t cap : {size_t{0}, size_t{30}}) {
    plan.maxStates = cap;
    const States base = plannedStates(Recording{}, plan), changed = plannedStates(more, plan);
    States baseOthers, changedOthers;
    const size_t own = std::max(split(base, baseOthers), split(changed, changedOthers));
    ASSERT_GT(baseOthers.size(), 2 * own) << "cap " << cap;
    if (cap == 0) {
      EXPECT_EQ(changedOthers, baseOthers);
      continue;
    }
    size_t moved = 0;
    for (const auto& [key, sectors] : baseOthers) moved += changedOthers.count(key) == 0;
    for (const auto& [key, sectors] : changedOthers) {
      moved += baseOthers.count(key) == 0;
      if (baseOthers.count(key) != 0) {
        EXPECT_EQ(sectors, baseOthers.at(key)) << key;
      }
    }
    EXPECT_LE(moved, own) << "cap " << cap;
  }
}

}  // namespace
}  // namespace powercut
