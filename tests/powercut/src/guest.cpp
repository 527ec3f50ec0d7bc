#include "guest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace powercut {

namespace {

constexpr char kGuestMarker[] = "/etc/powercut-guest";

}  // namespace

void requireEmulatedHandheld() {
  if (access(kGuestMarker, F_OK) != 0) {
    fprintf(stderr, "this program runs only inside the emulated handheld (%s is missing)\n",
            kGuestMarker);
    exit(2);
  }
}

ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, unsigned timeoutSeconds) {
  ProgramResult result;
  int pipeFds[2];
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    for (const std::string& assignment : extraEnv) putenv(strdup(assignment.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    alarm(timeoutSeconds);  // survives exec: a hung program is killed
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool readFile(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool writeFileInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

void syncFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

void makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0777) == 0) {
      syncFolder(prefix);
      syncFolder(prefix.substr(0, prefix.rfind('/')).empty() ? "/" : prefix.substr(0, prefix.rfind('/')));
    }
    if (slash == std::string::npos) break;
  }
}

std::string Options::get(const std::string& name, const std::string& fallback) const {
  for (const auto& [key, value] : named) {
    if (key == name) return value;
  }
  return fallback;
}

long Options::number(const std::string& name, long fallback) const {
  const std::string text = get(name);
  return text.empty() ? fallback : strtol(text.c_str(), nullptr, 10);
}

Options parseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      options.named.emplace_back(arg.substr(2, equals - 2), arg.substr(equals + 1));
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

}  // namespace powercut
