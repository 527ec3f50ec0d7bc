// The command line of the playactivity program: which command, its game path
// and its options, or why the line is wrong. Parsing only looks at argv; it
// prints nothing and touches no file.
#pragma once

#include <cstdio>
#include <string_view>

namespace playactivity_cli {

enum class Command { Start, Stop, StopAll, Resume, Time, Total, List, History, Run, Merge, Move, Import };

enum class Format { Text, Json, Csv };

struct Invocation {
  enum class Kind {
    Run,         // run `command`
    Help,        // print the usage of `command` (or of the program) on standard output
    Version,     // print the program's version
    UsageError,  // print `error` and the usage on standard error
  };
  Kind kind = Kind::UsageError;
  bool hasCommand = false;  // false: the program's usage rather than one command's
  Command command = Command::Start;
  const char* path = nullptr;  // the game path, when the command takes one
  Format format = Format::Text;
  bool human = false;  // durations as text instead of seconds
  // A command that reads its own arguments (kind Run) gets the words after
  // its name here, unread.
  int argumentCount = 0;
  const char* const* arguments = nullptr;
  const char* error = "";
  std::string_view errorDetail;  // the offending argument, printed after `error`
};

Invocation parseCommandLine(int argc, const char* const* argv);

// The program's usage, or one command's when the invocation names one.
void printUsage(std::FILE* out, const Invocation& invocation);

// A wrong command line: `error` and `detail`, then the usage, on standard
// error; the usage status. A command that reads its own arguments calls it
// with `error` and `errorDetail` set.
int reportUsageError(const Invocation& invocation);

}  // namespace playactivity_cli
