// Small tools of the emulated handheld's programs: running a program as the
// harness runs it, durable writes, and the guard that keeps these programs
// off any machine but the emulated one (they write to raw block devices and
// to the card's real mount point). Processes and whole-file reads are the
// tests' own (tests/support: process.h, files.h).
#pragma once

#include <string>
#include <vector>

#include "files.h"
#include "process.h"

namespace powercut {

// Ends the process unless it runs inside the emulated handheld, whose
// initramfs carries this file.
void requireEmulatedHandheld();

// Runs `program` with `env`, its standard error captured with its standard
// output (in `out`), killed by SIGALRM after `timeoutSeconds` so that a hung
// program cannot stall a whole run.
testing_support::ProcessResult runWithMergedOutput(const std::string& program,
                                                   const testing_support::EnvChanges& env = {},
                                                   const std::vector<std::string>& args = {},
                                                   unsigned timeoutSeconds = 120);
// A workload's exit status for how a program ended: its own, or 128 + the
// signal that ended it, as a shell gives it.
int shellStatus(const testing_support::Ending& ending);
// Runs the playactivity command of the emulated handheld with `args`, its
// output printed after `label`; its shell status.
int runPlayactivity(const std::vector<std::string>& args, const char* label = "playactivity");
// A short digest of bytes (FNV-1a, 16 hex digits), for marks that say what
// a file or a database held.
std::string digestOf(const std::string& bytes);
// The digest of a file's bytes, or "absent".
std::string digestOfFile(const std::string& path);
// Writes in place (truncating) and syncs the file.
bool writeFileInPlace(const std::string& path, const std::string& bytes);
// Syncs a folder's entries.
void syncFolder(const std::string& path);
// Creates each missing folder of `path` and syncs its parent.
void makeFolders(const std::string& path);

// Parses "--name=value" options into name and value pairs, in order; other
// words are ignored.
struct Options {
  std::string get(const std::string& name, const std::string& fallback = "") const;
  long number(const std::string& name, long fallback) const;
  std::vector<std::pair<std::string, std::string>> named;
};
Options parseOptions(int argc, char** argv, int first);

}  // namespace powercut
