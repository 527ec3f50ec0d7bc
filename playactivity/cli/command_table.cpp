#include "command_table.h"

#include <climits>

namespace playactivity_cli {

namespace {

// A whole number in decimal digits only, at most `max`; with `digits` > 0,
// exactly that many digits.
bool parseWholeNumber(const char* text, int digits, long long max, long long& value) {
  value = 0;
  int count = 0;
  for (; text[count] != '\0'; ++count) {
    if (text[count] < '0' || text[count] > '9') return false;
    value = value * 10 + (text[count] - '0');
    if (value > max) return false;
  }
  return count > 0 && (digits == 0 || count == digits);
}

bool parseSeconds(const char* text, int& seconds) {
  long long value = 0;
  if (!parseWholeNumber(text, 0, INT_MAX, value)) return false;
  seconds = static_cast<int>(value);
  return true;
}

bool parseYear(const char* text, int& year) {
  long long value = 0;
  if (!parseWholeNumber(text, 4, 9999, value) || value < 1) return false;
  year = static_cast<int>(value);
  return true;
}

bool parseGrouping(const char* text, Grouping& by) {
  constexpr struct {
    const char* name;
    Grouping by;
  } kGroupings[] = {
      {"day", Grouping::Day}, {"week", Grouping::Week}, {"month", Grouping::Month}, {"year", Grouping::Year}};
  const std::string_view word = text;
  for (const auto& entry : kGroupings) {
    if (word == entry.name) {
      by = entry.by;
      return true;
    }
  }
  return false;
}

template <size_t N>
constexpr size_t countOf(const Option (&)[N]) {
  return N;
}

// --json and --csv exclude each other.
constexpr int kFormatGroup = 1;

constexpr Option kJson{"--json", 0, nullptr, "every field as one JSON document",
                       storeConstant<Format, &Arguments::format, Format::Json>, nullptr, kFormatGroup};
constexpr Option kCsv{"--csv", 0, nullptr, "every field as CSV, a header line first",
                      storeConstant<Format, &Arguments::format, Format::Csv>, nullptr, kFormatGroup};
constexpr Option kHuman{"--human", 0, nullptr, "as 1h 2m rather than seconds", storeFlag<&Arguments::human>,
                        nullptr, 0};
constexpr Option kDryRun{"--dry-run", 0, nullptr, "say what would change, and write nothing",
                         storeFlag<&Arguments::dryRun>, nullptr, 0};
constexpr Option kJsonObject{"--json", 0, nullptr, "the result as one JSON object",
                             storeConstant<Format, &Arguments::format, Format::Json>, nullptr, kFormatGroup};

constexpr Operand kGame{"PATH", "the game path", &Arguments::path, false,
                        "the game file: absolute under the games root, or relative to it"};
constexpr Operand kOnlyGame{"PATH", "the game path", &Arguments::path, true, "only the sessions of the game at PATH"};

constexpr Option kHumanOptions[] = {kHuman};
constexpr Option kFormatOptions[] = {kJson, kCsv};

constexpr Option kRunOptions[] = {
    {"--checkpoint", 0, "SECONDS", "save the played time every SECONDS (60; 0: only at the end)",
     storeParsed<int, &Arguments::checkpointSeconds, parseSeconds>, "not a whole number of seconds: ", 0},
    {"--verbose", 0, nullptr, "say each checkpoint on standard error", storeFlag<&Arguments::verbose>, nullptr, 0},
    {"--report", 0, "FILE", "once the game has ended, write the play report as the file FILE, replacing it whole",
     storeText<&Arguments::reportFile>, nullptr, 0},
};
constexpr Rest kRunRest{"COMMAND [ARG...]", "the command"};

constexpr Option kMergeOptions[] = {kDryRun, kJsonObject};
constexpr Operand kMergeOperands[] = {
    {"OTHER_DATABASE", "the other database's path", &Arguments::otherDatabase, false,
     "another card's game_logs.sqlite, which is only read"},
};

constexpr Option kMoveOptions[] = {
    kDryRun,
    kJsonObject,
    {"--force", 0, nullptr, "take a NEW_PATH that names no game file under the games root",
     storeFlag<&Arguments::force>, nullptr, 0},
};
constexpr Operand kMoveOperands[] = {
    {"OLD_PATH", "the old path", &Arguments::path, false, "the game whose history moves (its file may be gone)"},
    {"NEW_PATH", "the new path", &Arguments::newPath, false, "the game that takes the history"},
};

constexpr const char* kImportSources[] = {"retroarch"};
constexpr Subcommand kImportSource{kImportSources, 1, "what to import (retroarch)", "unknown source: "};
constexpr Option kImportOptions[] = {
    kDryRun,
    kJsonObject,
    {"--system", 0, "FOLDER", "a log whose name fits games in several systems takes the one in FOLDER",
     storeText<&Arguments::system>, nullptr, 0},
};
constexpr Operand kImportOperands[] = {
    {"DIR", "the log folder's path", &Arguments::logFolder, false,
     "RetroArch's folder of runtime logs (playlists/logs)"},
};

constexpr Option kStatsOptions[] = {
    {"--by", 0, "PERIOD", "day (the default), week, month or year",
     storeParsed<Grouping, &Arguments::by, parseGrouping>, "not a period (day, week, month or year): ", 0},
    {"--from", 0, "DATE", "only the play from DATE on (YYYY-MM-DD)",
     storeGiven<DayNumber, &Arguments::from, playactivity::parseDate>, "not a date (YYYY-MM-DD): ", 0},
    {"--to", 0, "DATE", "only the play up to DATE, included (YYYY-MM-DD)",
     storeGiven<DayNumber, &Arguments::to, playactivity::parseDate>, "not a date (YYYY-MM-DD): ", 0},
    kJson,
    kCsv,
};
constexpr Operand kStatsOperands[] = {
    {"PATH", "the game path", &Arguments::path, true, "only the play of the game at PATH (all its discs and copies)"},
};

constexpr Option kGameOptions[] = {kJsonObject};
constexpr Operand kGameOperands[] = {
    {"PATH|TITLE", "the game path or title", &Arguments::path, false,
     "a game file (as for time), or its title without bracketed tags, in any case"},
};

constexpr Option kReportOptions[] = {
    {nullptr, 'o', "FILE", "write the page as the file FILE, replacing it whole", storeText<&Arguments::output>,
     nullptr, 0},
    {"--year", 0, "YYYY", "a calendar of that year, and every figure of it",
     storeGiven<int, &Arguments::year, parseYear>, "not a year (YYYY): ", 0},
};

constexpr Option kCheckOptions[] = {kJsonObject};
constexpr Option kRepairOptions[] = {
    {"--dry-run", 0, nullptr, "say what would be saved and lost, and write nothing", storeFlag<&Arguments::dryRun>,
     nullptr, 0},
    kJsonObject,
};

constexpr CommandSyntax simple(const char* name, const char* summary, const Operand* operand = nullptr) {
  return {name, summary, nullptr, nullptr, 0, operand, operand != nullptr ? 1u : 0u, nullptr};
}

constexpr CommandSyntax withOptions(const char* name, const char* summary, const Option* options,
                                    size_t optionCount, const Operand* operands, size_t operandCount) {
  return {name, summary, nullptr, options, optionCount, operands, operandCount, nullptr};
}

constexpr CommandDefinition kCommands[] = {
    {Command::Start, simple("start", "open a play session of the game at PATH (registering a new game)", &kGame)},
    {Command::Stop, simple("stop", "close every open session of the game at PATH", &kGame)},
    {Command::StopAll, simple("stop-all", "close every open session of every game")},
    {Command::Resume, simple("resume", "open a session of the game named in the launch-command file")},
    {Command::Time,
     withOptions("time", "play time of the game at PATH, in seconds", kHumanOptions, countOf(kHumanOptions),
                 &kGame, 1)},
    {Command::Total,
     withOptions("total", "total play time of the games played more than a minute", kHumanOptions,
                 countOf(kHumanOptions), nullptr, 0)},
    {Command::List,
     withOptions("list", "played games ranked by play time: the report, or every field as JSON or CSV",
                 kFormatOptions, countOf(kFormatOptions), nullptr, 0)},
    {Command::History,
     withOptions("history", "every session (of all games, or of the game at PATH), oldest first", kFormatOptions,
                 countOf(kFormatOptions), &kOnlyGame, 1)},
    {Command::Run,
     {"run", "record a session of the game at PATH while COMMAND runs; its exit status is run's", nullptr,
      kRunOptions, countOf(kRunOptions), &kGame, 1, &kRunRest}},
    {Command::Merge,
     withOptions("merge", "add another card's play history (its game_logs.sqlite) to this card's", kMergeOptions,
                 countOf(kMergeOptions), kMergeOperands, 1)},
    {Command::Move,
     withOptions("move", "give the history of the game at OLD_PATH to the game at NEW_PATH", kMoveOptions,
                 countOf(kMoveOptions), kMoveOperands, 2)},
    {Command::Import,
     {"import", "add a session per RetroArch runtime log (*.lrtl) under DIR", &kImportSource, kImportOptions,
      countOf(kImportOptions), kImportOperands, 1, nullptr}},
    {Command::Stats,
     withOptions("stats", "play time per local day, week, month or year, oldest first",
                 kStatsOptions, countOf(kStatsOptions), kStatsOperands, 1)},
    {Command::Game,
     withOptions("game", "a game's story: play, sessions, months and files (every disc and region copy)",
                 kGameOptions, countOf(kGameOptions), kGameOperands, 1)},
    {Command::Report,
     withOptions("report", "a page of play over time (HTML, no scripts) on standard output, or as the file FILE",
                 kReportOptions, countOf(kReportOptions), nullptr, 0)},
    {Command::Check,
     withOptions("check", "check that game_logs.sqlite is whole: every page, and its tables", kCheckOptions,
                 countOf(kCheckOptions), nullptr, 0)},
    {Command::Repair,
     withOptions("repair", "copy every row that can still be read into a new game_logs.sqlite, keeping the "
                 "damaged file beside it", kRepairOptions, countOf(kRepairOptions), nullptr, 0)},
};

// The reader marks the options it has seen, and the groups, in one bit each.
constexpr bool fitsTheReader() {
  for (const CommandDefinition& definition : kCommands) {
    if (definition.syntax.optionCount > kMaxOptionsPerCommand) return false;
    for (size_t i = 0; i < definition.syntax.optionCount; ++i) {
      if (definition.syntax.options[i].group < 0 || definition.syntax.options[i].group >= 32) return false;
    }
  }
  return true;
}
static_assert(fitsTheReader(), "an option table holds at most 32 options, of groups below 32");

}  // namespace

const CommandDefinition* CommandList::begin() const { return kCommands; }
const CommandDefinition* CommandList::end() const { return kCommands + sizeof kCommands / sizeof kCommands[0]; }

const CommandDefinition* findCommand(std::string_view name) {
  for (const CommandDefinition& definition : kCommands) {
    if (name == definition.syntax.name) return &definition;
  }
  return nullptr;
}

const CommandDefinition& definitionOf(Command command) {
  for (const CommandDefinition& definition : kCommands) {
    if (definition.command == command) return definition;
  }
  return kCommands[0];
}

}  // namespace playactivity_cli
