// The soak's cut and its reading of fsck, on the build machine
// (tests/powercut/soak.sh builds it natively from the harness's card
// reading: the same write-log reader and step marks as the checker's).
//
//   powercut_soak_cut cut --log=<card.log> --card=<image> --fs-sectors=<n>
//                         --seed=<n> --fs=<vfat|exfat> --boot=<n>
//     <image> holds the card as the boot began; the cut's writes land on it.
//     A point p of the log, after one of the file system's writes outside
//     the harness's own steps, chosen by a generator seeded with seed, file
//     system and boot (the same log gives the same cut, and another
//     recording of the boot one near it); then every write before the last
//     flush before p, then a random half of the writes between that flush
//     and p, in the order issued. Prints "CUT ..." (where, what had
//     returned) and one "LEDGER ..." line per thing a returned call wrote
//     (soak_workload.cpp reads them).
//
//   powercut_soak_cut findings < <fsck -n output>
//     One line per finding: "<class> <text>", class one of named (the
//     settings file, a database, its journal, the play report), folder (the
//     card's root, .userdata, .userdata/shared), shared (clusters shared with
//     a live file), leftover (only temporary files and copies of a
//     replacement), other.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "card_files.h"
#include "card_log.h"
#include "crash_states.h"

namespace powercut {
namespace {

std::map<std::string, std::string> parseOptions(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      options[arg.substr(2, equals - 2)] = arg.substr(equals + 1);
    }
  }
  return options;
}

