// Runs a program as a child process and captures what it prints.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int exitStatus = -1;  // exit status, or -1 when the child did not exit normally
  int signal = 0;       // the signal that ended the child, or 0
};

// Environment changes for the child: a value sets the variable, nullopt
// removes it; every other variable is inherited.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// `inChild`, when given, runs in the child just before the program starts
// (to set resource limits, say).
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

}  // namespace testing_support
