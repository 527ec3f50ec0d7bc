// `playactivity run PATH -- COMMAND [ARG...]` runs COMMAND as a child, opens the game's session once COMMAND has
// started, checkpoints the played time every SECONDS and closes the session
// when the child ends (then, with --report FILE, replaces the play report's
// page). The session is measured on the session clock
// (playactivity/internal/session_clock.h): the checkpoint writes
// CLOCK_MONOTONIC's advance since the session's start, which stops while the
// handheld sleeps, so after a crash or a power cut the session counts what
// was played up to the last checkpoint and never more. Recording never keeps
// the game from running: a failure is a message on standard error.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "database.h"
#include "database_problem.h"
#include "exit_status.h"
#include "games.h"
#include "core_failures.h"
#include "sessions.h"
#include "play_activity.h"
#include "option_values.h"
#include "report_page.h"
#include "session_clock.h"
#include "sqlite_owners.h"
#include "write_all.h"

namespace playactivity_cli {

namespace {

struct Run {
  const char* path = nullptr;
  int checkpointSeconds = 60;
  bool verbose = false;
  const char* reportFile = nullptr;
  // The words after "--", null-terminated as execvp takes them.
  const char* const* command = nullptr;
  int commandWords = 0;
};

constexpr Option kOptions[] = {
    {"--checkpoint", 0, "SECONDS", "save the played time every SECONDS (60; 0: only at the end)",
     storeParsed<&Run::checkpointSeconds, parseSeconds>, "not a whole number of seconds: ", 0},
    {"--verbose", 0, nullptr, "say each checkpoint on standard error", storeFlag<&Run::verbose>, nullptr, 0},
    {"--report", 0, "FILE", "once the game has ended, write the play report as the file FILE, replacing it whole",
     storeText<&Run::reportFile>, nullptr, 0},
};
constexpr Operand kOperands[] = {kGameOperand<&Run::path>};
constexpr Rest kRest{"COMMAND [ARG...]", "the command", storeRest<&Run::command, &Run::commandWords>};

// How often the played time and the clocks are looked at between
// checkpoints: a sleep shows as a step of CLOCK_BOOTTIME over
// CLOCK_MONOTONIC, noticed within this time of the wake.
constexpr time_t kWatchSeconds = 1;
// Exit statuses of a child that could not run COMMAND, as shells give them.
constexpr int kCannotExecute = 126;
constexpr int kNotFound = 127;
constexpr int kSignalBase = 128;

// Signals sent to `run` by another process go on to the game.
constexpr int kForwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGWINCH};

// Opens the game's session as `start` does; false, after a line saying
// why, when it could not be recorded.
bool openGameSession(const char* path) {
  int romId = -1;
  const int rc = playactivity::startGame(path, kCommandFailures, romId);
  if (rc == SQLITE_OK) return true;
  if (romId == -1) reportWriteFailure(rc == SQLITE_NOTFOUND ? SQLITE_OK : rc, "cannot register %s", path);
  if (romId != -1) reportWriteFailure(rc, "cannot record the session of %s", path);
  return false;
}

// Closes the game's sessions as `stop` does; false, after a line saying
// why, when they could not be closed.
bool closeGameSessions(const char* path) {
  const int romId = playactivity::findGame(path, playactivity::Registration::FindOnly, kCommandFailures);
  if (romId == -1) return false;
  const int rc = playactivity::closeSessionsOfGame(romId, kCommandFailures);
  return rc == SQLITE_OK || reportWriteFailure(rc, "cannot close the sessions of %s", path) == kDone;
}

// The signals that `run` takes in turn (sigtimedwait) rather than by handlers:
// the child's end and those it passes on.
sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  for (const int signal : kForwardedSignals) sigaddset(&set, signal);
  return set;
}

