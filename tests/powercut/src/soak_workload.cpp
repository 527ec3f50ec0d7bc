// Soak workload: one boot of a handheld whose card met cut after cut. The
// card is the one the last boot's cut left (tests/powercut/soak.sh chooses
// the cut on the build machine and checks it with fsck and exfat-fuse); this
// boot first judges it as the player's next boot meets it, then runs the
// firmware's boot as the firmware runs it, every call bracketed by step
// marks so that the next cut knows which calls had returned.
//
//   powercut_soak boot  --disks=<dev>,<dev> --fs=<vfat|exfat> --fs-sectors=<n>
//                       --boot=<n> --seed=<n> [--plant=delete-session]
//   powercut_soak judge (the same, without the firmware's boot: the last cut's card)
//
// One of the disks is the card, the other the ledger: "PCLEDGER" and one line
// per thing a call that returned before an earlier cut wrote (run <its
// session's created_at> <game>,
// reading <level> <duration> <serial>, settings <digest of quoril's file, or
// "-" while the menu's write was the last>).
//
// The judgement (before any program runs): the card mounts; reading the
// databases (copied to memory, so that the rollback of a hot journal happens
// on the copy) and the settings file leaves it writable; both databases pass
// integrity_check; every returned run's session is there and closed, every
// returned reading is there, and the settings file is the last returned
// quoril's. The boot: `playactivity check || playactivity repair`,
// `playactivity stop-all`, the menu's settings file (written in place and
// synced) and `quoril`, three battery readings on one handle of
// open_battery_log_db, `playactivity run GAME -- sleep N`, and
// `playactivity report -o`. Any call that fails, and every time the kernel's
// driver reports the card set read-only, is a finding.
//
// Console lines for soak.sh:
//   PCSOAKF phase=<judge|boot> kind=<read-only|program|missing|mount> step=<step> text=<what>
//   PCSOAKLEFT n=<leftovers> names=<their names>
//   PCSOAKSTEP op=<op> rc=<status> seconds=<s>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "battery_log.h"
#include "card_files.h"
#include "card_log.h"
#include "card_paths.h"
#include "db_checks.h"
#include "guest.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kLedgerMagic[] = "PCLEDGER";
constexpr char kSettingsPath[] = SHARED_USERDATA_DIR "/kavusettings.txt";
constexpr char kGameDatabase[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
constexpr char kBatteryDatabase[] = SHARED_USERDATA_DIR "/battery_logs.sqlite";
constexpr char kReport[] = CARD_ROOT "/play_report.html";
constexpr char kQuoril[] = "/usr/bin/quoril";
constexpr char kCopies[] = "/tmp/judged";
// The handheld's own serial, as the battery monitor records it.
constexpr char kDeviceSerial[] = "KV2406B01187";
constexpr int kReadingsPerBoot = 3;
// syslog(2)'s actions, which glibc's header does not name.
constexpr int kReadAllKernelMessages = 3;
constexpr int kClearKernelMessages = 5;

// Games as a player's card holds them; a new one every third boot.
constexpr const char* kGames[] = {
    "GBA/Metroid - Zero Mission (USA).gba",
    "SFC/Super Metroid (Japan, USA) (En,Ja).sfc",
    "GB/Tetris (World) (Rev 1).gb",
    "MD/Sonic The Hedgehog 2 (World) (Rev A).md",
    "FC/Super Mario Bros. 3 (USA) (Rev 1).nes",
    "GBC/Pokemon - Crystal Version (USA, Europe) (Rev 1).gbc",
    "PS/Castlevania - Symphony of the Night (USA).chd",
    "PCE/Bonk's Adventure (USA).pce",
    "NGP/SNK vs. Capcom - Match of the Millennium (World) (En,Ja).ngc",
    "GBA/Advance Wars (USA) (Rev 1).gba",
    "SFC/Chrono Trigger (USA).sfc",
    "GB/Kirby's Dream Land (USA, Europe).gb",
    "MD/Gunstar Heroes (USA).md",
    "PS/Final Fantasy VII (USA) (Disc 1).chd",
};
constexpr size_t kGameCount = sizeof kGames / sizeof kGames[0];

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

uint64_t mixed(uint64_t seed, uint64_t boot) {
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + boot;
  x ^= x >> 31;
  x *= 0xbf58476d1ce4e5b9ULL;
  return x ^ (x >> 29);
}

std::string gameOf(long seed, long boot) {
  const size_t index = (static_cast<size_t>(seed) * 5 + static_cast<size_t>(boot - 1) / 3) % kGameCount;
  return std::string(GAMES_ROOT) + "/" + kGames[index];
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text.size() > 400 ? text.substr(0, 400) + "..." : text;
}

// What the last cuts' returned calls wrote, as the ledger says.
struct Ledger {
  struct Run {
    std::string started;  // the session's created_at
    std::string game;
  };
  std::vector<Run> runs;  // the sessions of returned runs
  struct Reading {
    std::string level, duration, serial;
  };
  std::vector<Reading> readings;
  std::string settings;  // the digest of quoril's last file; "-" or empty: none to hold
};

bool readLedger(const std::string& device, Ledger& ledger) {
  std::vector<uint8_t> bytes;
  if (!readAll(device, bytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  text.resize(strnlen(text.c_str(), text.size()));
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kLedgerMagic) return false;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "run") {
      const size_t gap = rest.find(' ');
      ledger.runs.push_back({rest.substr(0, gap), gap == std::string::npos ? "" : rest.substr(gap + 1)});
    } else if (word == "settings") {
      ledger.settings = rest;
    } else if (word == "reading") {
      std::istringstream fields(rest);
      Ledger::Reading reading;
      fields >> reading.level >> reading.duration;
      std::getline(fields >> std::ws, reading.serial);
      ledger.readings.push_back(reading);
    }
  }
  return true;
}

