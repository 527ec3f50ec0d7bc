#include "checker.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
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
  int onDeliverables = 0;
  bool onMainFile = false;  // the settings file or a database itself, not a side file
  int other = 0;
  std::string firstOnDeliverables;
  std::string output;
};

// True when `text` names the settings file or a database itself, not one of
// their temporary files or journals (whose names extend theirs).
bool namesMainFile(const std::string& text) {
  static const char* const kNames[] = {"/kavusettings.txt", "/game_logs.sqlite", "/battery_logs.sqlite"};
  for (const char* name : kNames) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      const size_t after = at + strlen(name);
      if (after == text.size() || text[after] == ':' || text[after] == ' ') return true;
    }
  }
  return false;
}

// What every cut card shows and nothing needs: the checker's banner and
// summary, its code page notes, and the marks of a volume that was mounted
// when the power went (the dirty flag, which the boot sector's backup lacks,
// and a stale free-cluster hint).
bool isFsckChatter(const std::string& line) {
  static const char* const kChatter[] = {
      "fsck.fat ", "exfatprogs version", "Leaving filesystem unchanged", " files, ",
      "clean. directories", "Cannot initialize conversion", "Using internal CP850",
      "There are differences between boot sector", "This is mostly harmless",
      "Differences: (offset", "Not automatically fixing this", "Dirty bit is set",
      "Automatically removing dirty bit", "Free cluster summary wrong", "Auto-correcting",
      "  65:01/00"};
  if (line.find_first_not_of(" \t") == std::string::npos) return true;
  for (const char* chatter : kChatter) {
    if (line.find(chatter) != std::string::npos) return true;
  }
  return false;
}

// fsck.vfat names a file on one line and its problems, indented, on the
// lines after it; other findings stand on lines of their own. Each file
// with problems, and each other finding, counts once.
FsckFindings runFsck(const std::string& fileSystem) {
  const std::string program = fileSystem == "exfat" ? "/sbin/fsck.exfat" : "/sbin/fsck.vfat";
  const ProgramResult result = runProgram({program, "-n", kStateImage});
  FsckFindings findings;
  findings.output = result.output;
  std::istringstream lines(result.output);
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
      if (fileCounted) continue;
      fileCounted = true;
      if (!namesDeliverableFile(file)) {
        ++findings.other;
      } else {
        findings.onMainFile = findings.onMainFile || namesMainFile(file);
        if (findings.onDeliverables++ == 0) findings.firstOnDeliverables = file + ":" + line;
      }
      continue;
    }
    if (indented) continue;  // more of the finding above
    file.clear();
    if (!namesDeliverableFile(line)) {
      ++findings.other;
    } else {
      findings.onMainFile = findings.onMainFile || namesMainFile(line);
      if (findings.onDeliverables++ == 0) findings.firstOnDeliverables = line;
    }
  }
  return findings;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

