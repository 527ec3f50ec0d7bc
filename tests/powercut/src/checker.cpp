#include "checker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "card_paths.h"
#include "guest.h"

namespace powercut {

namespace {

constexpr char kStateImage[] = "/tmp/state.img";
constexpr size_t kChunk = 4096;
constexpr unsigned kCheckTimeoutSeconds = 120;
// syslog(2)'s actions, which glibc's header does not name.
constexpr int kReadAllKernelMessages = 3;
constexpr int kClearKernelMessages = 5;

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The card before the workload ran: only its non-zero chunks are kept.
class BaseImage {
 public:
  bool load(const std::string& path, uint64_t fileSystemSectors) {
    std::vector<uint8_t> bytes;
    if (!readAll(path, bytes) || bytes.size() < fileSystemSectors * kSectorSize) return false;
    size_ = fileSystemSectors * kSectorSize;
    for (size_t offset = 0; offset < size_; offset += kChunk) {
      const size_t length = std::min(kChunk, size_ - offset);
      const uint8_t* chunk = bytes.data() + offset;
      if (std::any_of(chunk, chunk + length, [](uint8_t b) { return b != 0; })) {
        chunks_.emplace_back(offset, std::vector<uint8_t>(chunk, chunk + length));
      }
    }
    return true;
  }

  bool writeTo(int fd) const {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size_)) != 0) return false;
    for (const auto& [offset, bytes] : chunks_) {
      if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) < 0) return false;
    }
    return true;
  }

 private:
  size_t size_ = 0;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> chunks_;
};

bool land(int fd, const LogEntry& entry, uint64_t fileSystemSectors) {
  if (!entry.hasData() || entry.isFlush() || entry.sector >= fileSystemSectors) return true;
  const uint64_t sectors = std::min(entry.sectors, fileSystemSectors - entry.sector);
  return pwrite(fd, entry.data, sectors * kSectorSize, static_cast<off_t>(entry.sector * kSectorSize)) >= 0;
}

