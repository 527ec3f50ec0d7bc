// The command line of the playactivity program: which command, and what its
// table of options and operands (command_table.h) read from its words, or
// why the line is wrong. Parsing only looks at argv; it prints nothing and
// touches no file.
#pragma once

#include <cstdio>
#include <string_view>

#include "command_table.h"

namespace playactivity_cli {

// The options and operands (Arguments) as the command's table read them.
struct Invocation : Arguments {
  enum class Kind {
    Run,         // run `command`
    Help,        // print the help of `command` (or of the program) on standard output
    Version,     // print the program's version
    UsageError,  // print the error and the usage on standard error
  };
  Kind kind = Kind::UsageError;
  bool hasCommand = false;  // false: the program's usage rather than one command's
  Command command = Command::Start;
  // The message of a wrong line: `error`, `errorDetail` (the word at fault,
  // or what is missing), `errorEnd`.
  const char* error = "";
  std::string_view errorDetail;
  const char* errorEnd = "";
};

Invocation parseCommandLine(int argc, const char* const* argv);

// The program's usage, or one command's help when the invocation names one.
void printUsage(std::FILE* out, const Invocation& invocation);

// A wrong command line: "playactivity: " and the error, then the usage.
void writeUsageError(std::FILE* out, const Invocation& invocation);
// The same on standard error; returns the usage status (2).
int reportUsageError(const Invocation& invocation);
// The same for a line that the table accepts but the command does not (a
// --from after --to): `error` and `detail` set on a copy of the invocation.
int reportUsageError(Invocation invocation, const char* error, std::string_view detail = {});

// A failure: "playactivity: " and the message (printf's format and
// arguments) on standard error; returns the failure status (1).
int reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The failure of a command that found no memory for what it keeps.
inline int reportOutOfMemory() { return reportFailure("out of memory"); }

}  // namespace playactivity_cli