uint64_t seedOf(uint64_t seed, const std::string& fileSystem, uint64_t boot) {
  uint64_t hash = 1469598103934665603ULL ^ seed;
  for (unsigned char c : fileSystem + "/" + std::to_string(boot)) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

bool isFileSystemWrite(const LogEntry& entry, uint64_t fileSystemSectors) {
  return entry.hasData() && !entry.isFlush() && !entry.isDiscard() && entry.sector < fileSystemSectors;
}

bool land(int fd, const LogEntry& entry, uint64_t fileSystemSectors) {
  if (!isFileSystemWrite(entry, fileSystemSectors)) return true;
  const uint64_t sectors = std::min(entry.sectors, fileSystemSectors - entry.sector);
  const ssize_t length = static_cast<ssize_t>(sectors * kSectorSize);
  return pwrite(fd, entry.data, static_cast<size_t>(length), static_cast<off_t>(entry.sector * kSectorSize)) == length;
}

// What the calls that had returned before p wrote, for the next boots'
// judgement: each returned run's game, each returned reading, and the
// settings file quoril left (or "-" once the menu wrote it again and no
// quoril returned after).
void printLedger(const Timeline& timeline, size_t p) {
  std::string settings;
  for (const Step& step : timeline.steps) {
    if (step.op == "menu" && step.beginEntry < p) settings = "-";
    if (step.role != "call" || !step.returnedBefore(p)) continue;
    if (step.op == "quoril") settings = step.rc == 0 ? step.fields.at("digest") : "-";
    if (step.rc != 0) continue;
    if (step.op == "run") printf("LEDGER run %s %s\n", step.fields.at("started").c_str(), step.arg.c_str());
    if (step.op == "insert") {
      printf("LEDGER reading %s %s %s\n", step.fields.at("level").c_str(), step.fields.at("duration").c_str(),
             step.arg.c_str());
    }
  }
  if (!settings.empty()) printf("LEDGER settings %s\n", settings.c_str());
}

int cut(const std::map<std::string, std::string>& options) {
  const auto get = [&options](const char* name) {
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
  };
  const uint64_t fileSystemSectors = std::strtoull(get("fs-sectors").c_str(), nullptr, 10);
  CardLog log;
  Timeline timeline;
  std::string error;
  if (fileSystemSectors == 0 || !log.load(get("log"), error) ||
      !timeline.read(log, fileSystemSectors, error)) {
    fprintf(stderr, "cannot read the boot's log: %s\n", error.c_str());
    return 2;
  }
  log.orderUnflushedRuns(fileSystemSectors);
  const auto& entries = log.entries();
  // The points after each of the file system's writes, but for those
  // within the harness's own steps (the menu's settings file, written in
  // place as the menu does: a cut there tears the file by no program's
  // doing).
  std::vector<size_t> writes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const StepContext context = contextAt(timeline, i + 1);
    const bool harnessStep = context.running != nullptr && context.running->role == "prep";
    if (isFileSystemWrite(entries[i], fileSystemSectors) && !harnessStep) writes.push_back(i);
  }
  std::mt19937_64 random(seedOf(std::strtoull(get("seed").c_str(), nullptr, 10), get("fs"),
                                std::strtoull(get("boot").c_str(), nullptr, 10)));
  // The point as a fraction of the boot's writes: two recordings of a boot
  // differ in a few writes, and then cut near the same place.
  const double at = std::uniform_real_distribution<double>(0.0, 1.0)(random);
  const size_t p = writes.empty() ? entries.size()
                                  : writes[std::min(writes.size() - 1, static_cast<size_t>(at * static_cast<double>(writes.size())))] + 1;
  size_t flush = 0;  // entries [0, flush) are durable: up to and with the last flush before p
  for (size_t i = 0; i < p; ++i) {
    if (entries[i].isFlush()) flush = i + 1;
  }
  std::vector<size_t> window;
  for (size_t i = flush; i < p; ++i) {
    if (isFileSystemWrite(entries[i], fileSystemSectors)) window.push_back(i);
  }
  // A random half (an odd count rounded either way), landed in the order issued.
  std::vector<size_t> landed = window;
  std::shuffle(landed.begin(), landed.end(), random);
  landed.resize(window.size() / 2 + (window.size() % 2 == 1 && (random() & 1) ? 1 : 0));
  std::sort(landed.begin(), landed.end());

  const int fd = open(get("card").c_str(), O_RDWR | O_CLOEXEC);
  bool ok = fd >= 0;
  for (size_t i = 0; ok && i < flush; ++i) ok = land(fd, entries[i], fileSystemSectors);
  for (size_t i : landed) ok = ok && land(fd, entries[i], fileSystemSectors);
  ok = fd >= 0 && fsync(fd) == 0 && close(fd) == 0 && ok;
  if (!ok) {
    perror("cannot write the cut card");
    return 2;
  }
  const StepContext context = contextAt(timeline, p);
  std::string landedText;
  for (size_t i : landed) landedText += (landedText.empty() ? "" : ",") + std::to_string(i);
  printf("CUT p=%zu entries=%zu writes=%zu flush=%zu window=%zu landed=%zu at=%s returned=%d landed_entries=%s\n",
         p, entries.size(), writes.size(), flush, window.size(), landed.size(), context.describe().c_str(),
         context.returned, landedText.empty() ? "-" : landedText.c_str());
  printLedger(timeline, p);
  return 0;
}

// --- fsck's findings ---

// The path a finding line names: "/a/b", "/a/b:  ..." or "ERROR: /a/b: ...".
std::string pathIn(const std::string& line) {
  const size_t start = line.find('/');
  if (start == std::string::npos) return "";
  const size_t end = line.find(": ", start);
  std::string path = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // fsck.vfat's first of two files that share clusters: "/a  and".
  if (path.size() > 5 && path.compare(path.size() - 5, 5, "  and") == 0) path.resize(path.size() - 5);
  while (path.size() > 1 && (path.back() == ' ' || path.back() == ':')) path.pop_back();
  return path;
}

bool isFolder(const std::string& path) {
  return path == "/" || path == "/.userdata" || path == "/.userdata/shared";
}