// The card and the ledger, told apart by the ledger's magic.
bool pickDisks(const std::string& list, std::string& card, std::string& ledger) {
  std::istringstream names(list);
  for (std::string disk; std::getline(names, disk, ',');) {
    char head[sizeof kLedgerMagic - 1] = {};
    const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool isLedger = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                          memcmp(head, kLedgerMagic, sizeof head) == 0;
    close(fd);
    (isLedger ? ledger : card) = disk;
  }
  return !card.empty() && !ledger.empty();
}

// A message of the FAT or exFAT driver that says the card is damaged, or
// any that says it was set read-only (a volume that was not unmounted, which
// every cut leaves, is none).
bool isDriverComplaint(const std::string& line) {
  if (line.find("FAT-fs") == std::string::npos && line.find("read-only") == std::string::npos) return false;
  static const char* const kWords[] = {"error", "read-only", "remount", "fat_get_cluster", "invalid cluster chain",
                                       "bogus", "corrupt", "unexpected", "failed", "invalid", "mismatch", "wrong"};
  if (line.find("not properly unmounted") != std::string::npos) return false;
  for (const char* word : kWords) {
    if (line.find(word) != std::string::npos) return true;
  }
  return false;
}

// The findings of this boot, printed as they are made.
class Findings {
 public:
  void phase(const char* name) { phase_ = name; }
  void add(const char* kind, const std::string& step, const std::string& text) {
    ++count_;
    printf("PCSOAKF phase=%s kind=%s step=%s text=%s\n", phase_, kind, oneLine(step).c_str(),
           oneLine(text).c_str());
    fflush(stdout);
  }
  // The drivers' words since the last look, when they set the card
  // read-only (or say why they would), and the mount's own flag.
  void lookForReadOnly(const std::string& step) {
    std::string messages(1 << 16, '\0');
    const int n = klogctl(kReadAllKernelMessages, &messages[0], static_cast<int>(messages.size()));
    klogctl(kClearKernelMessages, nullptr, 0);
    messages.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::istringstream lines(messages);
    std::string words;
    for (std::string line; std::getline(lines, line);) {
      if (!isDriverComplaint(line)) continue;
      const size_t driver = line.find("FAT-fs");  // FAT-fs and exFAT-fs
      const size_t at = driver == std::string::npos ? line.find("] ") : line.rfind(' ', driver) + 1;
      words += (words.empty() ? "" : " | ") + line.substr(at == std::string::npos ? 0 : at);
    }
    struct statvfs st;
    const bool readOnly = statvfs(CARD_ROOT, &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
    if (readOnly && !readOnlySeen_) {
      add("read-only", step, words.empty() ? "the card is read-only (no message of the driver)" : words);
      readOnlySeen_ = true;
    } else if (!words.empty()) {
      add(readOnly ? "read-only" : "driver", step, words);
    }
  }
  int count() const { return count_; }

 private:
  const char* phase_ = "judge";
  int count_ = 0;
  bool readOnlySeen_ = false;
};

// --- The judgement of the card as this boot found it ---

// A copy of a database and its journal in memory; the path of the copy, or
// empty when the card holds no such database.
std::string copyDatabase(const std::string& path, Findings& findings) {
  if (!fileExists(path)) return "";
  mkdir(kCopies, 0700);
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string copy = std::string(kCopies) + "/" + name;
  for (const char* suffix : {"", "-journal"}) {
    std::string bytes;
    const std::string from = path + suffix;
    unlink((copy + suffix).c_str());
    if (!fileExists(from)) continue;
    if (!testing_support::readFile(from, &bytes) || !writeFileInPlace(copy + suffix, bytes)) {
      findings.add("missing", "the read of " + name + suffix, std::string("cannot be read: ") + strerror(errno));
    }
  }
  return copy;
}

// Opens the copy (a hot journal rolls back there) and checks it whole.
sqlite3* openSound(const std::string& copy, const char* name, Findings& findings) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    findings.add("missing", name, std::string("does not open: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  const std::string integrity = integrityOf(db);
  if (integrity != "ok") findings.add("missing", name, "integrity_check: " + integrity);
  return db;
}

// The sessions of `game` (stored relative to the games' folder or whole).
const char kSessionsOfGame[] =
    "SELECT play_activity.created_at, play_activity.play_time FROM play_activity "
    "JOIN rom ON rom.id = play_activity.rom_id WHERE rom.file_path = ?1 OR ?2 || rom.file_path = ?1 "
    "ORDER BY play_activity.rowid;";

std::vector<Row> sessionsOf(sqlite3* db, const std::string& game, bool& readable) {
  std::vector<Row> rows;
  sqlite3_stmt* stmt = nullptr;
  readable = sqlite3_prepare_v2(db, kSessionsOfGame, -1, &stmt, nullptr) == SQLITE_OK;
  if (!readable) return rows;
  sqlite3_bind_text(stmt, 1, game.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, GAMES_ROOT "/", -1, SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const unsigned char* started = sqlite3_column_text(stmt, 0);
    const unsigned char* played = sqlite3_column_text(stmt, 1);
    rows.push_back({started ? reinterpret_cast<const char*>(started) : "NULL",
                    played ? reinterpret_cast<const char*>(played) : "NULL"});
  }
  readable = rc == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return rows;
}

// Each returned run's session, by its game and its start: there, and closed.
void judgeSessions(sqlite3* db, const Ledger& ledger, Findings& findings) {
  for (const Ledger::Run& run : ledger.runs) {
    bool readable = false;
    const std::vector<Row> sessions = sessionsOf(db, run.game, readable);
    if (!readable) {
      findings.add("missing", "game_logs.sqlite", std::string("sessions unreadable: ") + sqlite3_errmsg(db));
      return;
    }
    const Row* found = nullptr;
    for (const Row& session : sessions) {
      if (session[0] == run.started) found = &session;
    }
    if (found == nullptr || (*found)[1] == "NULL") {
      findings.add("missing", "game_logs.sqlite",
                   "the session of a returned run of " + run.game + " (started " + run.started + ") is " +
                       (found == nullptr ? "gone" : "open") + "; the game has " +
                       std::to_string(sessions.size()) + " sessions");
    }
  }
}

// The start of the newest session of `game` on the card, read as the report
// reads it (a reading connection): what the run just recorded.
std::string newestSessionStart(const std::string& game) {
  sqlite3* db = nullptr;
  std::string started = "unknown";
  if (sqlite3_open_v2(kGameDatabase, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    bool readable = false;
    const std::vector<Row> sessions = sessionsOf(db, game, readable);
    if (readable && !sessions.empty()) started = sessions.back()[0];
  }
  sqlite3_close(db);
  return started;
}

void judgeReadings(sqlite3* db, const Ledger& ledger, Findings& findings) {
  std::vector<Row> rows;
  if (!queryRows(db, "SELECT bat_level, duration, device_serial FROM bat_activity;", rows)) {
    findings.add("missing", "battery_logs.sqlite", std::string("readings unreadable: ") + sqlite3_errmsg(db));
    return;
  }
  size_t lost = 0;
  std::string first;
  for (const Ledger::Reading& reading : ledger.readings) {
    bool found = false;
    for (const Row& row : rows) {
      found = found || (row[0] == reading.level && row[1] == reading.duration && row[2] == reading.serial);
    }
    if (!found && lost++ == 0) first = reading.level + "% after " + reading.duration + " s";
  }
  if (lost > 0) {
    findings.add("missing", "battery_logs.sqlite",
                 std::to_string(lost) + " of " + std::to_string(ledger.readings.size()) +
                     " returned readings lost (first: " + first + ")");
  }
}

void judgeDatabase(const char* path, bool expected, const Ledger& ledger, Findings& findings,
                   void (*judge)(sqlite3*, const Ledger&, Findings&)) {
  const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
  const std::string copy = copyDatabase(path, findings);
  findings.lookForReadOnly("the read of " + name);
  if (copy.empty()) {
    if (expected) findings.add("missing", name, "absent, though returned calls wrote to it");
    return;
  }
  sqlite3* db = openSound(copy, name.c_str(), findings);
  if (db != nullptr && expected) judge(db, ledger, findings);
  sqlite3_close(db);
}

void judgeSettings(const Ledger& ledger, Findings& findings) {
  if (ledger.settings.empty() || ledger.settings == "-") return;
  const std::string digest = digestOfFile(kSettingsPath);
  findings.lookForReadOnly("the read of kavusettings.txt");
  if (digest != ledger.settings) {
    findings.add("missing", "kavusettings.txt",
                 digest == "absent" ? "absent after quoril returned" : "not the file the last returned quoril left");
  }
}

// The temporary files of replacements that earlier boots left, in the card's
// root and the shared folder: counted, never judged.
void countLeftovers() {
  size_t count = 0;
  std::string names;
  for (const char* folder : {CARD_ROOT, SHARED_USERDATA_DIR}) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name[0] != '.') continue;
      const std::string kind = fileKindOf(name);
      const bool leftover = kind == "creation_temporary" || kind == "creation_journal" ||
                            kind == "settings_temporary" ||
                            (name.find(".tmp") != std::string::npos);
      if (!leftover) continue;
      ++count;
      names += (names.empty() ? "" : ",") + name;
    }
    closedir(dir);
  }
  printf("PCSOAKLEFT n=%zu names=%s\n", count, names.empty() ? "-" : names.c_str());
}