bool writeStateImage(const BaseImage& base, const CardLog& log, const CrashState& state,
                     uint64_t fileSystemSectors) {
  const int fd = open(kStateImage, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = base.writeTo(fd);
  for (size_t i = 0; ok && i < state.durableEntries; ++i) {
    ok = land(fd, log.entries()[i], fileSystemSectors);
  }
  for (size_t i : state.cached) ok = ok && land(fd, log.entries()[i], fileSystemSectors);
  return close(fd) == 0 && ok;
}

// A loop device over the state image, detached again at the end of scope.
class LoopDevice {
 public:
  explicit LoopDevice(const char* image) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return;
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    close(control);
    if (number < 0) return;
    path_ = "/dev/loop" + std::to_string(number);
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    const int imageFd = open(image, O_RDWR | O_CLOEXEC);
    if (fd_ < 0 || imageFd < 0 || ioctl(fd_, LOOP_SET_FD, imageFd) != 0) {
      if (imageFd >= 0) close(imageFd);
      release();
      return;
    }
    close(imageFd);
    attached_ = true;
    ioctl(fd_, BLKFLSBUF, 0);  // nothing cached from an earlier state
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  ~LoopDevice() { release(); }

  bool ok() const { return attached_; }
  const std::string& path() const { return path_; }

 private:
  void release() {
    if (fd_ < 0) return;
    if (attached_) ioctl(fd_, LOOP_CLR_FD, 0);
    close(fd_);
    fd_ = -1;
    attached_ = false;
  }

  std::string path_;
  int fd_ = -1;
  bool attached_ = false;
};

class MountedCard {
 public:
  MountedCard(const std::string& device, const char* fileSystem) {
    mkdir(CARD_ROOT, 0755);
    mounted_ = mount(device.c_str(), CARD_ROOT, fileSystem, 0, nullptr) == 0;
    if (!mounted_) error_ = strerror(errno);
  }
  MountedCard(const MountedCard&) = delete;
  MountedCard& operator=(const MountedCard&) = delete;
  ~MountedCard() {
    if (mounted_ && umount2(CARD_ROOT, 0) != 0) umount2(CARD_ROOT, MNT_DETACH);
  }
  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Both kernel drivers turn the card read-only when they meet a broken
  // cluster chain.
  bool readOnly() const {
    struct statvfs st;
    return statvfs(CARD_ROOT, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
  }

 private:
  bool mounted_ = false;
  std::string error_;
};

struct FsckFindings {
  int onProjectFiles = 0;
  int other = 0;
  std::vector<std::string> projectFiles;  // the card's files with findings, by path
  std::string firstOnProjectFiles;
  std::string output;
};

// The path that a finding line names: "/a/b:  ..." or "ERROR: /a/b: ...".
std::string pathIn(const std::string& line) {
  const size_t start = line.find('/');
  if (start == std::string::npos) return "";
  const size_t end = line.find(':', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// What fsck printed, one entry per file with problems (its line, and the
// finding's text) and per other finding, before they are told apart.
struct RawFindings {
  std::vector<std::pair<std::string, std::string>> found;
  std::string output;
};

// fsck.vfat names some files by their short alias ("BATTER~1.SQL", in a
// report of two files that share clusters). On the mounted card the alias
// still names the file: its long name is the entry of the folder that is
// the same file. The path itself when it is no alias or cannot be resolved.
std::string longPathOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.find('~', slash) == std::string::npos) return path;
  const std::string folder = CARD_ROOT + path.substr(0, slash);
  struct stat alias;
  if (stat((CARD_ROOT + path).c_str(), &alias) != 0) return path;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return path;
  std::string resolved = path;
  while (const dirent* entry = readdir(dir)) {
    struct stat st;
    const std::string name = entry->d_name;
    if (name.find('~') == std::string::npos && stat((folder + "/" + name).c_str(), &st) == 0 &&
        st.st_ino == alias.st_ino) {
      resolved = path.substr(0, slash + 1) + name;
      break;
    }
  }
  closedir(dir);
  return resolved;
}

void addFinding(FsckFindings& findings, const std::string& file, const std::string& text) {
  if (!namesProjectFile(file)) {
    ++findings.other;
    return;
  }
  // A finding may name a file without its path (an orphaned long name):
  // counted, but no file of it is known.
  const std::string path = pathIn(file);
  if (!path.empty() && std::find(findings.projectFiles.begin(), findings.projectFiles.end(), path) ==
                           findings.projectFiles.end()) {
    findings.projectFiles.push_back(path);
  }
  if (findings.onProjectFiles++ == 0) findings.firstOnProjectFiles = text;
}

// fsck.vfat names a file on one line and its problems, indented, on the
// lines after it; other findings stand on lines of their own. Each file
// with problems, and each other finding, counts once.
RawFindings runFsck(const std::string& fileSystem) {
  const std::string program = fileSystem == "exfat" ? "/sbin/fsck.exfat" : "/sbin/fsck.vfat";
  const testing_support::ProcessResult result = runWithMergedOutput(program, {}, {"-n", kStateImage});
  RawFindings findings;
  findings.output = result.out;
  std::istringstream lines(result.out);
  std::string line, file;
  bool fileCounted = false;
  while (std::getline(lines, line)) {
    if (isFsckChatter(line)) continue;
    if (line[0] == '/') {
      file = line;
      fileCounted = false;
      continue;
    }
    const bool indented = line[0] == ' ';
    if (indented && !file.empty()) {
      if (!fileCounted) findings.found.emplace_back(file, file + ":" + line);
      fileCounted = true;
      continue;
    }
    if (indented) continue;  // more of the finding above
    file.clear();
    findings.found.emplace_back(line, line);
  }
  return findings;
}

// The findings told apart: on the card's files (by their long names, where
// the card is mounted) or other.
FsckFindings classify(const RawFindings& raw, bool mounted) {
  FsckFindings findings;
  findings.output = raw.output;
  for (const auto& [file, text] : raw.found) {
    const std::string path = pathIn(file);
    const std::string named = mounted && !path.empty() ? longPathOf(path) : path;
    addFinding(findings, named.empty() ? file : named + file.substr(file.find(path) + path.size()), text);
  }
  return findings;
}

// The kernel's messages since the last call, which clears them: the FAT and
// exFAT drivers say there why they set a card read-only.
std::string takeKernelMessages() {
  std::string text(1 << 16, '\0');
  const int n = klogctl(kReadAllKernelMessages, &text[0], static_cast<int>(text.size()));
  klogctl(kClearKernelMessages, nullptr, 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// The first error of the file-system drivers among `messages`, from the
// driver's name on.
std::string driverError(const std::string& messages) {
  std::istringstream lines(messages);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("error") == std::string::npos) continue;
    for (const char* driver : {"exFAT-fs", "FAT-fs"}) {
      const size_t at = line.find(driver);
      if (at != std::string::npos) return line.substr(at);
    }
  }
  return "no message of the driver";
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

// Runs the workload's judgement in a child process and reads its verdict
// back: a line "<durable broken> <recoverable broken> <whole>", a line with
// the step after which the card was read-only, then the detail.
Verdict judgeInChild(StateCheck check, const Timeline& timeline, const StepContext& context) {
  int pipeFds[2];
  Verdict verdict;
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    verdict.detail = "harness: no pipe";
    return verdict;
  }
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    alarm(kCheckTimeoutSeconds);
    const Verdict own = check(timeline, context);
    const std::string text = std::to_string(own.undoneAfterReturn) + " " +
                             std::to_string(own.lostForGood) + " " +
                             std::to_string(own.directReaderWhole) + "\n" +
                             oneLine(own.readOnlyAfter) + "\n" + oneLine(own.detail);
    if (write(pipeFds[1], text.data(), text.size()) < 0) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  int durable = 0, recoverable = 0, whole = -1;
  std::istringstream lines(text);
  std::string numbers, readOnlyAfter, detail;
  if (std::getline(lines, numbers) && std::getline(lines, readOnlyAfter) &&
      sscanf(numbers.c_str(), "%d %d %d", &durable, &recoverable, &whole) == 3) {
    std::getline(lines, detail);
    verdict.undoneAfterReturn = durable != 0;
    verdict.lostForGood = recoverable != 0;
    verdict.directReaderWhole = whole;
    verdict.readOnlyAfter = readOnlyAfter;
    verdict.detail = detail;
  } else {
    // The judgement itself died: the programs' code crashed or hung on this card.
    verdict.undoneAfterReturn = context.returned > 0;
    verdict.lostForGood = true;
    verdict.readOnlyAfter = "a judgement that did not end";
    verdict.detail = "the check ended with status " + std::to_string(status);
  }
  return verdict;
}

// The two disks of a checking boot, told apart by the log's magic.
bool pickDisks(const std::string& list, std::string& base, std::string& log) {
  std::istringstream names(list);
  for (std::string disk; std::getline(names, disk, ',');) {
    uint8_t head[8] = {};
    const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool isLog = read(fd, head, sizeof head) == 8 && memcmp(head, "rhswfsj", 7) == 0;
    close(fd);
    (isLog ? log : base) = disk;
  }
  return !base.empty() && !log.empty();
}

// What each kind of call costs the card: writes, sectors and cache flushes
// between its begin and end marks, on average. The workload's first call
// (the one that creates a database) is told apart as "<op>:first".
void printCallCosts(const CardLog& log, const Timeline& timeline, uint64_t fileSystemSectors,
                    const std::string& fileSystem, const char* workload) {
  struct Cost {
    size_t calls = 0, writes = 0, sectors = 0, flushes = 0;
  };
  std::map<std::string, Cost> costs;
  bool first = true;
  for (const Step& step : timeline.steps) {
    if (step.role != "call" || step.endEntry >= log.entries().size()) continue;
    Cost& cost = costs[first ? step.op + ":first" : step.op];
    first = false;
    ++cost.calls;
    for (size_t i = step.beginEntry + 1; i < step.endEntry; ++i) {
      const LogEntry& entry = log.entries()[i];
      if (entry.isFlush()) ++cost.flushes;
      if (entry.hasData() && entry.sector < fileSystemSectors) {
        ++cost.writes;
        cost.sectors += entry.sectors;
      }
    }
  }
  for (const auto& [op, cost] : costs) {
    const double calls = static_cast<double>(cost.calls);
    printf("PCCOST fs=%s wl=%s op=%s calls=%zu writes=%.1f sectors=%.1f flushes=%.1f\n",
           fileSystem.c_str(), workload, op.c_str(), cost.calls, cost.writes / calls,
           cost.sectors / calls, cost.flushes / calls);
  }
}

// Why the card ended read-only, when it did.
struct ReadOnlyCause {
  std::string step;  // the step of the next use after which it was
  std::string file;  // the card's files with findings, "+"-joined ("unknown": none)
  std::string kind;  // their kinds, the same way
  // Only the harness's own files lie on the card besides the programs' and
  // the libraries'.
  bool project() const { return kind != "other"; }
};

ReadOnlyCause causeOf(const Verdict& verdict, const FsckFindings& findings) {
  ReadOnlyCause cause;
  cause.step = verdict.readOnlyAfter.empty() ? "the mount" : verdict.readOnlyAfter;
  for (const std::string& path : findings.projectFiles) {
    cause.file += (cause.file.empty() ? "" : "+") + path;
    cause.kind += (cause.kind.empty() ? "" : "+") + fileKindOf(path);
  }
  if (cause.file.empty()) {
    cause.file = "unknown";
    cause.kind = findings.other > 0 && findings.onProjectFiles == 0 ? "other" : "unknown";
  }
  return cause;
}

// One crash state, checked.
struct StateResult {
  Verdict verdict;
  FsckFindings findings;
  bool unmountable = false;
  bool readOnly = false;
  ReadOnlyCause cause;
  std::string driverError;

  bool writableBroken() const { return readOnly && cause.project(); }
  bool chainBroken() const {
    return std::any_of(findings.projectFiles.begin(), findings.projectFiles.end(),
                       [](const std::string& path) { return mustKeepItsChain(fileKindOf(path)); });
  }
  bool broken() const {
    return verdict.undoneAfterReturn || verdict.lostForGood || verdict.directReaderWhole == 0 ||
           writableBroken() || chainBroken();
  }
};

struct CheckInput {
  std::string fileSystem;
  uint64_t fileSystemSectors = 0;
  CardLog log;
  Timeline timeline;
  BaseImage base;
};

// Writes the state's card, checks it, mounts it and has the workload judge
// the next use of the card's files on it. False when the harness itself
// cannot go on.
bool checkState(const CheckInput& input, const CrashState& state, StateCheck check,
                StateResult& result) {
  const StepContext context = contextAt(input.timeline, state.crashPoint);
  if (!writeStateImage(input.base, input.log, state, input.fileSystemSectors)) {
    fprintf(stderr, "cannot write the state image\n");
    return false;
  }
  const RawFindings found = runFsck(input.fileSystem);
  LoopDevice loop(kStateImage);
  if (!loop.ok()) {
    fprintf(stderr, "no loop device\n");
    return false;
  }
  takeKernelMessages();
  MountedCard card(loop.path(), input.fileSystem.c_str());
  result.findings = classify(found, card.ok());
  if (!card.ok()) {
    result.unmountable = true;
    result.verdict.undoneAfterReturn = context.returned > 0;
    result.verdict.lostForGood = true;
    result.verdict.detail = "the card does not mount: " + card.error();
    return true;
  }
  result.verdict = judgeInChild(check, input.timeline, context);
  result.readOnly = card.readOnly();
  if (result.readOnly) {
    result.cause = causeOf(result.verdict, result.findings);
    result.driverError = driverError(takeKernelMessages());
  }
  return true;
}

const char* promise(bool broken) { return broken ? "broken" : "ok"; }

void printState(const CheckInput& input, const char* workload, size_t n, const CrashState& state,
                const StateResult& result) {
  const Verdict& verdict = result.verdict;
  const char* whole = verdict.directReaderWhole < 0 ? "-" : promise(verdict.directReaderWhole == 0);
  std::string readOnlyBy = "-", detail = verdict.detail;
  if (result.readOnly) {
    readOnlyBy = result.cause.step + ":" + result.cause.kind + ":" + result.cause.file;
    detail += "; the card was set read-only (" + result.driverError + ")";
  }
  printf("PCR fs=%s wl=%s n=%zu kind=%s p=%zu at=%s key=%s durable=%s recoverable=%s whole=%s writable=%s "
         "chain=%s read_only_by=%s fsck=%d/%d detail=%s%s%s\n",
         input.fileSystem.c_str(), workload, n, state.kind.c_str(), state.crashPoint,
         contextAt(input.timeline, state.crashPoint).describe().c_str(), state.key.c_str(),
         promise(verdict.undoneAfterReturn), promise(verdict.lostForGood), whole,
         promise(result.writableBroken()), promise(result.chainBroken()), oneLine(readOnlyBy).c_str(),
         result.findings.onProjectFiles, result.findings.other, oneLine(detail).c_str(),
         result.findings.firstOnProjectFiles.empty() ? "" : " | fsck: ",
         oneLine(result.findings.firstOnProjectFiles).c_str());
}

struct Totals {
  size_t states = 0, broken = 0, durableBroken = 0, recoverableBroken = 0;
  size_t wholeAsked = 0, wholeBroken = 0, writableBroken = 0;
  size_t chainBroken = 0, fsckOnProjectFiles = 0, fsckOther = 0, unmountable = 0, readOnly = 0;
  size_t atReturn = 0, durableBrokenAtReturn = 0;
  std::map<std::string, size_t> readOnlyByKind;

  void add(const StateResult& result, bool atReturnState) {
    const Verdict& verdict = result.verdict;
    ++states;
    broken += result.broken();
    durableBroken += verdict.undoneAfterReturn;
    recoverableBroken += verdict.lostForGood;
    if (verdict.directReaderWhole >= 0) {
      ++wholeAsked;
      wholeBroken += verdict.directReaderWhole == 0;
    }
    writableBroken += result.writableBroken();
    if (result.readOnly) {
      ++readOnly;
      ++readOnlyByKind[result.cause.kind];
    }
    chainBroken += result.chainBroken();
    fsckOnProjectFiles += result.findings.onProjectFiles > 0;
    fsckOther += result.findings.other > 0;
    unmountable += result.unmountable;
    if (atReturnState) {
      ++atReturn;
      durableBrokenAtReturn += verdict.undoneAfterReturn;
    }
  }

  void print(const std::string& fileSystem, const char* workload, double seconds) const {
    std::string byKind;
    for (const auto& [kind, count] : readOnlyByKind) {
      byKind += (byKind.empty() ? "" : ",") + kind + ":" + std::to_string(count);
    }
    printf("PCSUM fs=%s wl=%s states=%zu broken=%zu durable_broken=%zu recoverable_broken=%zu "
           "whole_broken=%zu/%zu writable_broken=%zu chain_broken=%zu read_only=%zu read_only_by=%s "
           "fsck_project_files=%zu fsck_other=%zu "
           "unmountable=%zu at_return=%zu "
           "durable_broken_at_return=%zu check_seconds=%.1f\n",
           fileSystem.c_str(), workload, states, broken, durableBroken, recoverableBroken,
           wholeBroken, wholeAsked, writableBroken, chainBroken, readOnly,
           byKind.empty() ? "-" : byKind.c_str(), fsckOnProjectFiles, fsckOther, unmountable, atReturn,
           durableBrokenAtReturn, seconds);
  }
};

bool loadRecording(const Options& options, CheckInput& input) {
  std::string basePath, logPath, error;
  input.fileSystem = options.get("fs", "vfat");
  input.fileSystemSectors = static_cast<uint64_t>(options.number("fs-sectors", 0));
  if (!pickDisks(options.get("disks"), basePath, logPath) || input.fileSystemSectors == 0) {
    fprintf(stderr, "need --disks=<base>,<log> and --fs-sectors\n");
    return false;
  }
  if (!input.log.load(logPath, error) ||
      !input.timeline.read(input.log, input.fileSystemSectors, error) ||
      !input.base.load(basePath, input.fileSystemSectors)) {
    fprintf(stderr, "cannot read the recording: %s\n", error.c_str());
    return false;
  }
  input.log.orderUnflushedRuns(input.fileSystemSectors);
  return true;
}

StatePlan planOf(const Options& options) {
  StatePlan plan;
  plan.maxStates = static_cast<size_t>(options.number("max-states", 0));
  plan.cacheStatesPerEpoch = static_cast<size_t>(options.number("cache-per-epoch", 4));
  plan.everySubsetUpTo = static_cast<size_t>(options.number("every-subset-up-to", 4));
  plan.seed = static_cast<uint64_t>(options.number("seed", 1));
  return plan;
}

// A state's full fsck output, for reading what it found.
void showFsck(size_t n, const FsckFindings& findings) {
  std::istringstream output(findings.output);
  for (std::string line; std::getline(output, line);) printf("PCFSCK n=%zu %s\n", n, line.c_str());
}

// A program serves as several workloads under several names
// (powercut_<workload>, linked to one another in the emulated handheld).
std::string workloadNameOf(const std::string& program, const char* fallback) {
  constexpr char kPrefix[] = "powercut_";
  const std::string name = program.substr(program.rfind('/') + 1);
  return name.rfind(kPrefix, 0) == 0 ? name.substr(sizeof kPrefix - 1) : fallback;
}

}  // namespace

int checkerMain(int argc, char** argv, const char* workload, StateCheck check) {
  requireEmulatedHandheld();
  const Options options = parseOptions(argc, argv, 2);
  const double started = now();
  CheckInput input;
  if (!loadRecording(options, input)) return 2;
  printCallCosts(input.log, input.timeline, input.fileSystemSectors, input.fileSystem, workload);
  const std::vector<CrashState> states =
      planCrashStates(input.log, input.timeline, input.fileSystemSectors, planOf(options));
  printf("PCPLAN fs=%s wl=%s entries=%zu steps=%zu states=%zu plan_seconds=%.1f\n",
         input.fileSystem.c_str(), workload, input.log.entries().size(), input.timeline.steps.size(),
         states.size(), now() - started);

  Totals totals;
  const size_t fsckToShow = static_cast<size_t>(options.number("show-fsck", 0));
  size_t shownFsck = 0;
  const double checking = now();
  // A long check is split into pieces, one boot each, so that no boot runs
  // past the harness's limit: this one starts at --from-state and, past
  // --piece-seconds, stops and names the state the next piece starts at.
  const size_t firstState = static_cast<size_t>(options.number("from-state", 0));
  const double pieceSeconds = static_cast<double>(options.number("piece-seconds", 0));
  for (size_t n = firstState; n < states.size(); ++n) {
    if (pieceSeconds > 0 && n > firstState && now() - checking > pieceSeconds) {
      totals.print(input.fileSystem, workload, now() - checking);
      printf("PCMORE next=%zu of=%zu\n", n, states.size());
      return 0;
    }
    StateResult result;
    if (!checkState(input, states[n], check, result)) return 2;
    totals.add(result, isReturnState(input.timeline, states[n]));
    printState(input, workload, n, states[n], result);
    if (shownFsck < fsckToShow && result.findings.onProjectFiles + result.findings.other > 0) {
      ++shownFsck;
      showFsck(n, result.findings);
    }
    fflush(stdout);
  }
  totals.print(input.fileSystem, workload, now() - checking);
  return 0;
}

int workloadMain(int argc, char** argv, const char* workload, RecordWorkload record,
                 StateCheck check) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string name = workloadNameOf(argv[0], workload);
  if (mode == "record") return recorderMain(argc, argv, record, name);
  if (mode == "check") return checkerMain(argc, argv, name.c_str(), check);
  fprintf(stderr, "usage: %s record|check [--option=value...]\n", argv[0]);
  return 2;
}