// "named", "folder", "leftover" or "other" for one path.
std::string classOf(const std::string& path) {
  if (path.empty()) return "other";
  if (isFolder(path)) return "folder";
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "play_report.html") return "named";
  if (lower.rfind(".play_report.html", 0) == 0) return "leftover";
  const std::string kind = fileKindOf(path);
  if (mustKeepItsChain(kind)) return "named";
  if (kind == "other") return "other";
  return "leftover";  // temporary files, their journals and locks, kept copies
}

// The class of a finding on `paths`: the gravest of theirs; clusters shared
// with any file that is no leftover, "shared".
std::string classOfFinding(const std::vector<std::string>& paths, const std::string& text) {
  static const char* const kGravity[] = {"named", "folder", "leftover", "other"};
  std::vector<std::string> classes;
  for (const std::string& path : paths) classes.push_back(classOf(path));
  // fsck.exfat names only the second file of two on one cluster ("already
  // allocated for the other file"): on a leftover, the other may be live.
  if (text.find("already allocated") != std::string::npos && classes.size() == 1 && classes[0] == "leftover") {
    return "shared";
  }
  const bool shares = text.find("share") != std::string::npos;
  if (shares && std::find(classes.begin(), classes.end(), "leftover") != classes.end()) {
    return classes.size() > 1 && std::any_of(classes.begin(), classes.end(),
                                             [](const std::string& c) { return c != "leftover"; })
               ? "shared"
               : "leftover";
  }
  // fsck.exfat's findings on an entry set (its checksum, an entry out of
  // place) under a name no program writes: the folder's entries are torn.
  const bool entrySet = text.find("checksum") != std::string::npos || text.find("entry") != std::string::npos;
  for (size_t i = 0; entrySet && i < paths.size(); ++i) {
    const std::string folder = paths[i].substr(0, paths[i].rfind('/'));
    if (classes[i] == "other" && isFolder(folder.empty() ? "/" : folder)) classes[i] = "folder";
  }
  for (const char* grave : kGravity) {
    if (std::find(classes.begin(), classes.end(), grave) != classes.end()) return grave;
  }
  return "other";
}

// fsck.vfat names a file on one line and its finding, indented, on the lines
// after (two files that share clusters: "/a", "  and", "/b", "  share
// clusters."); fsck.exfat names the file on the finding's line.
int findings() {
  std::vector<std::string> paths;
  bool pathsUsed = false;
  for (std::string line; std::getline(std::cin, line);) {
    if (isFsckChatter(line)) continue;
    if (line[0] == '/') {
      if (pathsUsed) paths.clear();
      pathsUsed = false;
      paths.push_back(pathIn(line));
      continue;
    }
    const bool indented = line[0] == ' ' || line[0] == '\t';
    // "  and" alone, or "  and /b", joins the next file to the finding.
    const size_t word = line.find_first_not_of(" \t");
    if (indented && !pathsUsed && line.compare(word, 3, "and") == 0 &&
        (line.size() == word + 3 || line[word + 3] == ' ')) {
      if (line.find('/', word) != std::string::npos) paths.push_back(pathIn(line));
      continue;
    }
    if (indented && !paths.empty()) {
      if (!pathsUsed) {
        std::string named;
        for (const std::string& path : paths) named += (named.empty() ? "" : " and ") + path;
        printf("%s %s:%s\n", classOfFinding(paths, line).c_str(), named.c_str(), line.c_str());
      }
      pathsUsed = true;
      continue;
    }
    if (indented) continue;
    paths.clear();
    const std::string path = pathIn(line);
    printf("%s %s\n", classOfFinding(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path}, line).c_str(),
           line.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cut") return powercut::cut(powercut::parseOptions(argc, argv));
  if (mode == "findings") return powercut::findings();
  fprintf(stderr, "usage: %s cut --log=<log> --card=<image> --fs-sectors=<n> --seed=<n> --fs=<fs> --boot=<n>\n"
                  "       %s findings < fsck-output\n", argv[0], argv[0]);
  return 2;
}
