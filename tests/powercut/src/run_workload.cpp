// Launch-script workload: `playactivity run` records a game round after round,
// each game a child that plays for a few seconds while run checkpoints the
// played time every second, then closes the session when the child ends.
// While run works, the recorder marks on the card what run reported (each
// checkpoint that had returned, with its played seconds) and, every few
// tenths of a second, how long run had been going: so for any crash point
// the checker knows the played time at the last checkpoint that returned
// before it and a bound of the played time at the cut.
//
// Judged at each crash point, after the next boot (the checker's boot has
// a boot id of its own, as a handheld's next start does):
//   durable:     every game and session of a returned run is there, closed;
//                no session counts less than the last checkpoint that had
//                returned before the cut;
//   recoverable: the file opens through the library and is sound with its
//                schema; the game's next run (and a stop-all) closes a session
//                that the cut left open, marked interrupted, and no session
//                counts more than the time its run had been going at the cut;
//                the next run of the game works and is recorded;
//   writable:    neither that open nor the next use makes the driver set the
//                card read-only.
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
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
constexpr char kCommand[] = "/usr/bin/playactivity";
constexpr int kTickMilliseconds = 300;

std::string gameOf(int round) { return "Game Boy (GB)/Run " + std::to_string(round) + ".gb"; }
std::string absoluteGamePath(const std::string& relative) { return std::string(GAMES_ROOT) + "/" + relative; }

long long monotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The first whole number in a line of run's, or -1.
long firstNumberIn(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && !std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size()) return -1;
  return std::stol(line.substr(i, 18));
}

// Starts `playactivity run` with its standard error on a pipe; the pipe's
// reading end in `errFd`.
pid_t startRun(const std::vector<std::string>& args, int& errFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(kCommand)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(kCommand, argv.data());
    _exit(127);
  }
  close(fds[1]);
  errFd = fds[0];
  return pid;
}

// Runs one game under `playactivity run`, marking each checkpoint it reports
// and the time it has been going; run's exit status.
int recordOneRun(StepRecorder& recorder, const std::string& game, int seconds) {
  int errFd = -1;
  const long long started = monotonicMilliseconds();
  const pid_t pid = startRun({"run", "--verbose", "--checkpoint", "1", absoluteGamePath(game), "--",
                              "sleep", std::to_string(seconds)},
                             errFd);
  if (pid < 0) return 127;
  std::string pending;
  for (;;) {
    pollfd wait{errFd, POLLIN, 0};
    const int ready = poll(&wait, 1, kTickMilliseconds);
    const std::string elapsed = std::to_string(monotonicMilliseconds() - started);
    if (ready <= 0) {
      recorder.end(recorder.begin("tick", "elapsed", game, {{"elapsed_ms", elapsed}}), 0);
      continue;
    }
    char buffer[512];
    const ssize_t got = read(errFd, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      printf("run: %s\n", line.c_str());
      const long played = firstNumberIn(line);
      if (line.find("checkpoint") != std::string::npos && played >= 0) {
        recorder.end(recorder.begin("tick", "checkpoint", game,
                                    {{"played", std::to_string(played)}, {"elapsed_ms", elapsed}}),
                     0);
      }
    }
  }
  close(errFd);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int recordRuns(StepRecorder& recorder, const Options& options) {
  const int setup = recorder.begin("prep", "folders", SHARED_USERDATA_DIR);
  makeFolders(SHARED_USERDATA_DIR);
  recorder.end(setup, 0);
  const int rounds = static_cast<int>(options.number("rounds", 4));
  const int seconds = static_cast<int>(options.number("seconds", 3));
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    const long long started = monotonicMilliseconds();
    const int step = recorder.begin("call", "run", gameOf(round));
    const int status = recordOneRun(recorder, gameOf(round), seconds);
    recorder.end(step, status, {{"elapsed_ms", std::to_string(monotonicMilliseconds() - started)}});
    failures += status != 0;
  }
  return failures == 0 ? 0 : 1;
}

// --- What a crash point allows ---

// One run as the marks show it at a crash point.
struct RunBounds {
  std::string game;
  bool begun = false;
  bool returned = false;
  long lowest = 0;    // played seconds at the last checkpoint that had returned
  long highest = -1;  // whole seconds run had been going at most, at the cut
  long atEnd = -1;    // whole seconds run had been going when it returned
  int marksAfterCut = 0;
};

