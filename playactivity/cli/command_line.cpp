#include "command_line.h"

#include <cstdarg>
#include <cstring>

#include "exit_status.h"

namespace playactivity_cli {

namespace {

// More than the program has; the help lists no more.
constexpr size_t kMaxCommands = 32;

Invocation usageError(Invocation invocation, const char* error, std::string_view detail = {}) {
  invocation.kind = Invocation::Kind::UsageError;
  invocation.error = error;
  invocation.errorDetail = detail;
  invocation.errorEnd = "";
  return invocation;
}

Invocation readCommandWords(const CommandDefinition& definition, int count, const char* const* words,
                            Invocation invocation) {
  LineError error;
  switch (readCommandLine(definition.syntax, count, words, invocation, error)) {
    case LineReading::Help:
      invocation.kind = Invocation::Kind::Help;
      return invocation;
    case LineReading::Wrong:
      invocation = usageError(invocation, error.text, error.detail);
      invocation.errorEnd = error.end;
      return invocation;
    case LineReading::Read:
      break;
  }
  invocation.kind = Invocation::Kind::Run;
  return invocation;
}

void printProgramUsage(std::FILE* out) {
  std::fputs("usage: playactivity COMMAND [ARGUMENTS]\n"
             "       playactivity COMMAND --help | --help | --version\n"
             "\ncommands (COMMAND --help: its options):\n",
             out);
  Synopsis synopses[kMaxCommands];
  Definition definitions[kMaxCommands];
  size_t count = 0;
  for (const CommandDefinition& command : kCommandList) {
    if (count == kMaxCommands) break;
    synopses[count] = synopsisOf(command.syntax, false);
    definitions[count] = {synopses[count].text, command.syntax.summary};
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

}  // namespace

Invocation parseCommandLine(int argc, const char* const* argv) {
  Invocation invocation;
  if (argc < 2) return usageError(invocation, "missing the command");
  const std::string_view first = argv[1];
  if (asksForHelp(first) || first == "--version") {
    if (argc > 2) return usageError(invocation, "unexpected argument: ", argv[2]);
    invocation.kind = asksForHelp(first) ? Invocation::Kind::Help : Invocation::Kind::Version;
    return invocation;
  }
  const CommandDefinition* definition = findCommand(first);
  if (definition == nullptr) return usageError(invocation, "unknown command: ", first);
  invocation.hasCommand = true;
  invocation.command = definition->command;
  return readCommandWords(*definition, argc - 2, argv + 2, invocation);
}

void printUsage(std::FILE* out, const Invocation& invocation) {
  if (invocation.hasCommand) {
    writeHelp(out, definitionOf(invocation.command).syntax);
  } else {
    printProgramUsage(out);
  }
}

void writeUsageError(std::FILE* out, const Invocation& invocation) {
  std::fprintf(out, "playactivity: %s", invocation.error);
  // An empty detail has no data pointer at all, which fwrite must not get.
  if (!invocation.errorDetail.empty()) {
    std::fwrite(invocation.errorDetail.data(), 1, invocation.errorDetail.size(), out);
  }
  std::fprintf(out, "%s\n", invocation.errorEnd);
  printUsage(out, invocation);
}

int reportUsageError(const Invocation& invocation) {
  writeUsageError(stderr, invocation);
  return kUsageError;
}

int reportUsageError(Invocation invocation, const char* error, std::string_view detail) {
  return reportUsageError(usageError(invocation, error, detail));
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
