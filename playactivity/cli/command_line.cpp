#include "command_line.h"

#include <cstring>

#include "exit_status.h"

namespace playactivity_cli {

namespace {

// kOwnArguments: the command reads the words after its name itself (options
// with values, a command line of its own); only --help before "--" is taken
// here.
enum Options : unsigned { kNoOptions = 0, kHumanOption = 1, kFormatOptions = 2, kOwnArguments = 4 };

struct CommandDefinition {
  const char* name;
  Command command;
  int minPaths;
  int maxPaths;
  unsigned options;
  const char* synopsis;
  const char* summary;
};

constexpr CommandDefinition kCommands[] = {
    {"start", Command::Start, 1, 1, kNoOptions, "start PATH",
     "open a play session of the game at PATH (registering a new game)"},
    {"stop", Command::Stop, 1, 1, kNoOptions, "stop PATH", "close every open session of the game at PATH"},
    {"stop-all", Command::StopAll, 0, 0, kNoOptions, "stop-all",
     "close every open session of every game"},
    {"resume", Command::Resume, 0, 0, kNoOptions, "resume",
     "open a session of the game named in the launch-command file"},
    {"time", Command::Time, 1, 1, kHumanOption, "time PATH [--human]",
     "play time of the game at PATH in seconds (--human: as 1h 2m)"},
    {"total", Command::Total, 0, 0, kHumanOption, "total [--human]",
     "total play time of the games played more than a minute"},
    {"list", Command::List, 0, 0, kFormatOptions, "list [--json | --csv]",
     "played games ranked by play time: the report, or every field as JSON or CSV"},
    {"history", Command::History, 0, 1, kFormatOptions, "history [PATH] [--json | --csv]",
     "every session (of all games, or of the game at PATH), oldest first"},
    {"run", Command::Run, 1, 1, kOwnArguments,
     "run [--checkpoint SECONDS] [--verbose] PATH -- COMMAND [ARG...]",
     "record a session of the game at PATH while COMMAND runs (its exit status is run's);"
     " checkpoint every SECONDS (60, 0: never)"},
    {"merge", Command::Merge, 0, 0, kOwnArguments, "merge [--dry-run] [--json] OTHER_DATABASE",
     "add another card's play history (its game_logs.sqlite) to this card's"},
    {"move", Command::Move, 0, 0, kOwnArguments, "move [--dry-run] [--json] [--force] OLD_PATH NEW_PATH",
     "give the history of the game at OLD_PATH to the game file at NEW_PATH (--force: to any path)"},
    {"import", Command::Import, 0, 0, kOwnArguments,
     "import retroarch [--dry-run] [--json] [--system FOLDER] DIR",
     "add a session per RetroArch runtime log (*.lrtl) under DIR"},
    {"stats", Command::Stats, 0, 1, kOwnArguments,
     "stats [--by PERIOD] [--from DATE] [--to DATE] [PATH] [--json | --csv]",
     "play time per local PERIOD: day (the default), week, month or year; DATE is YYYY-MM-DD, both ends "
     "included"},
    {"report", Command::Report, 0, 0, kOwnArguments, "report [-o FILE] [--year YYYY]",
     "a page of play over time (HTML, no scripts) on standard output, or as the file FILE"},
};

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

const CommandDefinition* findCommand(std::string_view name) {
  for (const CommandDefinition& definition : kCommands) {
    if (name == definition.name) return &definition;
  }
  return nullptr;
}

const CommandDefinition& specOf(Command command) {
  for (const CommandDefinition& definition : kCommands) {
    if (definition.command == command) return definition;
  }
  return kCommands[0];
}

Invocation usageError(Invocation invocation, const char* error, std::string_view detail = {}) {
  invocation.kind = Invocation::Kind::UsageError;
  invocation.error = error;
  invocation.errorDetail = detail;
  return invocation;
}

// An argument that asks for an option rather than naming a game ("-" alone
// is a name).
bool looksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Applies one option to the invocation; false when the command has no such
// option or an output format is already chosen.
bool applyOption(const CommandDefinition& definition, std::string_view arg, Invocation& invocation) {
  if ((definition.options & kHumanOption) && arg == "--human" && !invocation.human) {
    invocation.human = true;
    return true;
  }
  if ((definition.options & kFormatOptions) && invocation.format == Format::Text) {
    if (arg == "--json") invocation.format = Format::Json;
    if (arg == "--csv") invocation.format = Format::Csv;
    return invocation.format != Format::Text;
  }
  return false;
}

// Help anywhere among a command's options wins over everything else on the
// line, so `playactivity time --help` never runs anything.
bool asksForHelp(int argc, const char* const* argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (isHelp(argv[i])) return true;
  }
  return false;
}

Invocation parseCommandArguments(const CommandDefinition& definition, int argc, const char* const* argv,
                                 Invocation invocation) {
  int paths = 0;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && looksLikeOption(arg)) {
      if (!applyOption(definition, arg, invocation)) {
        return usageError(invocation, "unknown or repeated option: ", arg);
      }
    } else if (paths == definition.maxPaths) {
      return usageError(invocation, "unexpected argument: ", arg);
    } else if (arg.empty()) {
      return usageError(invocation, "the game path is empty");
    } else {
      invocation.path = argv[i];
      ++paths;
    }
  }
  if (paths < definition.minPaths) return usageError(invocation, "missing the game path");
  invocation.kind = Invocation::Kind::Run;
  return invocation;
}

}  // namespace