// Starts COMMAND with the signal mask `run` had; its pid, or -1 with
// `error` the errno of the fork or of the exec that failed. The exec's
// failure comes back through a pipe that a successful exec closes, so a
// COMMAND that cannot be run is known before any session is recorded.
pid_t startGame(char* const* command, const sigset_t& originalMask, int& error) {
  int execError[2];
  if (pipe2(execError, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(execError[0]);
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    execvp(command[0], command);
    const int failure = errno;
    fw::writeAll(execError[1], {reinterpret_cast<const char*>(&failure), sizeof failure});
    _exit(kCannotExecute);
  }
  error = errno;
  close(execError[1]);
  int failure = 0;
  ssize_t count;
  while ((count = read(execError[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(execError[0]);
  if (pid < 0 || count != static_cast<ssize_t>(sizeof failure)) return pid;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  error = failure;
  return -1;
}

int exitStatusOf(int status) {
  if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

// Writes the checkpoints of one game's sessions (the core's) and says what
// became of them.
class Checkpoints {
 public:
  Checkpoints(const Run& values, bool recording) : verbose_(values.verbose), recording_(recording) {
    recording_ = recording_ && playactivity::relativeGamePath(relativePath_, values.path);
  }

  void write() {
    if (!recording_) return;
    const playactivity::Checkpoint checkpoint = playactivity::checkpointGame(relativePath_);
    switch (checkpoint.outcome) {
      case playactivity::Checkpoint::Outcome::NoClock:
        return;
      case playactivity::Checkpoint::Outcome::Unopenable:
      case playactivity::Checkpoint::Outcome::Failed:
        noteFailure(checkpoint.problem.text);
        return;
      case playactivity::Checkpoint::Outcome::Written:
        break;
    }
    failed_ = false;
    if (verbose_ && checkpoint.played >= 0) {
      std::fprintf(stderr, "playactivity: checkpoint: %lld s played\n", checkpoint.played);
    }
  }

 private:
  // One message per run of failures, not one per checkpoint.
  void noteFailure(const char* reason) {
    if (!failed_) reportFailure("checkpoint not written: %s", reason);
    failed_ = true;
  }

  bool verbose_;
  bool recording_;
  bool failed_ = false;
  char relativePath_[PLAY_ACTIVITY_REL_PATH_SIZE] = "";
};

// Passes a signal on to the game, unless the terminal sent it to the whole
// process group: the game then has it already.
void passOn(const siginfo_t& info, pid_t game) {
  if (info.si_signo == SIGCHLD || info.si_code == SI_KERNEL) return;
  kill(game, info.si_signo);
}

// The clocks as `run` began, before the session's start: a sleep from then
// on is noticed.
struct Beginning {
  long long monotonicNs = playactivity::clockNanoseconds(CLOCK_MONOTONIC);
  long long sleptNs = playactivity::sleptSinceBootNs();
};

// Waits for the game's end, checkpointing on the way; its wait status.
int watchGame(pid_t game, int checkpointSeconds, const Beginning& beginning, const sigset_t& watched,
              Checkpoints& checkpoints) {
  const long long interval = static_cast<long long>(checkpointSeconds) * playactivity::kNanosecondsPerSecond;
  long long nextCheckpoint = beginning.monotonicNs + interval;
  long long slept = beginning.sleptNs;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(game, &status, WNOHANG);
    if (ended == game) return status;
    if (ended < 0 && errno != EINTR) return -1;

    siginfo_t info{};
    if (interval > 0) {
      const timespec wait = {kWatchSeconds, 0};
      if (sigtimedwait(&watched, &info, &wait) > 0) passOn(info, game);
    } else if (sigwaitinfo(&watched, &info) > 0) {
      passOn(info, game);
    }
    if (interval == 0) continue;

    // A wake checkpoints at once: the time before the sleep is then on the
    // card before the next sleep, which may end with a flat battery.
    const long long now = playactivity::clockNanoseconds(CLOCK_MONOTONIC);
    const long long sleptNow = playactivity::sleptSinceBootNs();
    if (now >= nextCheckpoint || playactivity::sleptBetween(slept, sleptNow)) {
      checkpoints.write();
      nextCheckpoint = playactivity::clockNanoseconds(CLOCK_MONOTONIC) + interval;
      slept = sleptNow;
    }
  }
}

int run(const Run& values) {
  char* const* command = const_cast<char* const*>(values.command);
  const Beginning beginning;
  const sigset_t watched = watchedSignals();
  sigset_t originalMask;
  sigprocmask(SIG_BLOCK, &watched, &originalMask);
  int error = 0;
  const pid_t game = startGame(command, originalMask, error);
  if (game < 0) {
    // Nothing was played: no session is recorded.
    reportFailure("cannot run %s: %s", command[0], std::strerror(error));
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    return error == ENOENT ? kNotFound : kCannotExecute;
  }
  // A damaged database gets no session (the line says so); the game runs.
  const bool damaged = reportDamagedDatabase();
  const bool recording = !damaged && openGameSession(values.path);
  if (!recording && !damaged) {
    reportFailure("the session of %s is not recorded; the game runs all the same", values.path);
  }
  Checkpoints checkpoints(values, recording);
  const int status = watchGame(game, values.checkpointSeconds, beginning, watched, checkpoints);
  sigprocmask(SIG_SETMASK, &originalMask, nullptr);

  if (recording) {
    const bool closed = closeGameSessions(values.path);
    if (!closed) {
      reportFailure("the session of %s could not be closed", values.path);
    } else if (values.verbose) {
      std::fputs("playactivity: closed\n", stderr);
    }
  }
  // The page follows the session it shows; a failure is a line on standard
  // error, and the status stays the game's. A damaged database has been
  // reported already and makes no page.
  if (values.reportFile != nullptr && !damaged) writeReportFile(values.reportFile);
  return status < 0 ? kFailed : exitStatusOf(status);
}

}  // namespace

extern const Command kRunCommand = makeCommand<Run, run>(
    syntaxOf("run", "record a session of the game at PATH while COMMAND runs; its exit status is run's", kOptions,
             kOperands, nullptr, &kRest),
    kGoesOnAtDamage | kWritesHistory);

}  // namespace playactivity_cli
