// Play-session workload: the game launcher's calls of the play-activity
// library, round after round: a new game starts (registering it; the very
// first start also creates game_logs.sqlite) and stops, an older game starts,
// the new one is resumed from the launch-command file, a second passes, and
// everything stops.
//
// Judged at each crash point, on the database as the library's next open
// finds it (after SQLite has rolled back whatever journal the cut left):
//   durable:     every game and session that a returned call recorded is
//                there, and every stop that returned left its sessions closed;
//   recoverable: the file opens through the library, is sound
//                (integrity_check), has its schema, holds a state that the
//                workload passed through (no session counted twice, none half
//                made), the library's statistics agree with plain SQL, and the
//                next start and stop of a game work and are recorded. A
//                database whose creation had not returned may be absent;
//   writable:    neither that open nor the next use makes the driver set the
//                card read-only.
//
// As "growth", the same program records rounds of a start and a stop, each
// of a new game whose path is as long as the library stores: each
// registration takes a fifth of a page, so game_logs.sqlite needs new pages
// every few rounds and grows again and again. Judged the same way.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "play_activity.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/game_logs.sqlite";
constexpr char kJournalPath[] = SHARED_USERDATA_DIR "/game_logs.sqlite-journal";
constexpr char kFreshGame[] = GAMES_ROOT "/Game Boy (GB)/Never Played Before.gb";

struct PlayCall {
  std::string op;    // start, stop, stop_all, resume
  std::string game;  // relative game path; for resume the game in the launch-command file
};

std::string gamePath(int number) {
  static const char* const kSystems[] = {"Game Boy (GB)", "Super Nintendo (SFC)", "PlayStation (PS)"};
  return std::string(kSystems[number % 3]) + "/Game " + std::to_string(number) + ".gb";
}

std::string absoluteGamePath(const std::string& relative) {
  return std::string(GAMES_ROOT) + "/" + relative;
}

// A path nearly as long as the library stores (PLAY_ACTIVITY_PATH_SIZE),
// one per number.
std::string longGamePath(int number) {
  std::string path = "Game Boy (GB)/Long Named Game " + std::to_string(number) + " ";
  path.resize(PLAY_ACTIVITY_PATH_SIZE - 8 - 3, 'x');
  return path + ".gb";
}

// Each round: a new game of a long name starts and stops.
std::vector<PlayCall> growthScript(int rounds) {
  std::vector<PlayCall> calls;
  for (int round = 0; round < rounds; ++round) {
    calls.push_back({"start", longGamePath(round)});
    calls.push_back({"stop", longGamePath(round)});
  }
  return calls;
}

// Each round: a new game starts and stops; from the second round an older
// game starts too; the new game is resumed; after a second, everything stops.
std::vector<PlayCall> playScript(int rounds) {
  std::vector<PlayCall> calls;
  for (int round = 0; round < rounds; ++round) {
    const std::string fresh = gamePath(round);
    calls.push_back({"start", fresh});
    calls.push_back({"stop", fresh});
    if (round > 0) calls.push_back({"start", gamePath((round - 1) / 2)});
    calls.push_back({"resume", fresh});
    calls.push_back({"stop_all", ""});
  }
  return calls;
}

void writeLaunchCommand(const std::string& relativeGame) {
  const std::string command = "'/mnt/SDCARD/Emus/GB.pak/launch.sh' '" +
                              absoluteGamePath(relativeGame) + "'\n";
  FILE* file = fopen(LAUNCH_COMMAND_FILE, "w");
  if (file == nullptr) return;
  fputs(command.c_str(), file);
  fclose(file);
}

void runCall(const PlayCall& call) {
  const std::string path = absoluteGamePath(call.game);
  if (call.op == "start") play_activity_start(path.c_str());
  if (call.op == "stop") play_activity_stop(path.c_str());
  if (call.op == "stop_all") play_activity_stop_all();
  if (call.op == "resume") play_activity_resume();
}

int recordPlay(StepRecorder& recorder, const Options& options) {
  const int setup = recorder.begin("prep", "folders", SHARED_USERDATA_DIR);
  makeFolders(SHARED_USERDATA_DIR);
  recorder.end(setup, 0);
  const int rounds = static_cast<int>(options.number("rounds", 10));
  const bool growth = options.get("workload") == "growth";
  for (const PlayCall& call : growth ? growthScript(rounds) : playScript(rounds)) {
    if (call.op == "resume") writeLaunchCommand(call.game);
    const int step = recorder.begin("call", call.op, call.game);
    runCall(call);  // the library ends the process itself when a game cannot be resolved
    recorder.end(step, 0);
    if (call.op == "resume") sleep(1);  // sessions of a second, so statistics have something to add
  }
  return 0;
}

