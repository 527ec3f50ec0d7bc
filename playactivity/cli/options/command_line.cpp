/*
 * Sorts the program's first argument into help, version, a command or a usage error, and prints
 * usage and failure messages. readProgramLine only classifies and prints nothing; main acts on the
 * result and hands the arguments after the command's name to the command. Wrong command lines end
 * in kUsageError, failures while running in kFailed.
 */
#include "command_line.h"

#include <cstdarg>
#include <cstring>

#include "exit_status.h"

namespace playactivity_cli {

namespace {

// More than the program has; the help lists no more.
constexpr size_t kMaxCommands = 32;

ProgramLine usageError(const char* text, std::string_view detail = {}) {
  ProgramLine line;
  line.kind = ProgramLine::Kind::UsageError;
  line.error.text = text;
  line.error.detail = detail;
  return line;
}

}  // namespace

ProgramLine readProgramLine(int argc, const char* const* argv) {
  if (argc < 2) return usageError("missing the command");
  const std::string_view first = argv[1];
  if (asksForHelp(first) || first == "--version") {
    // Help and version stand alone: `--version x` is refused with "unexpected argument: x".
    if (argc > 2) return usageError("unexpected argument: ", argv[2]);
    ProgramLine line;
    line.kind = asksForHelp(first) ? ProgramLine::Kind::Help : ProgramLine::Kind::Version;
    return line;
  }
  ProgramLine line;
  line.command = findCommand(first);
  // The detail is a view into argv, which lives as long as the process, so nothing is copied.
  if (line.command == nullptr) return usageError("unknown command: ", first);
  line.kind = ProgramLine::Kind::Command;
  return line;
}

void writeProgramUsage(std::FILE* out) {
  std::fputs("usage: playactivity COMMAND [ARGUMENTS]\n"
             "       playactivity COMMAND --help | --help | --version\n"
             "\ncommands (COMMAND --help: its options):\n",
             out);
  // Each definition refers to the text of its synopsis, so both arrays must stay alive until
  // writeDefinitions has run.
  Synopsis synopses[kMaxCommands];
  Definition definitions[kMaxCommands];
  size_t count = 0;
  for (const Command* command : kCommandList) {
    // Commands past the arrays' size are left out of the help rather than written beyond the end.
    if (count == kMaxCommands) break;
    synopses[count] = synopsisOf(command->syntax, false);
    definitions[count] = {synopses[count].text, command->syntax.summary};
    ++count;
  }
  writeDefinitions(out, definitions, count);
  const Definition statuses[] = {
      {"0", "done"},
      {"1", "failed (game not found, nothing to resume, database error)"},
      {"2", "wrong command line"},
  };
  std::fputs("\nexit status:\n", out);
  writeDefinitions(out, statuses, sizeof statuses / sizeof statuses[0]);
}

void writeUsageError(std::FILE* out, const LineError& error, const CommandSyntax* syntax) {
  std::fprintf(out, "playactivity: %s", error.text);
  // An empty detail has no data pointer at all, which fwrite must not get.
  if (!error.detail.empty()) std::fwrite(error.detail.data(), 1, error.detail.size(), out);
  std::fprintf(out, "%s\n", error.end);
  // With a known command its own help follows the error; a null syntax, as main passes, brings the
  // whole program's usage.
  if (syntax != nullptr) {
    writeHelp(out, *syntax);
  } else {
    writeProgramUsage(out);
  }
}

int reportUsageError(const LineError& error, const CommandSyntax* syntax) {
  writeUsageError(stderr, error, syntax);
  return kUsageError;
}

// The detail is printed before this returns, so a view of the caller's text is enough.
int reportUsageError(const Command& command, const char* error, std::string_view detail) {
  LineError line;
  line.text = error;
  line.detail = detail;
  return reportUsageError(line, &command.syntax);
}

int reportFailure(const char* format, ...) {
  std::fputs("playactivity: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  return kFailed;
}

}  // namespace playactivity_cli