long ceilSeconds(const std::string& milliseconds) { return (std::stol(milliseconds) + 999) / 1000; }

std::vector<RunBounds> boundsAt(const Timeline& timeline, size_t crashPoint) {
  std::vector<RunBounds> runs;
  for (const Step& step : timeline.steps) {
    if (step.role == "call" && step.op == "run") {
      RunBounds run;
      run.game = step.arg;
      run.begun = step.beginEntry < crashPoint;
      run.returned = step.returnedBefore(crashPoint);
      if (step.fields.count("elapsed_ms") != 0) run.atEnd = ceilSeconds(step.fields.at("elapsed_ms"));
      if (run.returned) run.highest = run.atEnd;
      runs.push_back(run);
      continue;
    }
    if (step.role != "tick" || runs.empty() || !runs.back().begun) continue;
    RunBounds& run = runs.back();
    if (step.returnedBefore(crashPoint)) {
      if (step.op == "checkpoint") run.lowest = std::max(run.lowest, std::stol(step.fields.at("played")));
    } else if (step.beginEntry >= crashPoint && ++run.marksAfterCut == 2) {
      // A mark's time is taken just before it is written, so the first mark
      // after the cut may have taken its time before the cut; the second
      // took it after the first was written.
      run.highest = ceilSeconds(step.fields.at("elapsed_ms"));
    }
  }
  // A run cut after its last mark: bounded by its end.
  for (RunBounds& run : runs) {
    if (run.begun && run.highest < 0) run.highest = run.atEnd;
  }
  return runs;
}

struct FoundSession {
  std::string game;
  bool open = false;
  long playTime = 0;
  bool interrupted = false;
};

bool readSessions(sqlite3* db, std::vector<FoundSession>& sessions, std::string& problem) {
  std::vector<Row> rows;
  const bool clockTable = hasTables(db, {"play_activity_clock"});
  const std::string sql =
      std::string("SELECT rom.file_path, play_activity.play_time, ") +
      (clockTable ? "EXISTS (SELECT 1 FROM play_activity_clock AS c WHERE c.session = play_activity.rowid "
                    "AND c.rom_id = play_activity.rom_id AND c.created_at = play_activity.created_at "
                    "AND c.interrupted = 1)"
                  : "0") +
      " FROM play_activity LEFT JOIN rom ON rom.id = play_activity.rom_id ORDER BY play_activity.rowid;";
  if (!queryRows(db, sql, rows)) {
    problem = std::string("cannot read the sessions: ") + sqlite3_errmsg(db);
    return false;
  }
  sessions.clear();
  for (const Row& row : rows) {
    FoundSession session;
    session.game = row[0];
    session.open = row[1] == "NULL";
    session.playTime = session.open ? 0 : std::stol(row[1]);
    session.interrupted = row[2] == "1";
    sessions.push_back(session);
  }
  return true;
}

bool readGames(sqlite3* db, std::vector<std::string>& games) {
  std::vector<Row> rows;
  if (!queryRows(db, "SELECT file_path FROM rom ORDER BY id;", rows)) return false;
  games.clear();
  for (const Row& row : rows) games.push_back(row[0]);
  return true;
}

// Sessions of rounds that the marks allow, compared with what the database
// holds after the next use. `openAtCut`: which sessions the cut left open.
void judgeSessions(Verdict& verdict, const std::vector<RunBounds>& runs,
                   const std::vector<FoundSession>& sessions, const std::vector<bool>& openAtCut) {
  size_t begun = 0;
  for (const RunBounds& run : runs) begun += run.begun;
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunBounds& run = runs[i];
    const std::string name = "session " + std::to_string(i + 1);
    if (i >= sessions.size()) {
      if (run.returned) {
        verdict.undoneAfterReturn = true;
        verdict.detail += "; " + name + " of a returned run is lost";
      }
      continue;
    }
    const FoundSession& found = sessions[i];
    if (!run.begun || found.game != run.game) {
      verdict.lostForGood = true;
      verdict.detail += "; " + name + " belongs to " + found.game + ", not to the round's game";
      continue;
    }
    if (run.returned && openAtCut[i]) {
      verdict.undoneAfterReturn = true;
      verdict.detail += "; " + name + " is open although its run returned";
    }
    if (found.open) {
      verdict.lostForGood = true;
      verdict.detail += "; " + name + " is still open after the next use";
      continue;
    }
    if (found.playTime < run.lowest) {
      verdict.undoneAfterReturn = true;
      verdict.detail += "; " + name + " counts " + std::to_string(found.playTime) +
                        " s, less than its last returned checkpoint (" + std::to_string(run.lowest) + " s)";
    }
    if (found.playTime > run.highest) {
      verdict.lostForGood = true;
      verdict.detail += "; " + name + " counts " + std::to_string(found.playTime) + " s, more than the " +
                        std::to_string(run.highest) + " s its run had been going";
    }
    if (openAtCut[i] && !found.interrupted) {
      verdict.lostForGood = true;
      verdict.detail += "; " + name + " was left open by the cut but is not marked interrupted";
    }
    verdict.detail += "; " + name + " " + std::to_string(found.playTime) + " s in [" +
                      std::to_string(run.lowest) + ", " + std::to_string(run.highest) + "]" +
                      (found.interrupted ? " interrupted" : "");
  }
  if (sessions.size() > begun) {
    verdict.lostForGood = true;
    verdict.detail += "; " + std::to_string(sessions.size()) + " sessions for " + std::to_string(begun) +
                      " runs begun";
  }
}