// --- The model: what the database holds after each call ---

struct Session {
  int rom = 0;
  bool closed = false;
};

struct PlayModel {
  std::vector<std::string> games;  // rom id i + 1
  std::vector<Session> sessions;   // rowid i + 1

  int idOf(const std::string& game) const {
    for (size_t i = 0; i < games.size(); ++i) {
      if (games[i] == game) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  bool operator==(const PlayModel& other) const {
    if (games != other.games || sessions.size() != other.sessions.size()) return false;
    for (size_t i = 0; i < sessions.size(); ++i) {
      if (sessions[i].rom != other.sessions[i].rom || sessions[i].closed != other.sessions[i].closed) {
        return false;
      }
    }
    return true;
  }
};

void closeSessions(PlayModel& model, int rom) {
  for (Session& session : model.sessions) {
    if (rom < 0 || session.rom == rom) session.closed = true;
  }
}

// The states a call passes through, its last one the call's result.
std::vector<PlayModel> statesOfCall(PlayModel model, const PlayCall& call) {
  std::vector<PlayModel> states;
  if (call.op == "start" || call.op == "resume") {
    if (model.idOf(call.game) < 0) {
      model.games.push_back(call.game);  // registered, on a connection of its own
      states.push_back(model);
    }
    model.sessions.push_back({model.idOf(call.game), false});
  } else if (call.op == "stop") {
    closeSessions(model, model.idOf(call.game));
  } else {
    closeSessions(model, -1);
  }
  states.push_back(model);
  return states;
}

std::vector<PlayCall> callsOf(const Timeline& timeline) {
  std::vector<PlayCall> calls;
  for (const Step& step : timeline.steps) {
    if (step.role == "call") calls.push_back({step.op, step.arg});
  }
  return calls;
}

// Every state the database passed through, in order; `returnedAt[k]` is the
// index of the state after call k.
struct PlayHistory {
  std::vector<PlayModel> states;
  std::vector<size_t> afterCall;
};

PlayHistory historyOf(const std::vector<PlayCall>& calls) {
  PlayHistory history;
  history.states.push_back(PlayModel{});
  for (const PlayCall& call : calls) {
    for (PlayModel& state : statesOfCall(history.states.back(), call)) {
      history.states.push_back(std::move(state));
    }
    history.afterCall.push_back(history.states.size() - 1);
  }
  return history;
}

bool readModel(sqlite3* db, PlayModel& model, std::string& problem) {
  std::vector<Row> roms, sessions;
  if (!queryRows(db, "SELECT id, file_path FROM rom ORDER BY id;", roms) ||
      !queryRows(db, "SELECT rowid, rom_id, play_time, created_at, updated_at FROM play_activity ORDER BY rowid;",
                 sessions)) {
    problem = std::string("cannot read the tables: ") + sqlite3_errmsg(db);
    return false;
  }
  for (size_t i = 0; i < roms.size(); ++i) {
    if (roms[i][0] != std::to_string(i + 1)) {
      problem = "game ids are not 1.." + std::to_string(roms.size());
      return false;
    }
    model.games.push_back(roms[i][1]);
  }
  for (size_t i = 0; i < sessions.size(); ++i) {
    const Row& row = sessions[i];
    if (row[0] != std::to_string(i + 1)) {
      problem = "session rowids are not 1.." + std::to_string(sessions.size());
      return false;
    }
    const bool closed = row[2] != "NULL";
    // A length is awake time on the monotonic clock, whole seconds that
    // roll over at other moments than the wall clock's: at most one more
    // than the close time less the start time.
    if (closed && (std::stol(row[2]) < 0 || std::stol(row[2]) > std::stol(row[4]) - std::stol(row[3]) + 1)) {
      problem = "session " + row[0] + " has a play time that is not its length";
      return false;
    }
    model.sessions.push_back({std::stoi(row[1]), closed});
  }
  return true;
}

// Promise 1: what returned calls recorded is all there.
std::string lostReturnedWork(const PlayModel& expected, const PlayModel& found) {
  for (size_t i = 0; i < expected.games.size(); ++i) {
    if (i >= found.games.size() || found.games[i] != expected.games[i]) {
      return "the registration of " + expected.games[i] + " is lost";
    }
  }
  for (size_t i = 0; i < expected.sessions.size(); ++i) {
    if (i >= found.sessions.size()) return "session " + std::to_string(i + 1) + " is lost";
    if (expected.sessions[i].closed && !found.sessions[i].closed) {
      return "session " + std::to_string(i + 1) + " is open again after its stop returned";
    }
  }
  return "";
}

// The library's statistics against plain SQL on the same file.
std::string statisticsDisagree(sqlite3* db, const PlayModel& found) {
  std::vector<Row> rows;
  queryRows(db, "SELECT COALESCE(SUM(t), 0) FROM (SELECT SUM(play_time) AS t FROM play_activity "
                "GROUP BY rom_id) WHERE t > 60;", rows);
  if (rows.empty() || std::to_string(play_activity_get_total_play_time()) != rows[0][0]) {
    return "total play time disagrees with SQL";
  }
  queryRows(db, "SELECT rom.id, COUNT(play_activity.rowid), SUM(play_activity.play_time) FROM rom "
                "LEFT JOIN play_activity ON rom.id = play_activity.rom_id GROUP BY rom.id "
                "HAVING SUM(play_activity.play_time) > 0 ORDER BY rom.id;", rows);
  PlayActivityList* list = play_activity_find_all();
  std::vector<Row> listed;
  for (int i = 0; list != nullptr && i < list->count; ++i) {
    const PlayActivity* entry = list->entries[i];
    listed.push_back({std::to_string(entry->rom->id), std::to_string(entry->play_count_total),
                      std::to_string(entry->play_time_total)});
  }
  if (list != nullptr) free_play_activities(list);
  std::sort(listed.begin(), listed.end(), [](const Row& a, const Row& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
  if (listed != rows) return "the list of played games disagrees with SQL";
  for (size_t i = 0; i < found.games.size(); ++i) {
    queryRows(db, "SELECT COALESCE(SUM(play_time), 0) FROM play_activity WHERE rom_id = " +
                      std::to_string(i + 1) + ";", rows);
    const int time = play_activity_get_play_time(absoluteGamePath(found.games[i]).c_str());
    if (rows.empty() || std::to_string(time) != rows[0][0]) return "play time of " + found.games[i] + " disagrees with SQL";
  }
  return "";
}

// Promise 2, last part: the next start and stop of a game work and are kept.
std::string nextUseFails() {
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    play_activity_start(kFreshGame);
    play_activity_stop(kFreshGame);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the next start ends its caller with status 1";
  sqlite3* db = play_activity_db_open();
  std::vector<Row> rows;
  queryRows(db, "SELECT COUNT(*) FROM play_activity JOIN rom ON rom.id = rom_id WHERE rom.file_path = "
                "'Game Boy (GB)/Never Played Before.gb' AND play_time IS NOT NULL;", rows);
  play_activity_db_close(db);
  if (rows.empty() || rows[0][0] != "1") return "the next start and stop are not recorded";
  return "";
}

Verdict checkPlay(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  const std::vector<PlayCall> calls = callsOf(timeline);
  const PlayHistory history = historyOf(calls);
  size_t returnedCalls = 0;
  for (const Step& step : timeline.steps) returnedCalls += step.role == "call" && step.returnedBefore(context.crashPoint);
  const size_t lowest = returnedCalls == 0 ? 0 : history.afterCall[returnedCalls - 1];
  const size_t highest = context.running != nullptr ? history.afterCall[returnedCalls] : lowest;
  const PlayModel& expected = history.states[lowest];

  verdict.detail = std::string("db ") + describeFile(kDatabasePath) +
                   (fileExists(kJournalPath) ? ", journal " + describeFile(kJournalPath) : "");
  if (!fileExists(kDatabasePath) && returnedCalls == 0) {
    verdict.detail += "; absent while being created";
  } else {
    sqlite3* db = play_activity_db_open();
    const std::string integrity = db == nullptr ? "does not open" : integrityOf(db);
    PlayModel found;
    std::string problem;
    bool unreadable = true;
    if (integrity != "ok") {
      problem = "integrity_check: " + integrity;
    } else if (!hasTables(db, {"rom", "play_activity", "rom_id_index", "play_activity_rom_id_index"})) {
      problem = "schema missing";
    } else if (readModel(db, found, problem)) {
      unreadable = false;
      const std::string lost = lostReturnedWork(expected, found);
      verdict.undoneAfterReturn = !lost.empty();
      bool passedThrough = false;
      for (size_t i = 0; i <= highest; ++i) passedThrough = passedThrough || history.states[i] == found;
      if (!lost.empty()) {
        verdict.detail += "; " + lost;
      }
      if (!passedThrough) {
        problem = "holds a state the workload never passed through (" + std::to_string(found.games.size()) +
                  " games, " + std::to_string(found.sessions.size()) + " sessions)";
      } else {
        problem = statisticsDisagree(db, found);
      }
    }
    play_activity_db_close(db);
    addDatabaseProblem(verdict, problem, unreadable && returnedCalls > 0);
  }
  noteReadOnly(verdict, "the library's open and reads");
  addNextUseFailure(verdict, nextUseFails());
  noteReadOnly(verdict, "the next start and stop");
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "play", powercut::recordPlay, powercut::checkPlay);
}
