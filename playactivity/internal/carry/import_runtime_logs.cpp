#include "import_runtime_logs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "card_database.h"
#include "database.h"
#include "helpers.h"
#include "owners.h"
#include "runtime_log.h"
#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

bool SkippedLogs::addText(const char* text, size_t& at) {
  if (text == nullptr) {
    at = kNoText;
    return true;
  }
  at = texts_.size();
  return texts_.append(text, std::strlen(text) + 1);
}

bool SkippedLogs::add(const char* log, const char* reason, const char* games) {
  Entry entry = {0, reason, kNoText};
  return addText(log, entry.log) && addText(games, entry.games) && entries_.push_back(entry);
}

SkippedLog SkippedLogs::operator[](size_t i) const {
  const Entry& entry = entries_[i];
  return {texts_.data() + entry.log, entry.reason,
          entry.games == kNoText ? nullptr : texts_.data() + entry.games};
}

namespace {

constexpr char kLogSuffix[] = ".lrtl";
// Where RetroArch keeps the logs under its own folder.
constexpr char kLogsBelowRetroarch[] = "playlists/logs";
// Folders of games are seldom deeper than two levels; a bound keeps a
// looping or absurd tree from holding the import.
constexpr int kMaxGameDepth = 8;
constexpr size_t kPathSize = 4096;

// The import's lists, on a connection of its own in memory (which also
// reads the logs' JSON): the logs found and the card's game files.
constexpr char kListTables[] =
    "CREATE TABLE logs(path TEXT PRIMARY KEY, content TEXT NOT NULL);"
    "CREATE TABLE card_games(content TEXT NOT NULL, relative TEXT NOT NULL, system TEXT NOT NULL);"
    "CREATE INDEX card_games_content ON card_games(content);";

// A log's runtime is RetroArch's total for its game; what earlier imports of
// it gave each game is kept (schema.h), so a log that grew gives only the
// time that is new. What this import gives is gathered in the card's temp
// schema and kept at the end.
constexpr char kReceivedTable[] =
    "CREATE TEMP TABLE carry_received(rom_id INTEGER NOT NULL, log TEXT NOT NULL, "
    "seconds INTEGER NOT NULL);";

bool runBound(const Statement& stmt, std::string_view a, std::string_view b,
              const char* c = nullptr) {
  if (!stmt) return false;
  sqlite3_reset(stmt.get());
  sqlite3_bind_text(stmt.get(), 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  if (c) sqlite3_bind_text(stmt.get(), 3, c, -1, SQLITE_TRANSIENT);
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

// Whether `path` is a folder, without following a link out of the tree.
bool isFolder(const char* path) {
  struct stat st{};
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The *.lrtl files of one folder.
bool listLogs(const Statement& addLog, const char* folder) {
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
bool collectLogs(sqlite3* lists, const char* logFolder) {
  constexpr char kAddLog[] = "INSERT OR IGNORE INTO logs VALUES(?1, ?2);";
  const Statement addLog = prepare(quietly(lists), kAddLog);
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
bool collectGames(const Statement& addGame, const char* folder, const char* relative,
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

// The log's bytes, at most one more than a log may hold; null, or why they
// cannot be read.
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

// A folder without logs that holds RetroArch's own folder of them: the
// person named RetroArch's folder rather than its logs'.
bool describeLogsBelow(const char* logFolder, Problem& problem) {
  std::string_view folder = logFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  char below[kPathSize];
  const int written = std::snprintf(below, sizeof below, "%.*s/%s", static_cast<int>(folder.size()),
                                    folder.data(), kLogsBelowRetroarch);
  struct stat st{};
  if (written < 0 || static_cast<size_t>(written) >= sizeof below || stat(below, &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return false;
  }
  describeProblem(problem, "no runtime logs under %s; try %s", logFolder, below);
  return true;
}

// The logs found and the card's games, before the card is opened: a
// folder that is not one of logs writes nothing.
bool listLogsAndGames(sqlite3* lists, const char* logFolder, Problem& problem) {
  if (fw::execute(lists, kListTables) != SQLITE_OK) {
    describeProblem(problem, "%s: out of memory", logFolder);
    return false;
  }
  if (!collectLogs(lists, logFolder)) {
    describeProblem(problem, "%s: cannot list the runtime logs", logFolder);
    return false;
  }
  constexpr char kLogCount[] = "SELECT count(*) FROM logs;";
  if (queryNumber(quietly(lists), kLogCount, -1) == 0 && describeLogsBelow(logFolder, problem)) return false;
  constexpr char kAddCardGame[] = "INSERT INTO card_games VALUES(?1, ?2, ?3);";
  const Statement addGame = prepare(quietly(lists), kAddCardGame);
  if (!collectGames(addGame, GAMES_ROOT, "", "", 0)) {
    describeProblem(problem, "%s: cannot list the games", GAMES_ROOT);
    return false;
  }
  return true;
}

class Importer {
  // The games named like a log's content; with a folder given, only those in it.
  static constexpr char kMatches[] =
      "SELECT relative FROM card_games WHERE content = ?1 AND (?2 IS NULL OR system = ?2) "
      "ORDER BY relative;";
  static constexpr char kReceive[] = "INSERT INTO carry_received VALUES(?1, ?2, ?3);";

 public:
  Importer(const CardDatabase& card, sqlite3* lists, const ImportRequest& request,
           HeapArray<CarriedSession>& incoming, ImportResult& result)
      : card_(card), lists_(lists), logFolderLength_(std::strlen(request.logFolder)),
        system_(request.system), incoming_(incoming), result_(result),
        matches_(prepare(quietly(lists), kMatches)),
        receive_(prepare(card.database(), kReceive)) {}

  // False after describing why (the card's problem).
  bool prepareStatements() {
    if (!matches_ || !receive_) return card_.fail("cannot read the logs");
    // A card that has had no import yet has no table of what was given.
    if (hasTable(card_.get(), kImportedTable)) {
      constexpr char kGiven[] = "SELECT seconds FROM main.play_activity_imported WHERE rom_id = ?1 AND log = ?2;";
      given_ = prepare(card_.database(), kGiven);
      if (!given_) return card_.fail("cannot read the logs");
    }
    return true;
  }

  // One log: a session, or an entry that says why it was skipped.
  bool importLog(const char* path, const char* content) {
    ++result_.logsRead;
    static char buffer[kMaxRuntimeLogBytes + 1];
    size_t size = 0;
    RuntimeLog log;
    const char* problem = readLogFile(path, buffer, size);
    if (problem == nullptr) problem = readRuntimeLog(lists_, std::string_view(buffer, size), log);
    if (problem == nullptr && log.runtimeSeconds == 0) problem = "no play time";
    if (problem != nullptr) return skip(path, problem, nullptr);

    char relative[kPathSize];
    char matchList[kPathSize];
    const int found = findGameFile(content, relative, matchList);
    if (found == 0) return skip(path, "no game of that name on the card", nullptr);
    if (found > 1) {
      return skip(path, "several games of that name (choose the folder with --system)", matchList);
    }
    CardGame game;
    gameAtRelativePath(game, relative);
    FoundGame entry;
    if (!findCardGame(card_, game, Lookup::Carried, entry)) return false;
    if (entry.id == -1) return skip(path, "the game's path is too long to be stored", relative);
    // The log's path under the folder names it from one import to the next.
    const char* logKey = path + logFolderLength_ + 1;
    long long given = 0;
    bool known = false;
    if (!givenBefore(entry.id, logKey, known, given)) return false;
    // A total that did not grow has nothing new; one that shrank (a log
    // begun again) gives nothing until it passes what was given.
    if (known && log.runtimeSeconds <= given) return true;
    // The session ends at the last play and lasts the time not given yet.
    const long long length = log.runtimeSeconds - given;
    const CarriedSession session = {entry.id, log.lastPlayed - length, length, log.lastPlayed, true,
                                    true, false, incoming_.size()};
    if (!incoming_.push_back(session)) return card_.refuse(path, "out of memory");
    return receive(entry.id, logKey, log.runtimeSeconds);
  }

 private:
  // What earlier imports of the log `logKey` gave the game `id`: `known`
  // false when none did. False when the card cannot be read.
  bool givenBefore(long long id, const char* logKey, bool& known, long long& given) {
    sqlite3_stmt* stmt = given_.get();
    if (stmt == nullptr) return true;
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_text(stmt, 2, logKey, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    known = rc == SQLITE_ROW;
    if (known) given = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE || card_.fail("cannot read the imported logs");
  }

  bool receive(long long id, const char* logKey, long long total) {
    sqlite3_stmt* stmt = receive_.get();
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_text(stmt, 2, logKey, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, total);
    return sqlite3_step(stmt) == SQLITE_DONE || card_.fail("cannot read the logs");
  }

  // How many games match (several only within the folder --system names,
  // when it is given and names one); the one match's relative path, or the
  // matches as a list "a, b, ...".
  int findGameFile(const char* content, char* relative, char* matchList) {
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

  bool skip(const char* path, const char* reason, const char* matches) {
    return result_.skipped.add(path, reason, matches) || card_.refuse(path, "out of memory");
  }

  const CardDatabase& card_;
  sqlite3* lists_;
  size_t logFolderLength_;
  const char* system_;
  HeapArray<CarriedSession>& incoming_;
  ImportResult& result_;
  Statement matches_;
  Statement receive_;
  Statement given_;
};

bool importLogs(const CardDatabase& card, sqlite3* lists, const ImportRequest& request,
                HeapArray<CarriedSession>& incoming, ImportResult& result) {
  Importer importer(card, lists, request, incoming, result);
  constexpr char kLogs[] = "SELECT path, content FROM logs ORDER BY path;";
  const Statement logs = prepare(quietly(lists), kLogs);
  if (!logs) return card.refuse(request.logFolder, "out of memory");
  if (!importer.prepareStatements()) return false;
  while (sqlite3_step(logs.get()) == SQLITE_ROW) {
    const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(logs.get(), 0));
    const auto* content = reinterpret_cast<const char*>(sqlite3_column_text(logs.get(), 1));
    if (!importer.importLog(path, content)) return false;
  }
  return true;
}

// The logs' totals that this import gave their games, for the next one.
// The table is made only when a log gave something.
bool keepWhatWasGiven(const CardDatabase& card) {
  if (card.dryRun()) return true;
  constexpr char kAnyReceived[] = "SELECT count(*) FROM carry_received;";
  constexpr char kKeepReceived[] =
      "INSERT OR REPLACE INTO main.play_activity_imported(rom_id, log, seconds) "
      "SELECT rom_id, log, seconds FROM carry_received;";
  const long long received = queryNumber(card.database(), kAnyReceived, -1);
  if (received < 0) return card.fail("cannot read the logs");
  return received == 0 || (fw::execute(card.get(), kImportedSchema) == SQLITE_OK &&
                           fw::execute(card.get(), kKeepReceived) == SQLITE_OK) ||
         card.fail("cannot keep what the logs gave");
}

}  // namespace

bool importRuntimeLogs(const ImportRequest& request, ImportResult& result, Problem& problem) {
  result.dryRun = request.dryRun;
  struct stat st{};
  if (stat(request.logFolder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    describeProblem(problem, "%s: not a folder of runtime logs", request.logFolder);
    return false;
  }
  const Connection lists(openInMemory());
  if (!listLogsAndGames(lists.get(), request.logFolder, problem)) return false;

  CardDatabase card(request.dryRun, problem);
  if (!card.open(CardDatabase::Writes::WholeStep)) return false;
  // A large history brings more sessions than the journal could hold: one
  // whole step on a copy.
  auto import = [&] {
    if (fw::execute(card.get(), kReceivedTable) != SQLITE_OK) return card.fail("cannot read the logs");
    HeapArray<CarriedSession> incoming;
    return card.begin() && importLogs(card, lists.get(), request, incoming, result) &&
           carrySessions(card, incoming, result.totals) && keepWhatWasGiven(card) && card.commit();
  };
  return card.runWhole(import);
}

}  // namespace playactivity