Verdict checkRuns(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  const std::vector<RunBounds> runs = boundsAt(timeline, context.crashPoint);
  size_t returned = 0;
  const RunBounds* cutRun = nullptr;
  for (const RunBounds& run : runs) {
    returned += run.returned;
    if (run.begun && !run.returned) cutRun = &run;
  }
  verdict.detail = std::string("db ") + describeFile(kDatabasePath) +
                   (fileExists(kJournalPath) ? ", journal " + describeFile(kJournalPath) : "");
  if (!fileExists(kDatabasePath) && returned == 0) {
    verdict.detail += "; absent while being created";
    return verdict;
  }

  // What the cut left, as the library's next open finds it.
  std::vector<bool> openAtCut;
  {
    sqlite3* db = play_activity_db_open();
    const std::string integrity = db == nullptr ? "does not open" : integrityOf(db);
    std::vector<FoundSession> sessions;
    std::string problem;
    if (integrity != "ok") {
      problem = "integrity_check: " + integrity;
    } else if (!hasTables(db, {"rom", "play_activity", "rom_id_index", "play_activity_rom_id_index"})) {
      problem = "schema missing";
    } else if (readSessions(db, sessions, problem)) {
      for (const FoundSession& session : sessions) openAtCut.push_back(session.open);
    }
    play_activity_db_close(db);
    addDatabaseProblem(verdict, problem, !problem.empty() && returned > 0);
    noteReadOnly(verdict, "the library's open and reads");
    if (!problem.empty()) return verdict;
  }

  // The next boot: the cut game's next run, then the firmware's stop-all.
  const std::string nextGame = cutRun != nullptr ? cutRun->game : gameOf(static_cast<int>(runs.size()));
  if (runPlayactivity({"run", "--checkpoint", "0", absoluteGamePath(nextGame), "--", "true"}, "next use") != 0) {
    addNextUseFailure(verdict, "the next run of " + nextGame + " fails");
  }
  noteReadOnly(verdict, "the next run");
  if (runPlayactivity({"stop-all"}, "next use") != 0) addNextUseFailure(verdict, "the next stop-all fails");
  noteReadOnly(verdict, "the next stop-all");

  sqlite3* db = play_activity_db_open();
  std::vector<FoundSession> sessions;
  std::vector<std::string> games;
  std::string problem;
  if (readSessions(db, sessions, problem) && readGames(db, games)) {
    for (size_t i = 0; i < runs.size() && i < games.size(); ++i) {
      if (runs[i].returned && games[i] != runs[i].game) {
        verdict.undoneAfterReturn = true;
        verdict.detail += "; the registration of " + runs[i].game + " is lost";
      }
    }
    // The next run's own session is the last; it must be there and closed.
    if (sessions.empty() || sessions.back().game != nextGame || sessions.back().open) {
      addNextUseFailure(verdict, "the next run is not recorded");
    } else {
      sessions.pop_back();
    }
    openAtCut.resize(sessions.size(), false);
    judgeSessions(verdict, runs, sessions, openAtCut);
  } else {
    addNextUseFailure(verdict, problem.empty() ? "cannot read the games" : problem);
  }
  play_activity_db_close(db);
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "run", powercut::recordRuns, powercut::checkRuns);
}