void addDatabaseProblem(Verdict& verdict, const std::string& problem, bool unreadableAfterReturn) {
  if (problem.empty()) return;
  verdict.lostForGood = true;
  // What returned calls wrote cannot be read back either.
  verdict.undoneAfterReturn = verdict.undoneAfterReturn || unreadableAfterReturn;
  verdict.detail += "; " + problem;
}

void addNextUseFailure(Verdict& verdict, const std::string& failure) {
  if (failure.empty()) return;
  verdict.lostForGood = true;
  verdict.detail += "; " + failure;
}

void judgeNextStartAndStop(Verdict& verdict) {
  const std::string game = GAMES_ROOT "/Game Boy (GB)/Never Played Before.gb";
  if (runPlayactivity({"start", game}) != 0 || runPlayactivity({"stop", game}) != 0) {
    addNextUseFailure(verdict, "the next start and stop fail");
  }
  noteReadOnly(verdict, "the next start and stop");
}

void noteReadOnly(Verdict& verdict, const char* step) {
  struct statvfs st;
  if (verdict.readOnlyAfter.empty() && statvfs(CARD_ROOT, &st) == 0 &&
      (st.f_flag & ST_RDONLY) != 0) {
    verdict.readOnlyAfter = step;
  }
}

}  // namespace powercut
