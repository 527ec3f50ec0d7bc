// playactivity import retroarch [--dry-run] [--json] [--system FOLDER] DIR
//
// RetroArch keeps one runtime log per game: DIR/<core>/<content>.lrtl, or
// DIR/<content>.lrtl when it keeps one log for all cores. Each log becomes
// one closed session of the game on this card named <content>, ending at
// its "last_played" and as long as its "runtime" less what earlier imports
// of that log gave the game.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "card_paths.h"
#include "carry.h"
#include "carry_commands.h"
#include "exit_status.h"
#include "helpers.h"
#include "library_messages.h"
#include "owners.h"
#include "runtime_log.h"
#include "schema.h"
#include "sqlite_owners.h"

namespace playactivity_cli {

namespace {

constexpr char kLogSuffix[] = ".lrtl";
// Folders of games are seldom deeper than two levels; a bound keeps a
// looping or absurd tree from holding the command.
constexpr int kMaxGameDepth = 8;
constexpr size_t kPathSize = 4096;

constexpr char kWorkTables[] =
    "CREATE TEMP TABLE carry_logs(path TEXT PRIMARY KEY, content TEXT NOT NULL);"
    "CREATE TEMP TABLE carry_card_games(content TEXT NOT NULL, relative TEXT NOT NULL, "
    "system TEXT NOT NULL);"
    "CREATE INDEX temp.carry_card_games_content ON carry_card_games(content);"
    "CREATE TEMP TABLE carry_skipped(log TEXT NOT NULL, reason TEXT NOT NULL, "
    "matches TEXT);"
    "CREATE TEMP TABLE carry_received(rom_id INTEGER NOT NULL, log TEXT NOT NULL, "
    "seconds INTEGER NOT NULL);";
constexpr char kAddLog[] = "INSERT OR IGNORE INTO carry_logs VALUES(?1, ?2);";
constexpr char kAddCardGame[] = "INSERT INTO carry_card_games VALUES(?1, ?2, ?3);";
constexpr char kLogs[] = "SELECT path, content FROM carry_logs ORDER BY path;";
// The games named like a log's content; with a folder given, only those in it.
constexpr char kMatches[] =
    "SELECT relative FROM carry_card_games WHERE content = ?1 AND (?2 IS NULL OR system = ?2) "
    "ORDER BY relative;";
constexpr char kSkip[] = "INSERT INTO carry_skipped VALUES(?1, ?2, ?3);";
constexpr char kSkipped[] = "SELECT log, reason, matches FROM carry_skipped ORDER BY rowid;";

// A log's runtime is RetroArch's total for its game; what earlier imports of
// it gave each game is kept (schema.h), so a log that grew gives only the
// time that is new.
constexpr char kGiven[] = "SELECT seconds FROM main.play_activity_imported WHERE rom_id = ?1 AND log = ?2;";
constexpr char kReceive[] = "INSERT INTO carry_received VALUES(?1, ?2, ?3);";
constexpr char kAnyReceived[] = "SELECT count(*) FROM carry_received;";
constexpr char kKeepReceived[] =
    "INSERT OR REPLACE INTO main.play_activity_imported(rom_id, log, seconds) "
    "SELECT rom_id, log, seconds FROM carry_received;";

bool runBound(const fw::Statement& stmt, std::string_view a, std::string_view b,
              const char* c = nullptr) {
  if (!stmt) return false;
  sqlite3_reset(stmt.get());
  sqlite3_bind_text(stmt.get(), 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  if (sqlite3_bind_parameter_count(stmt.get()) >= 3) {
    if (c) {
      sqlite3_bind_text(stmt.get(), 3, c, -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt.get(), 3);
    }
  }
  return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

bool isHidden(const char* name) { return name[0] == '.'; }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool joinPath(char* out, const char* folder, const char* name) {
  const int written = std::snprintf(out, kPathSize, "%s/%s", folder, name);
  return written > 0 && static_cast<size_t>(written) < kPathSize;
}

// Whether `path` is a folder or a regular file, without following a link
// out of the tree.
bool isFolder(const char* path) {
  struct stat st{};
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The *.lrtl files of one folder.
bool listLogs(const fw::Statement& addLog, const char* folder) {
  fw::Dir dir(opendir(folder));
  if (!dir) return true;  // a core's folder that went away has no logs
  char path[kPathSize];
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (isHidden(entry->d_name) || !endsWith(name, kLogSuffix)) continue;
    if (!joinPath(path, folder, entry->d_name) || isFolder(path)) continue;
    if (!runBound(addLog, path, name.substr(0, name.size() - (sizeof kLogSuffix - 1)))) return false;
  }
  return true;
}

// The logs of both layouts: DIR/<content>.lrtl and DIR/<core>/<content>.lrtl.
bool collectLogs(sqlite3* db, const char* logFolder) {
  fw::Statement addLog = prepareStatement(db, kAddLog);
  if (!listLogs(addLog, logFolder)) return false;
  fw::Dir dir(opendir(logFolder));
  if (!dir) return false;
  char path[kPathSize];
  while (const dirent* entry = readdir(dir.get())) {
    if (isHidden(entry->d_name) || !joinPath(path, logFolder, entry->d_name) || !isFolder(path)) {
      continue;
    }
    if (!listLogs(addLog, path)) return false;
  }
  return true;
}

// Every game file under the games root, by the name the library gives a
// game (its file name without the extension). Hidden entries (the image
// folders ".media", say) hold no games.
bool collectGames(const fw::Statement& addGame, const char* folder, const char* relative,
                  const char* system, int depth) {
  fw::Dir dir(opendir(folder));
  if (!dir) return true;  // a card without games, or a folder that went away
  char path[kPathSize];
  char childRelative[kPathSize];
  while (const dirent* entry = readdir(dir.get())) {
    if (isHidden(entry->d_name) || !joinPath(path, folder, entry->d_name)) continue;
    const int written = relative[0] ? std::snprintf(childRelative, kPathSize, "%s/%s", relative, entry->d_name)
                                    : std::snprintf(childRelative, kPathSize, "%s", entry->d_name);
    if (written < 0 || static_cast<size_t>(written) >= kPathSize) continue;
    if (isFolder(path)) {
      if (depth < kMaxGameDepth &&
          !collectGames(addGame, path, childRelative, depth == 0 ? entry->d_name : system, depth + 1)) {
        return false;
      }
      continue;
    }
    if (depth == 0) continue;  // files beside the systems' folders are no games
    fw::HeapText name(removeExtension(entry->d_name));
    if (!name) return false;
    if (!runBound(addGame, name.get(), childRelative, system)) return false;
  }
  return true;
}

// The log's bytes, at most one more than a log may hold.
const char* readLogFile(const char* path, char* buffer, size_t& size) {
  fw::FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return "cannot be opened";
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  size = 0;
  while (size <= kMaxRuntimeLogBytes) {
    const ssize_t got = read(fd.get(), buffer + size, kMaxRuntimeLogBytes + 1 - size);
    if (got < 0) return "cannot be read";
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  return nullptr;
}

struct ImportCounts {
  CarryTotals totals;
  long long logs = 0;
  long long skipped = 0;
};

class Importer {
 public:
  Importer(const CardDatabase& card, const char* logFolder, const char* system, sqlite3* json,
           GrowingArray<CarriedSession>& incoming)
      : card_(card), logFolderLength_(std::strlen(logFolder)), system_(system), json_(json),
        incoming_(incoming), matches_(prepareStatement(card.get(), kMatches)),
        skip_(prepareStatement(card.get(), kSkip)),
        // Null on a card that has had no import yet.
        given_(prepareStatement(card.get(), kGiven)),
        receive_(prepareStatement(card.get(), kReceive)) {}

  bool ready() const { return matches_ && skip_ && receive_; }

  // One log: a session, or a line that says why it was skipped.
  bool importLog(const char* path, const char* content, ImportCounts& counts) {
    ++counts.logs;
    static char buffer[kMaxRuntimeLogBytes + 1];
    size_t size = 0;
    RuntimeLog log;
    const char* problem = readLogFile(path, buffer, size);
    if (problem == nullptr) problem = readRuntimeLog(json_, std::string_view(buffer, size), log);
    if (problem == nullptr && log.runtimeSeconds == 0) problem = "no play time";
    if (problem != nullptr) return skip(path, problem, nullptr, counts);

    char relative[kPathSize];
    char matchList[kPathSize];
    const int found = findGame(content, relative, matchList);
    if (found == 0) return skip(path, "no game of that name on the card", nullptr, counts);
    if (found > 1) {
      return skip(path, "several games of that name (choose the folder with --system)", matchList,
                  counts);
    }
    const long long id = gameIdForPath(card_, relative, nextNewId_);
    if (id == -1) return skip(path, "the game's path is too long to be stored", relative, counts);
    // The log's path under the folder names it from one import to the next.
    const char* logKey = path + logFolderLength_ + 1;
    long long given = 0;
    const bool known = givenBefore(id, logKey, given);
    // A total that did not grow has nothing new; one that shrank (a log
    // begun again) gives nothing until it passes what was given.
    if (known && log.runtimeSeconds <= given) return true;
    // The session ends at the last play and lasts the time not given yet.
    const long long length = log.runtimeSeconds - given;
    const CarriedSession session = {id, log.lastPlayed - length, length, log.lastPlayed, true, false,
                                    incoming_.size()};
    return incoming_.add(session) && receive(id, logKey, log.runtimeSeconds);
  }

 private:
  // What earlier imports of the log `logKey` gave the game `id`; false
  // when none did.
  bool givenBefore(long long id, const char* logKey, long long& given) {
    sqlite3_stmt* stmt = given_.get();
    if (stmt == nullptr) return false;
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_text(stmt, 2, logKey, -1, SQLITE_TRANSIENT);
    const bool known = sqlite3_step(stmt) == SQLITE_ROW;
    if (known) given = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    return known;
  }

  bool receive(long long id, const char* logKey, long long total) {
    sqlite3_stmt* stmt = receive_.get();
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_text(stmt, 2, logKey, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, total);
    return sqlite3_step(stmt) == SQLITE_DONE;
  }

  // How many games match (several only within the folder --system names,
  // when it is given and names one); the one match's relative path, or the
  // matches as a list "a, b, ...".
  int findGame(const char* content, char* relative, char* matchList) {
    int found = listMatches(content, nullptr, relative, matchList);
    if (found > 1 && system_ != nullptr) {
      char inSystem[kPathSize];
      char ignored[kPathSize];
      if (listMatches(content, system_, inSystem, ignored) == 1) {
        std::snprintf(relative, kPathSize, "%s", inSystem);
        found = 1;
      }
    }
    return found;
  }

  int listMatches(const char* content, const char* system, char* first, char* list) {
    sqlite3_stmt* stmt = matches_.get();
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, content, -1, SQLITE_TRANSIENT);
    if (system) {
      sqlite3_bind_text(stmt, 2, system, -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(stmt, 2);
    }
    int found = 0;
    size_t used = 0;
    list[0] = '\0';
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const char* relative = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (found == 0) std::snprintf(first, kPathSize, "%s", relative);
      const int written = std::snprintf(list + used, kPathSize - used, "%s%s", found ? ", " : "", relative);
      if (written > 0) used = std::min(kPathSize - 1, used + static_cast<size_t>(written));
      ++found;
    }
    return found;
  }

  bool skip(const char* path, const char* reason, const char* matches, ImportCounts& counts) {
    ++counts.skipped;
    return runBound(skip_, path, reason, matches);
  }

  const CardDatabase& card_;
  size_t logFolderLength_;
  const char* system_;
  sqlite3* json_;
  GrowingArray<CarriedSession>& incoming_;
  fw::Statement matches_;
  fw::Statement skip_;
  fw::Statement given_;
  fw::Statement receive_;
  long long nextNewId_ = kFirstNewGameId;
};

bool importLogs(const CardDatabase& card, const char* logFolder, const char* system,
                GrowingArray<CarriedSession>& incoming, ImportCounts& counts) {
  fw::Connection json;
  sqlite3* opened = nullptr;
  sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
  json.reset(opened);
  Importer importer(card, logFolder, system, json.get(), incoming);
  fw::Statement logs = prepareStatement(card.get(), kLogs);
  if (!json || !importer.ready() || !logs) return false;
  while (sqlite3_step(logs.get()) == SQLITE_ROW) {
    const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(logs.get(), 0));
    const auto* content = reinterpret_cast<const char*>(sqlite3_column_text(logs.get(), 1));
    if (!importer.importLog(path, content, counts)) return false;
  }
  return true;
}

void printSkipped(sqlite3* db, bool json) {
  fw::Statement skipped = prepareStatement(db, kSkipped);
  bool first = true;
  while (skipped && sqlite3_step(skipped.get()) == SQLITE_ROW) {
    const auto* log = reinterpret_cast<const char*>(sqlite3_column_text(skipped.get(), 0));
    const auto* reason = reinterpret_cast<const char*>(sqlite3_column_text(skipped.get(), 1));
    const auto* matches = reinterpret_cast<const char*>(sqlite3_column_text(skipped.get(), 2));
    if (!json) {
      std::printf("skipped %s: %s%s%s\n", log, reason, matches ? ": " : "", matches ? matches : "");
      continue;
    }
    std::fputs(first ? "\n{\"log\":" : ",\n{\"log\":", stdout);
    first = false;
    printJsonString(stdout, log);
    std::fputs(",\"reason\":", stdout);
    printJsonString(stdout, reason);
    std::fputs(",\"games\":", stdout);
    if (matches) {
      printJsonString(stdout, matches);
    } else {
      std::fputs("null", stdout);
    }
    std::fputc('}', stdout);
  }
}

void printImport(const CardDatabase& card, const ImportCounts& counts, bool dryRun, bool json) {
  if (json) {
    std::fputc('{', stdout);
    printTotals(stdout, counts.totals, dryRun, true);
    std::printf(",\"logs_read\":%lld,\"logs_skipped\":%lld,\"skipped\":[", counts.logs, counts.skipped);
    printSkipped(card.get(), true);
    std::fputs("]}\n", stdout);
    return;
  }
  printSkipped(card.get(), false);
  std::printf("read %lld logs, skipped %lld\n", counts.logs, counts.skipped);
  printTotals(stdout, counts.totals, dryRun, false);
}

// The logs' totals that this import gave their games, for the next one.
// The table is made only when a log gave something.
bool keepWhatWasGiven(const CardDatabase& card) {
  if (card.dryRun()) return true;
  fw::Statement any = prepareStatement(card.get(), kAnyReceived);
  if (!any || sqlite3_step(any.get()) != SQLITE_ROW) {
    card.fail("cannot read the logs");
    return false;
  }
  if (sqlite3_column_int64(any.get(), 0) == 0) return true;
  any.reset();
  return executeOrReport(card, playactivity::kImportedSchema) && executeOrReport(card, kKeepReceived);
}

bool runImport(CardDatabase& card, const char* logFolder, const char* system, ImportCounts& counts) {
  if (!card.open()) return false;
  if (!executeOrReport(card, kWorkTables)) return false;
  fw::Statement addGame = prepareStatement(card.get(), kAddCardGame);
  if (!collectLogs(card.get(), logFolder) || !collectGames(addGame, GAMES_ROOT, "", "", 0)) {
    card.fail("cannot list the logs and the games");
    return false;
  }
  addGame.reset();
  if (!card.begin()) return false;
  const long long romRowsBefore = romRowCount(card);
  LibraryMessages messages;
  GrowingArray<CarriedSession> incoming;
  bool imported = importLogs(card, logFolder, system, incoming, counts);
  if (!imported) card.fail("cannot read the logs");
  imported = imported && carrySessions(card, incoming, romRowsBefore, counts.totals) &&
             keepWhatWasGiven(card);
  // The library prints only when one of its steps failed; the command's
  // own steps report themselves.
  if (messages.finish()) {
    card.fail("the library could not register a game");
    return false;
  }
  if (!imported) return false;
  return card.commit();
}

}  // namespace

int runImportRetroarch(const Invocation& invocation) {
  Invocation line = invocation;
  if (line.argumentCount == 0 || std::strcmp(line.arguments[0], "retroarch") != 0) {
    line.error = line.argumentCount == 0 ? "missing what to import (retroarch)" : "unknown source: ";
    if (line.argumentCount > 0) line.errorDetail = line.arguments[0];
    return reportUsageError(line);
  }
  ++line.arguments;
  --line.argumentCount;
  CarryArguments arguments;
  if (!parseCarryArguments(line, 1, true, arguments)) return reportUsageError(line);
  const char* logFolder = arguments.operands[0];
  struct stat st{};
  if (stat(logFolder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    return reportCarryFailure(logFolder, "not a folder of runtime logs");
  }

  CardDatabase card(arguments.dryRun);
  ImportCounts counts;
  if (!runImport(card, logFolder, arguments.system, counts)) return kFailed;
  printImport(card, counts, arguments.dryRun, arguments.json);
  return kDone;
}

}  // namespace playactivity_cli
