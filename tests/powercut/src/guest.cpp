/*
 * Runs child programs, makes file changes durable, parses options and digests bytes for the
 * emulated handheld's programs. runPlayactivity goes through runWithMergedOutput and reduces the
 * ending with shellStatus; makeFolders relies on syncFolder to make each new folder last. No
 * function here calls requireEmulatedHandheld itself, so a program must call it before it touches
 * the card.
 */
#include "guest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>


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

testing_support::ProcessResult runWithMergedOutput(const std::string& program,
                                                   const testing_support::EnvChanges& env,
                                                   const std::vector<std::string>& args,
                                                   unsigned timeoutSeconds) {
  return testing_support::runProgram(program, args, env, [timeoutSeconds] {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    alarm(timeoutSeconds);  // survives exec: a hung program is killed
  });
}

int shellStatus(const testing_support::Ending& ending) {
  // A negative exitStatus means a signal ended the program: a timeout's SIGALRM (14) gives 142.
  return ending.exitStatus >= 0 ? ending.exitStatus : 128 + ending.signal;
}

bool writeFileInPlace(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // A short write counts as failure. The fsync and close calls stand left of && so that they run
  // even after an earlier step failed.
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
  // Searching from 1 skips the leading slash: "/a/b" yields "/a", then, with no slash left, the
  // whole path.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    // mkdir fails for a folder that already exists, so only newly made ones are synced.
    if (mkdir(prefix.c_str(), 0777) == 0) {
      syncFolder(prefix);
      // The new name is an entry in the parent, which needs its own sync; for "/a" the parent
      // comes out empty and becomes "/".
      syncFolder(prefix.substr(0, prefix.rfind('/')).empty() ? "/" : prefix.substr(0, prefix.rfind('/')));
    }
    if (slash == std::string::npos) break;
  }
}

std::string Options::get(const std::string& name, const std::string& fallback) const {
  for (const auto& [key, value] : named) {
    // The first of repeated options wins.
    if (key == name) return value;
  }
  return fallback;
}

long Options::number(const std::string& name, long fallback) const {
  const std::string text = get(name);
  // An empty value, as in "--rounds=", counts as not given.
  return text.empty() ? fallback : strtol(text.c_str(), nullptr, 10);
}

Options parseOptions(int argc, char** argv, int first) {
  Options options;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      // Splits at the first '=', so a value may itself contain one.
      options.named.emplace_back(arg.substr(2, equals - 2), arg.substr(equals + 1));
    }
  }
  return options;
}

int runPlayactivity(const std::vector<std::string>& args, const char* label) {
  const testing_support::ProcessResult result = runWithMergedOutput("/usr/bin/playactivity", {}, args, 120);
  if (!result.out.empty()) printf("%s: %s", label, result.out.c_str());
  return shellStatus(result);
}

std::string digestOf(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  // Unsigned, since a sign-extended byte above 127 would flip the hash's upper bits.
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string digestOfFile(const std::string& path) {
  std::string bytes;
  // "absent" can't be mistaken for a digest, which has 16 digits.
  return testing_support::readFile(path, &bytes) ? digestOf(bytes) : "absent";
}

}  // namespace powercut