void judgeCard(const Ledger& ledger, Findings& findings) {
  findings.phase("judge");
  findings.lookForReadOnly("the mount");
  judgeSettings(ledger, findings);
  judgeDatabase(kGameDatabase, !ledger.runs.empty(), ledger, findings, judgeSessions);
  judgeDatabase(kBatteryDatabase, !ledger.readings.empty(), ledger, findings, judgeReadings);
  countLeftovers();
  findings.lookForReadOnly("the judgement's reads");
}

// --- The firmware's boot ---

// The menu's settings file of a boot: a line that is no setting (so quoril
// always rewrites it) and values that change the file's size.
std::string menuSettingsText(long boot) {
  std::string text = "# menu, boot " + std::to_string(boot) + "\n";
  text += "radius=" + std::to_string(boot % 25) + "\n";
  text += "showclock=" + std::to_string(boot % 2) + "\n";
  text += "palette=Theme " + std::to_string(boot % 7) + "\n";
  text += "fn1action=" + std::string(static_cast<size_t>((boot * 37) % 200), 'a' + boot % 26) + "\n";
  text += "screentimeout=" + std::to_string(30 + boot) + "\n";
  return text;
}

class Boot {
 public:
  Boot(StepRecorder& recorder, Findings& findings) : recorder_(recorder), findings_(findings) {}