// Runs the workload's judgement in a child process and reads its verdict
// back: "<p1> <p2> <p3> <detail>".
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
                             std::to_string(own.directReaderWhole) + " " + oneLine(own.detail);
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
  int p1 = 0, p2 = 0, p3 = -1, used = 0;
  if (sscanf(text.c_str(), "%d %d %d %n", &p1, &p2, &p3, &used) >= 3) {
    verdict.undoneAfterReturn = p1 != 0;
    verdict.lostForGood = p2 != 0;
    verdict.directReaderWhole = p3;
    verdict.detail = text.substr(static_cast<size_t>(used));
  } else {
    // The judgement itself died: the deliverable's code crashed or hung on this card.
    verdict.undoneAfterReturn = context.returned > 0;
    verdict.lostForGood = true;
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
// between its begin and end marks, on average.
void printCallCosts(const CardLog& log, const Timeline& timeline, uint64_t fileSystemSectors,
                    const std::string& fileSystem, const char* workload) {
  struct Cost {
    size_t calls = 0, writes = 0, sectors = 0, flushes = 0;
  };
  std::map<std::string, Cost> costs;
  for (const Step& step : timeline.steps) {
    if (step.role != "call" || step.endEntry >= log.entries().size()) continue;
    Cost& cost = costs[step.op];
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

struct Totals {
  size_t states = 0, undone = 0, lost = 0, readerAsked = 0, readerBroken = 0;
  size_t fsckOnDeliverables = 0, fsckOther = 0, unmountable = 0, readOnly = 0, lostToReadOnly = 0;
  size_t atReturn = 0, undoneAtReturn = 0;
};

}  // namespace

bool namesDeliverableFile(const std::string& text) {
  static const char* const kNames[] = {"kavusettings.txt", "game_logs.sqlite", "battery_logs.sqlite"};
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  for (const char* name : kNames) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

int checkerMain(int argc, char** argv, const char* workload, StateCheck check) {
  requireEmulatedHandheld();
  const Options options = parseOptions(argc, argv, 2);
  const std::string fileSystem = options.get("fs", "vfat");
  const uint64_t fileSystemSectors = static_cast<uint64_t>(options.number("fs-sectors", 0));
  std::string basePath, logPath, error;
  if (!pickDisks(options.get("disks"), basePath, logPath) || fileSystemSectors == 0) {
    fprintf(stderr, "need --disks=<base>,<log> and --fs-sectors\n");
    return 2;
  }
  const double started = now();
  CardLog log;
  Timeline timeline;
  BaseImage base;
  if (!log.load(logPath, error) || !timeline.read(log, fileSystemSectors, error) ||
      !base.load(basePath, fileSystemSectors)) {
    fprintf(stderr, "cannot read the recording: %s\n", error.c_str());
    return 2;
  }
  printCallCosts(log, timeline, fileSystemSectors, fileSystem, workload);
  StatePlan plan;
  plan.maxStates = static_cast<size_t>(options.number("max-states", 0));
  plan.cacheStatesPerEpoch = static_cast<size_t>(options.number("cache-per-epoch", 4));
  plan.seed = static_cast<uint64_t>(options.number("seed", 1));
  const std::vector<CrashState> states = planCrashStates(log, timeline, fileSystemSectors, plan);
  printf("PCPLAN fs=%s wl=%s entries=%zu steps=%zu states=%zu plan_seconds=%.1f\n",
         fileSystem.c_str(), workload, log.entries().size(), timeline.steps.size(), states.size(),
         now() - started);

  Totals totals;
  // The first few states' full fsck output, for reading what it found.
  const long fsckToShow = options.number("show-fsck", 0);
  long shownFsck = 0;
  const double checking = now();
  for (size_t n = 0; n < states.size(); ++n) {
    const CrashState& state = states[n];
    const StepContext context = contextAt(timeline, state.crashPoint);
    Verdict verdict;
    FsckFindings findings;
    if (!writeStateImage(base, log, state, fileSystemSectors)) {
      fprintf(stderr, "cannot write the state image\n");
      return 2;
    }
    findings = runFsck(fileSystem);
    {
      LoopDevice loop(kStateImage);
      MountedCard card(loop.path(), fileSystem.c_str());
      if (!loop.ok()) {
        fprintf(stderr, "no loop device\n");
        return 2;
      }
      if (card.ok()) {
        verdict = judgeInChild(check, timeline, context);
        if (card.readOnly()) {
          ++totals.readOnly;
          totals.lostToReadOnly += verdict.lostForGood && !findings.onMainFile;
          verdict.detail += "; the driver met a damaged file and set the card read-only";
        }
      } else {
        ++totals.unmountable;
        verdict.undoneAfterReturn = context.returned > 0;
        verdict.lostForGood = true;
        verdict.detail = "the card does not mount: " + card.error();
      }
    }
    ++totals.states;
    totals.undone += verdict.undoneAfterReturn;
    if (isReturnState(timeline, state)) {
      ++totals.atReturn;
      totals.undoneAtReturn += verdict.undoneAfterReturn;
    }
    totals.lost += verdict.lostForGood;
    if (verdict.directReaderWhole >= 0) {
      ++totals.readerAsked;
      totals.readerBroken += verdict.directReaderWhole == 0;
    }
    totals.fsckOnDeliverables += findings.onDeliverables > 0;
    totals.fsckOther += findings.other > 0;
    const std::string p3 = verdict.directReaderWhole < 0 ? "-" : std::to_string(verdict.directReaderWhole == 0);
    printf("PCR fs=%s wl=%s n=%zu kind=%s p=%zu at=%s p1=%d p2=%d p3=%s fsck=%d/%d detail=%s%s%s\n",
           fileSystem.c_str(), workload, n, state.kind.c_str(), state.crashPoint,
           context.describe().c_str(), verdict.undoneAfterReturn, verdict.lostForGood, p3.c_str(),
           findings.onDeliverables, findings.other, oneLine(verdict.detail).c_str(),
           findings.firstOnDeliverables.empty() ? "" : " | fsck: ",
           oneLine(findings.firstOnDeliverables).c_str());
    if (shownFsck < fsckToShow && findings.onDeliverables + findings.other > 0) {
      ++shownFsck;
      std::istringstream output(findings.output);
      for (std::string line; std::getline(output, line);) printf("PCFSCK n=%zu %s\n", n, line.c_str());
    }
    fflush(stdout);
  }
  printf("PCSUM fs=%s wl=%s states=%zu p1=%zu p2=%zu p3=%zu/%zu fsck_deliverables=%zu fsck_other=%zu "
         "unmountable=%zu read_only=%zu p2_side_file_read_only=%zu at_return=%zu p1_at_return=%zu "
         "check_seconds=%.1f\n",
         fileSystem.c_str(), workload, totals.states, totals.undone, totals.lost, totals.readerBroken,
         totals.readerAsked, totals.fsckOnDeliverables, totals.fsckOther, totals.unmountable,
         totals.readOnly, totals.lostToReadOnly, totals.atReturn, totals.undoneAtReturn,
         now() - checking);
  return 0;
}

int workloadMain(int argc, char** argv, const char* workload, RecordWorkload record,
                 StateCheck check) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "record") return recorderMain(argc, argv, record);
  if (mode == "check") return checkerMain(argc, argv, workload, check);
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

}  // namespace powercut
