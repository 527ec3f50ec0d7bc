// Child processes: run a program or a function in a child and capture what
// it prints, or start one, then reap it (or kill and reap it). Every test
// starts and reaps its children through these. No GoogleTest here: programs
// that are not tests may use them too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How a child ended.
struct Ending {
  int exitStatus = -1;  // exit status, or -1 when the child did not exit normally
  int signal = 0;       // the signal that ended the child, or 0
};

struct ProcessResult : Ending {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Environment changes for the child: a value sets the variable, nullopt
// removes it; every other variable is inherited.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs `program` with `args` (and `env`) to its end, with standard input
// from /dev/null, and returns how it ended and what it printed. `inChild`,
// when given, runs in the child just before the program starts: to set
// resource limits, to put a time limit on it with alarm() (which outlives
// the exec), or to send standard error to the captured standard output
// (dup2(STDOUT_FILENO, STDERR_FILENO)). Throws std::runtime_error when no
// child can be made.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const EnvChanges& env = {}, const std::function<void()>& inChild = {});

// Replaces the calling process with `program` (argv[0] first, null-terminated),
// as execv does; in a cross build, a program that this machine cannot run
// itself goes through the emulator. Returns only when neither exec worked.
// For children forked by hand; runProgram uses it too.
void execProgram(const char* program, char* const argv[]);

// Runs `body` in a forked child whose standard output and error are captured;
// the child exits with status 0 when `body` returns. For calls that may end
// the process themselves.
ProcessResult runInChild(const std::function<void()>& body);

// Starts `program` with `args` (and `env`) in a child whose output is
// discarded; its pid. Reap it with reap or killAndReap.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const EnvChanges& env = {});

// Forks a child that runs `body` and exits with its result; its pid. The
// child shares the test's standard output. No SQLite connection may be open
// across the fork, as SQLite requires.
pid_t startChild(const std::function<int()>& body);

// Waits for the child to end.
Ending reap(pid_t pid);

// Waits at most `limit` for the child; nullopt when it still runs (it is
// then still the caller's to reap).
std::optional<Ending> reapWithin(pid_t pid, std::chrono::milliseconds limit);

// Sends SIGKILL (the child may have ended already) and reaps it.
Ending killAndReap(pid_t pid);

// The median wall time of `runs` runs of `program` to completion.
std::chrono::microseconds medianRunTime(const std::string& program,
                                        const std::vector<std::string>& args, int runs);

}  // namespace testing_support
