// The program's own words (its help, its version, which command), and the
// messages of a wrong line and of a failure. Reading only looks at argv; it
// prints nothing and touches no file.
#pragma once

#include <cstdio>
#include <string_view>

#include "command_table.h"

namespace playactivity_cli {

struct ProgramLine {
  enum class Kind {
    Command,     // run `command` on the words after its name
    Help,        // print the program's help on standard output
    Version,     // print the program's version
    UsageError,  // print `error` and the program's usage on standard error
  };
  Kind kind = Kind::UsageError;
  const Command* command = nullptr;
  LineError error;
};

ProgramLine readProgramLine(int argc, const char* const* argv);

// The program's usage: its own words, every command's synopsis and summary,
// the exit statuses.
void writeProgramUsage(std::FILE* out);

// A wrong line: "playactivity: " and the error, then the usage of `syntax`
// (null: the program's).
void writeUsageError(std::FILE* out, const LineError& error, const CommandSyntax* syntax);
// The same on standard error; returns the usage status (2).
int reportUsageError(const LineError& error, const CommandSyntax* syntax);
// The same for a line that the table accepts but the command does not (a
// --from after --to).
int reportUsageError(const Command& command, const char* error, std::string_view detail = {});

// A failure: "playactivity: " and the message (printf's format and
// arguments) on standard error; returns the failure status (1).
int reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The failure of a command that found no memory for what it keeps.
inline int reportOutOfMemory() { return reportFailure("out of memory"); }

}  // namespace playactivity_cli
