// Small tools of the emulated handheld's programs: running a program with
// its output captured, whole-file reads and durable writes, and the guard
// that keeps these programs off any machine but the emulated one (they write
// to raw block devices and to the card's real mount point).
#pragma once

#include <string>
#include <vector>

namespace powercut {

// Ends the process unless it runs inside the emulated handheld, whose
// initramfs carries this file.
void requireEmulatedHandheld();

struct ProgramResult {
  int status = -1;  // exit status; 128 + signal when killed; -1 when not run
  std::string output;
};

// Runs `argv` with `extraEnv` ("NAME=value") added, standard output and
// standard error captured together, killed after `timeoutSeconds`.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {},
                         unsigned timeoutSeconds = 120);

// The file's bytes; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string& out);
// Writes in place (truncating) and syncs the file.
bool writeFileInPlace(const std::string& path, const std::string& bytes);
// Syncs a folder's entries.
void syncFolder(const std::string& path);
// Creates each missing folder of `path` and syncs its parent.
void makeFolders(const std::string& path);

// Parses "--name=value" options into name and value pairs, in order, the
// rest into `positional`.
struct Options {
  std::vector<std::string> positional;
  std::string get(const std::string& name, const std::string& fallback = "") const;
  long number(const std::string& name, long fallback) const;
  std::vector<std::pair<std::string, std::string>> named;
};
Options parseOptions(int argc, char** argv, int first);

}  // namespace powercut