Invocation parseCommandLine(int argc, const char* const* argv) {
  Invocation invocation;
  if (argc < 2) return usageError(invocation, "missing the command");
  const std::string_view first = argv[1];
  if (isHelp(first) || first == "--version") {
    if (argc > 2) return usageError(invocation, "unexpected argument: ", argv[2]);
    invocation.kind = isHelp(first) ? Invocation::Kind::Help : Invocation::Kind::Version;
    return invocation;
  }
  const CommandDefinition* definition = findCommand(first);
  if (definition == nullptr) return usageError(invocation, "unknown command: ", first);
  invocation.hasCommand = true;
  invocation.command = definition->command;
  if (asksForHelp(argc, argv)) {
    invocation.kind = Invocation::Kind::Help;
    return invocation;
  }
  if (definition->options & kOwnArguments) {
    invocation.kind = Invocation::Kind::Run;
    invocation.argumentCount = argc - 2;
    invocation.arguments = argv + 2;
    return invocation;
  }
  return parseCommandArguments(*definition, argc, argv, invocation);
}

void printUsage(std::FILE* out, const Invocation& invocation) {
  if (invocation.hasCommand) {
    const CommandDefinition& definition = specOf(invocation.command);
    std::fprintf(out, "usage: playactivity %s\n  %s\n", definition.synopsis, definition.summary);
    return;
  }
  std::fputs("usage: playactivity COMMAND [ARGUMENTS]\n\ncommands:\n", out);
  for (const CommandDefinition& definition : kCommands) {
    std::fprintf(out, "  %-32s %s\n", definition.synopsis, definition.summary);
  }
  std::fputs("\n  playactivity --help | COMMAND --help | --version\n"
             "\nexit status: 0 done, 1 failed (game not found, nothing to resume, database error),"
             " 2 wrong command line\n",
             out);
}

int reportUsageError(const Invocation& invocation) {
  std::fprintf(stderr, "playactivity: %s", invocation.error);
  // An empty detail has no data pointer at all, which fwrite must not get.
  if (!invocation.errorDetail.empty()) {
    std::fwrite(invocation.errorDetail.data(), 1, invocation.errorDetail.size(), stderr);
  }
  std::fputs("\n", stderr);
  printUsage(stderr, invocation);
  return kUsageError;
}

int reportUsageError(Invocation invocation, const char* error, std::string_view detail) {
  invocation.error = error;
  invocation.errorDetail = detail;
  return reportUsageError(invocation);
}

}  // namespace playactivity_cli
