/*
 * Children are forked and exec'd with their output sent to /dev/null, then collected with waitpid;
 * each pid from spawnQuiet needs one reap or killAndReap, or the ended child stays a zombie.
 */
#include "children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "process.h"

namespace robustness {

pid_t spawnQuiet(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    testing_support::execProgram(program.c_str(), argv.data());  // an emulator in cross builds
    // Reached when the exec fails; _exit skips the exit handlers copied from the test process.
    _exit(127);
  }
  return pid;
}

Ending reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // An interrupted wait is retried; other errors give the default Ending, not killed and status
    // -1.
    if (errno != EINTR) return {};
  }
  Ending e;
  e.killed = WIFSIGNALED(status);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

Ending killAndReap(pid_t pid) {
  // An ended child keeps its pid until reaped, so the signal cannot hit another process.
  kill(pid, SIGKILL);
  return reap(pid);
}

std::chrono::microseconds medianRunTime(const std::string& program,
                                        const std::vector<std::string>& args, int runs) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    reap(spawnQuiet(program, args));
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // Four runs give index 2, the slower of the middle two; runs must be at least 1.
  return times[times.size() / 2];
}

}  // namespace robustness
