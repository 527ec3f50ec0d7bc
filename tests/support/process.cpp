/*
 * Forks children for the tests and turns their wait status into an Ending. The starting calls
 * share one fork helper; redirection and environment changes run in the child, so the test process
 * keeps its own. The capturing calls drain two pipes to their end before they reap, while
 * startProgram and startChild hand back a pid that the caller must reap once.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

// In each pair, [0] is the parent's read end and [1] the child's write end.
struct Pipes {
  int out[2];
  int err[2];
};

Pipes makePipes() {
  Pipes p;
  // Close-on-exec keeps these ends out of executed programs; a stray copy of a write end would
  // hold off the end of file that collect waits for.
  if (pipe2(p.out, O_CLOEXEC) != 0 || pipe2(p.err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return p;
}

void redirectInChild(const Pipes& p) {
  // dup2 copies do not inherit close-on-exec, so the new stdout and stderr survive the exec.
  dup2(p.out[1], STDOUT_FILENO);
  dup2(p.err[1], STDERR_FILENO);
}

Ending endingOf(int status) {
  // Exit status 3 gives {3, 0}; death by SIGKILL gives {-1, 9}.
  Ending e;
  if (WIFEXITED(status)) e.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

// Forks; in the child, runs `inChild` and then ends with its result.
// Buffered output is flushed first, so that nothing is printed twice.
pid_t forkRunning(const std::function<int()>& inChild) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int status = inChild();
    fflush(nullptr);
    // _exit skips the exit handlers and static destructors copied from the parent, hence the flush
    // by hand just before.
    _exit(status);
  }
  return pid;
}

void setEnvironment(const EnvChanges& env) {
  for (const auto& [name, value] : env) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void redirectTo(const char* path, int fd, int flags) {
  const int opened = open(path, flags);
  if (opened >= 0) dup2(opened, fd);
}

// argv for execProgram, pointing into `program` and `args`.
std::vector<char*> argumentsOf(const std::string& program, const std::vector<std::string>& args) {
  // The result holds borrowed pointers, so both inputs must stay alive and unchanged until the
  // exec. Callers build it before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads both pipes to their end, then reaps the child.
ProcessResult collect(pid_t pid, Pipes& p) {
  // While the parent holds a write end open, read never returns 0 and the loop below cannot
  // finish.
  close(p.out[1]);
  close(p.err[1]);
  ProcessResult result;
  pollfd fds[2] = {{p.out[0], POLLIN, 0}, {p.err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  // Both pipes are served together: a child blocked on a full stderr pipe would never close
  // stdout.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN, because a closed pipe may report only POLLHUP; the
      // read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  static_cast<Ending&>(result) = reap(pid);
  return result;
}

}  // namespace

// Cross builds run their programs through a user-mode emulator, given by the
// build as TEST_PROGRAM_EMULATOR (its command words as string literals). Only
// a program that the kernel cannot execute itself (ENOEXEC: no binfmt_misc
// handler for it) goes through the emulator; host programs still run directly.
void execProgram(const char* program, char* const argv[]) {
  execv(program, argv);
#ifdef TEST_PROGRAM_EMULATOR
  // Other failures, such as a missing file, return with errno as execv set it.
  if (errno != ENOEXEC) return;
  static const char* const emulator[] = {TEST_PROGRAM_EMULATOR};
  constexpr size_t kEmulatorWords = sizeof emulator / sizeof emulator[0];
  // On the stack: the caller may be a forked child that should not allocate.
  char* emulated[kEmulatorWords + 64];
  size_t n = 0;
  for (const char* word : emulator) emulated[n++] = const_cast<char*>(word);
  emulated[n++] = const_cast<char*>(program);
  // The caller's argv[0] is dropped, as the program path already stands in its place.
  for (size_t i = argv[0] != nullptr ? 1 : 0; argv[i] != nullptr; ++i) {
    // Keeps one slot for the final null. Of the 64 extra slots, the program takes one and the null
    // one, which leaves 62 for arguments.
    if (n + 1 == sizeof emulated / sizeof emulated[0]) {
      errno = E2BIG;
      return;
    }
    emulated[n++] = argv[i];
  }
  emulated[n] = nullptr;
  execv(emulated[0], emulated);
#endif
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const EnvChanges& env, const std::function<void()>& inChild) {
  Pipes p = makePipes();
  std::vector<char*> argv = argumentsOf(program, args);
  const pid_t pid = forkRunning([&] {
    redirectInChild(p);
    redirectTo("/dev/null", STDIN_FILENO, O_RDONLY);
    setEnvironment(env);
    // Runs after the redirection and environment changes, so it sees the captured output and the
    // new variables.
    if (inChild) inChild();
    execProgram(program.c_str(), argv.data());
    // Reached only when the exec failed; the caller then sees exit status 127, as from a shell,
    // and no exception.
    return 127;
  });
  return collect(pid, p);
}

ProcessResult runInChild(const std::function<void()>& body) {
  Pipes p = makePipes();
  // Unlike runProgram, this leaves standard input as inherited.
  const pid_t pid = forkRunning([&] {
    redirectInChild(p);
    body();
    return 0;
  });
  return collect(pid, p);
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const EnvChanges& env) {
  std::vector<char*> argv = argumentsOf(program, args);
  return forkRunning([&] {
    redirectTo("/dev/null", STDOUT_FILENO, O_WRONLY);
    redirectTo("/dev/null", STDERR_FILENO, O_WRONLY);
    setEnvironment(env);
    execProgram(program.c_str(), argv.data());  // an emulator in cross builds
    return 127;
  });
}

pid_t startChild(const std::function<int()>& body) { return forkRunning(body); }

Ending reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // With no such child to wait for, the result is the default Ending, {-1, 0}.
    if (errno != EINTR) return {};
  }
  return endingOf(status);
}

std::optional<Ending> reapWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return endingOf(status);
    if (done < 0 && errno != EINTR) return Ending{};
    // Checked after waitpid, so a limit of zero still polls once and a child that has already
    // ended is reported.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(2000);
  }
}

Ending killAndReap(pid_t pid) {
  // An ended child keeps its pid until reaped, so the signal cannot reach another process,
  // provided the caller has not reaped it before.
  kill(pid, SIGKILL);
  return reap(pid);
}

std::chrono::microseconds medianRunTime(const std::string& program,
                                        const std::vector<std::string>& args, int runs) {
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // The time covers fork, exec and reaping, not just the program's own work.
    reap(startProgram(program, args));
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // The upper middle for even counts: 4 runs pick the third smallest. Needs at least one run.
  return times[times.size() / 2];
}

}  // namespace testing_support