  // Runs `body` as step `op`; its status, and a finding when it failed.
  template <typename Body>
  int call(const std::string& op, const std::string& arg, Body body, bool failureCounts = true) {
    std::map<std::string, std::string> fields;
    const double started = now();
    const int step = recorder_.begin("call", op, arg);
    const int rc = body(fields);
    recorder_.end(step, rc, fields);
    printf("PCSOAKSTEP op=%s rc=%d seconds=%.1f\n", op.c_str(), rc, now() - started);
    if (rc != 0 && failureCounts) findings_.add("program", op, "status " + std::to_string(rc) + " " + arg);
    findings_.lookForReadOnly(op);
    return rc;
  }

  template <typename Body>
  void prep(const std::string& op, const std::string& arg, Body body) {
    const int step = recorder_.begin("prep", op, arg);
    body();
    recorder_.end(step, 0);
  }

 private:
  StepRecorder& recorder_;
  Findings& findings_;
};

void bootAsTheFirmware(StepRecorder& recorder, Findings& findings, long seed, long number) {
  findings.phase("boot");
  Boot boot(recorder, findings);
  // The shared folder is the programs' to make (a fresh card's first
  // database makes it with room for its names); the menu makes it only
  // where they have not.
  const int checked = boot.call("check", "", [](auto&) { return runPlayactivity({"check"}, "check"); }, false);
  if (checked != 0) boot.call("repair", "", [](auto&) { return runPlayactivity({"repair"}, "repair"); });
  boot.call("stop-all", "", [](auto&) { return runPlayactivity({"stop-all"}, "stop-all"); });

  boot.prep("menu", kSettingsPath, [number] {
    makeFolders(SHARED_USERDATA_DIR);
    writeFileInPlace(kSettingsPath, menuSettingsText(number));
    syncFolder(SHARED_USERDATA_DIR);
  });
  boot.call("quoril", "", [&findings](auto& fields) {
    const testing_support::ProcessResult run =
        runWithMergedOutput(kQuoril, {{"SHARED_USERDATA_PATH", std::string(SHARED_USERDATA_DIR)}});
    fields["digest"] = digestOfFile(kSettingsPath);
    if (run.out.find("Unable to open settings file") != std::string::npos) {
      findings.add("program", "quoril", run.out);
    }
    return shellStatus(run);
  });

  sqlite3* db = nullptr;
  boot.call("open", "", [&db](auto&) {
    db = open_battery_log_db();
    return db == nullptr ? 1 : 0;
  });
  for (int i = 0; db != nullptr && i < kReadingsPerBoot; ++i) {
    // The lookup has no failure to tell; its answer goes into the mark.
    boot.call("lookup", kDeviceSerial, [db](auto& fields) {
      fields["best"] = std::to_string(get_best_session_time(db, kDeviceSerial));
      return 0;
    });
    const std::string level = std::to_string(100 - (number * kReadingsPerBoot + i) % 95);
    const std::string duration = std::to_string(60 + number * kReadingsPerBoot + i);
    boot.call("insert", kDeviceSerial, [&](auto& fields) {
      fields["level"] = level;
      fields["duration"] = duration;
      const std::string sql = "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) VALUES('" +
                              std::string(kDeviceSerial) + "', " + level + ", " + duration + ", 0);";
      return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    });
  }
  if (db != nullptr) boot.call("close", "", [&db](auto&) { return close_battery_log_db(db); });

  const std::string game = gameOf(seed, number);
  const std::string seconds = std::to_string(1 + mixed(static_cast<uint64_t>(seed), static_cast<uint64_t>(number)) % 3);
  boot.call("run", game, [&](auto& fields) {
    const int rc = runPlayactivity({"run", game, "--", "sleep", seconds}, "run");
    fields["started"] = newestSessionStart(game);
    return rc;
  });
  boot.call("report", kReport, [](auto&) { return runPlayactivity({"report", "-o", kReport}, "report"); });
}

// Planted fault of the soak's self-check: the session of the last returned
// run deleted behind the programs' back (and synced, as SQLite commits),
// before this boot's calls.
void deleteReturnedSession(StepRecorder& recorder, const Ledger& ledger) {
  if (ledger.runs.empty()) return;
  const int step = recorder.begin("prep", "planted", "delete-session");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(kGameDatabase, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    const std::string sql = "DELETE FROM play_activity WHERE created_at = " + ledger.runs.back().started + ";";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    printf("planted: %d session of %s deleted\n", sqlite3_changes(db), ledger.runs.back().game.c_str());
  }
  sqlite3_close(db);
  recorder.end(step, 0);
}

int soakMain(int argc, char** argv) {
  requireEmulatedHandheld();
  const std::string mode = argc > 1 ? argv[1] : "";
  const Options options = parseOptions(argc, argv, 2);
  std::string card, ledgerDisk;
  Ledger ledger;
  if ((mode != "boot" && mode != "judge") || !pickDisks(options.get("disks"), card, ledgerDisk) ||
      !readLedger(ledgerDisk, ledger)) {
    fprintf(stderr, "usage: %s boot|judge --disks=<card>,<ledger> --fs=<fs> --fs-sectors=<n> --boot=<n>\n",
            argv[0]);
    return 2;
  }
  Findings findings;
  klogctl(kClearKernelMessages, nullptr, 0);
  mkdir(CARD_ROOT, 0755);
  if (mount(card.c_str(), CARD_ROOT, options.get("fs", "vfat").c_str(), 0, nullptr) != 0) {
    findings.add("mount", "the mount", strerror(errno));
    return 1;
  }
  const double started = now();
  judgeCard(ledger, findings);
  printf("PCSOAKJUDGED findings=%d seconds=%.1f\n", findings.count(), now() - started);
  if (mode == "judge") return 0;

  Options recorderOptions;
  recorderOptions.named = {{"card", card}, {"fs-sectors", options.get("fs-sectors")}};
  StepRecorder recorder(recorderOptions);
  if (!recorder.ok()) {
    fprintf(stderr, "cannot write step marks on %s\n", card.c_str());
    return 2;
  }
  if (options.get("plant") == "delete-session") deleteReturnedSession(recorder, ledger);
  bootAsTheFirmware(recorder, findings, options.number("seed", 1), options.number("boot", 1));
  recorder.finish();
  if (recorder.lostMarks()) return 3;
  printf("PCSOAKBOOTED seconds=%.1f\n", now() - started);
  return 0;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) { return powercut::soakMain(argc, argv); }
