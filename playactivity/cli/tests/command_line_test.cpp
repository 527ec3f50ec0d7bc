// The command line as the option tables read it: for each command a table
// of lines, each with what the reader makes of it, written as one short text
// ("run PATH=a --human", "help", "error: <message>"); and the parsers of the
// values that options and operands take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "option_values.h"

namespace playactivity_cli {
namespace {

struct Case {
  std::vector<std::string> words;  // after "playactivity"
  std::string outcome;
};

// What the line gave, in the table's order: the word after the command's
// name, each operand as PLACEHOLDER=word, each option given (with =value
// when it takes one), the rest after "--".
std::string describeRun(const CommandSyntax& syntax, const WordsTaken& taken) {
  std::string out = "run";
  if (taken.word != nullptr) out += std::string(" ") + taken.word;
  for (size_t i = 0; i < syntax.operandCount; ++i) {
    if (taken.operands[i] != nullptr) out += std::string(" ") + syntax.operands[i].placeholder + "=" + taken.operands[i];
  }
  for (size_t i = 0; i < syntax.optionCount; ++i) {
    const char* value = taken.options[i];
    if (value == nullptr) continue;
    const Option& option = syntax.options[i];
    out += option.longName != nullptr ? std::string(" ") + option.longName : std::string(" -") + option.shortName;
    if (option.placeholder != nullptr) out += std::string("=") + value;
  }
  if (taken.rest != nullptr) {
    std::string rest;
    for (int i = 0; i < taken.restCount; ++i) rest += (i ? " " : "") + std::string(taken.rest[i]);
    out += " rest=[" + rest + "]";
    EXPECT_EQ(taken.rest[taken.restCount], nullptr) << "the rest ends as argv does";
  }
  return out;
}

std::string errorText(const LineError& error) {
  return "error: " + std::string(error.text) + std::string(error.detail) + error.end;
}

std::string outcomeOf(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"playactivity"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  const ProgramLine line = readProgramLine(argc, argv.data());
  switch (line.kind) {
    case ProgramLine::Kind::Help:
      return "program help";
    case ProgramLine::Kind::Version:
      return "version";
    case ProgramLine::Kind::UsageError:
      return errorText(line.error);
    case ProgramLine::Kind::Command:
      break;
  }
  LineError error;
  WordsTaken taken;
  switch (line.command->read(*line.command, argc - 2, argv.data() + 2, error, taken)) {
    case LineReading::Help:
      return "help";
    case LineReading::Wrong:
      return errorText(error);
    case LineReading::Read:
      break;
  }
  return describeRun(line.command->syntax, taken);
}

std::string describe(const std::vector<std::string>& words) {
  std::string text = "playactivity";
  for (const std::string& word : words) text += " '" + word + "'";
  return text;
}

void expectOutcomes(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.words), c.outcome) << describe(c.words);
}

TEST(CommandLine, TheProgramsOwnWords) {
  expectOutcomes({
      {{}, "error: missing the command"},
      {{"play"}, "error: unknown command: play"},
      {{""}, "error: unknown command: "},
      {{"START", "x"}, "error: unknown command: START"},
      {{"--help"}, "program help"},
      {{"-h"}, "program help"},
      {{"--version"}, "version"},
      {{"--version", "x"}, "error: unexpected argument: x"},
      {{"--help", "start"}, "error: unexpected argument: start"},
      {{"--json"}, "error: unknown command: --json"},
  });
}

TEST(CommandLine, CommandsOfOneGame) {
  expectOutcomes({
      {{"start", "GB/a.gb"}, "run PATH=GB/a.gb"},
      {{"start"}, "error: missing the game path"},
      {{"start", ""}, "error: the game path is empty"},
      {{"start", "a", "b"}, "error: unexpected argument: b"},
      {{"start", "-"}, "run PATH=-"},
      {{"start", "-x.gb"}, "error: unknown option: -x.gb"},
      {{"start", "--", "-x.gb"}, "run PATH=-x.gb"},
      {{"start", "--", "--"}, "run PATH=--"},
      {{"start", "--", "--help"}, "run PATH=--help"},
      {{"start", "a", "--help"}, "help"},
      {{"start", "--bogus", "-h"}, "help"},
      {{"start", "a", "b", "--help"}, "help"},
      {{"stop", "a"}, "run PATH=a"},
      {{"stop"}, "error: missing the game path"},
      {{"stop-all"}, "run"},
      {{"stop-all", "x"}, "error: unexpected argument: x"},
      {{"resume", "--json"}, "error: unknown option: --json"},
  });
}

TEST(CommandLine, PlayTimes) {
  expectOutcomes({
      {{"time", "a", "--human"}, "run PATH=a --human"},
      {{"time", "--human", "a"}, "run PATH=a --human"},
      {{"time", "a", "--human", "--human"}, "error: repeated option: --human"},
      {{"time", "a", "--json"}, "error: unknown option: --json"},
      {{"time", "--", "--json"}, "run PATH=--json"},
      {{"time", "--human", "--", "--human"}, "run PATH=--human --human"},
      {{"total"}, "run"},
      {{"total", "--human"}, "run --human"},
      {{"total", "x"}, "error: unexpected argument: x"},
  });
}

TEST(CommandLine, ListsInAFormat) {
  expectOutcomes({
      {{"list"}, "run"},
      {{"list", "--json"}, "run --json"},
      {{"list", "--csv"}, "run --csv"},
      {{"list", "--json", "--csv"}, "error: conflicting option: --csv"},
      {{"list", "--csv", "--csv"}, "error: repeated option: --csv"},
      {{"list", "--human"}, "error: unknown option: --human"},
      {{"list", "--JSON"}, "error: unknown option: --JSON"},
      {{"list", "--json=1"}, "error: unknown option: --json=1"},
      {{"history"}, "run"},
      {{"history", "a", "--csv"}, "run PATH=a --csv"},
      {{"history", "--json", "a"}, "run PATH=a --json"},
      {{"history", "a", "b"}, "error: unexpected argument: b"},
      {{"history", ""}, "error: the game path is empty"},
      {{"history", "--xml"}, "error: unknown option: --xml"},
      {{"history", "-"}, "run PATH=-"},
      {{"history", "--", "--json"}, "run PATH=--json"},
      {{"history", "--csv", "--", "-h"}, "run PATH=-h --csv"},
  });
}

TEST(CommandLine, RunTakesTheRestAfterTheDoubleDash) {
  expectOutcomes({
      {{"run", "g", "--", "emu", "-x"}, "run PATH=g rest=[emu -x]"},
      {{"run", "--checkpoint", "0", "--verbose", "g", "--", "e"}, "run PATH=g --checkpoint=0 --verbose rest=[e]"},
      {{"run", "g", "--checkpoint", "007", "--", "e"}, "run PATH=g --checkpoint=007 rest=[e]"},
      {{"run", "--checkpoint", "2147483647", "g", "--", "e"}, "run PATH=g --checkpoint=2147483647 rest=[e]"},
      {{"run", "--checkpoint", "2147483648", "g", "--", "e"},
       "error: not a whole number of seconds: 2147483648"},
      {{"run", "--checkpoint", "-1", "g", "--", "e"}, "error: not a whole number of seconds: -1"},
      {{"run", "--checkpoint", "soon", "g", "--", "e"}, "error: not a whole number of seconds: soon"},
      {{"run", "--checkpoint", "1e3", "g", "--", "e"}, "error: not a whole number of seconds: 1e3"},
      {{"run", "--checkpoint", "", "g", "--", "e"}, "error: missing the value of --checkpoint"},
      {{"run", "g", "--", "e", "--checkpoint"}, "run PATH=g rest=[e --checkpoint]"},
      {{"run", "g", "--checkpoint"}, "error: missing the value of --checkpoint"},
      // A value is the next word, whatever it looks like.
      {{"run", "--checkpoint", "--help", "g", "--", "e"}, "error: not a whole number of seconds: --help"},
      {{"run", "g"}, "error: missing the command after --"},
      {{"run", "g", "--"}, "error: missing the command after --"},
      {{"run", "--", "true"}, "error: missing the game path"},
      {{"run", "g", "--", "--help"}, "run PATH=g rest=[--help]"},
      {{"run", "g", "--", "e", "--", "x"}, "run PATH=g rest=[e -- x]"},
      {{"run", "g", "--", ""}, "error: missing the command after --"},
      {{"run", "--loud", "g", "--", "e"}, "error: unknown option: --loud"},
      {{"run", "g", "h", "--", "e"}, "error: unexpected argument: h"},
      {{"run", "--verbose", "--verbose", "g", "--", "e"}, "error: repeated option: --verbose"},
      // The first "--" ends run's own words, so a game path after it is the command.
      {{"run", "--verbose", "--", "g"}, "error: missing the game path"},
      {{"run", "-", "--", "e"}, "run PATH=- rest=[e]"},
      {{"run", "g", "--checkpoint", "5", "-h", "--", "e"}, "help"},
      {{"run", "g", "--", "e", "-h"}, "run PATH=g rest=[e -h]"},
  });
}

TEST(CommandLine, MergeAndMove) {
  expectOutcomes({
      {{"merge", "a.sqlite"}, "run OTHER_DATABASE=a.sqlite"},
      {{"merge", "--dry-run", "--json", "a"}, "run OTHER_DATABASE=a --dry-run --json"},
      {{"merge"}, "error: missing the other database's path"},
      {{"merge", ""}, "error: the other database's path is empty"},
      {{"merge", "a", "b"}, "error: unexpected argument: b"},
      {{"merge", "--dry-run", "--dry-run", "a"}, "error: repeated option: --dry-run"},
      {{"merge", "--system", "GB", "a"}, "error: unknown option: --system"},
      {{"merge", "--csv", "a"}, "error: unknown option: --csv"},
      {{"move", "a", "b"}, "run OLD_PATH=a NEW_PATH=b"},
      {{"move", "--force", "a", "b", "--dry-run"}, "run OLD_PATH=a NEW_PATH=b --dry-run --force"},
      {{"move", "a"}, "error: missing the new path"},
      {{"move"}, "error: missing the old path"},
      {{"move", ""}, "error: the old path is empty"},
      {{"move", "a", ""}, "error: the new path is empty"},
      {{"move", "--", "-old.gb", "new.gb"}, "run OLD_PATH=-old.gb NEW_PATH=new.gb"},
      {{"move", "a", "b", "c"}, "error: unexpected argument: c"},
  });
}

TEST(CommandLine, ImportTakesItsSourceFirst) {
  expectOutcomes({
      {{"import", "retroarch", "logs"}, "run retroarch DIR=logs"},
      {{"import", "retroarch", "--system", "GBC", "--dry-run", "logs", "--json"},
       "run retroarch DIR=logs --dry-run --json --system=GBC"},
      {{"import"}, "error: missing what to import (retroarch)"},
      {{"import", "lutris", "dir"}, "error: unknown source: lutris"},
      {{"import", "--dry-run", "retroarch", "dir"}, "error: unknown source: --dry-run"},
      {{"import", "retroarch"}, "error: missing the log folder's path"},
      {{"import", "retroarch", "--system"}, "error: missing the value of --system"},
      {{"import", "retroarch", "--system", "", "d"}, "error: missing the value of --system"},
      {{"import", "retroarch", "--bogus", "dir"}, "error: unknown option: --bogus"},
      {{"import", "retroarch", "--", "--dir"}, "run retroarch DIR=--dir"},
      {{"import", "--help"}, "help"},
      {{"import", "lutris", "--help"}, "help"},
      {{"import", "retroarch", "d", "-h"}, "help"},
  });
}

TEST(CommandLine, StatsPeriodsAndDates) {
  expectOutcomes({
      {{"stats"}, "run"},
      {{"stats", "--by", "week", "--from", "2024-01-01", "--to", "2024-12-31", "g", "--csv"},
       "run PATH=g --by=week --from=2024-01-01 --to=2024-12-31 --csv"},
      {{"stats", "--by", "year", "--json"}, "run --by=year --json"},
      {{"stats", "--by"}, "error: missing the value of --by"},
      {{"stats", "--by", "fortnight"}, "error: not a period (day, week, month or year): fortnight"},
      {{"stats", "--by", "Week"}, "error: not a period (day, week, month or year): Week"},
      {{"stats", "--by", "day", "--by", "week"}, "error: repeated option: --by"},
      {{"stats", "--from", "2024-02-30"}, "error: not a date (YYYY-MM-DD): 2024-02-30"},
      {{"stats", "--to", "24-01-01"}, "error: not a date (YYYY-MM-DD): 24-01-01"},
      {{"stats", "--from", "2024-02-29"}, "run --from=2024-02-29"},
      {{"stats", "--json", "--csv"}, "error: conflicting option: --csv"},
      {{"stats", "--human"}, "error: unknown option: --human"},
      {{"stats", "a.gb", "b.gb"}, "error: unexpected argument: b.gb"},
      {{"stats", "--", "--by"}, "run PATH=--by"},
      {{"stats", "-"}, "run PATH=-"},
      {{"stats", "--by", "--json"}, "error: not a period (day, week, month or year): --json"},
      {{"stats", "--from", ""}, "error: missing the value of --from"},
      {{"stats", "--to", "2024-01-01", "--to", "2024-01-02"}, "error: repeated option: --to"},
      // The reader takes dates in either order; stats itself refuses --from after --to.
      {{"stats", "--from", "2024-05-02", "--to", "2024-05-01"}, "run --from=2024-05-02 --to=2024-05-01"},
  });
}

TEST(CommandLine, RecentTakesACountOfTitles) {
  expectOutcomes({
      {{"recent"}, "run"},
      {{"recent", "5"}, "run N=5"},
      {{"recent", "--csv", "0012"}, "run N=0012 --csv"},
      {{"recent", "0"}, "error: not a number of titles (1 to 9999): 0"},
      {{"recent", "10000"}, "error: not a number of titles (1 to 9999): 10000"},
      {{"recent", "-3"}, "error: unknown option: -3"},
      {{"recent", "--", "-3"}, "error: not a number of titles (1 to 9999): -3"},
      {{"recent", "five"}, "error: not a number of titles (1 to 9999): five"},
      {{"recent", ""}, "error: the number of titles is empty"},
      {{"recent", "1", "2"}, "error: unexpected argument: 2"},
      {{"recent", "--json", "--csv"}, "error: conflicting option: --csv"},
  });
}

// Each parser takes exactly its form: -1 when it refuses the text, else the
// value it read.
TEST(OptionValues, LengthsAndSessionNumbersTakeExactlyTheirForms) {
  const struct {
    const char* text;
    long long length, number;
  } cases[] = {
      {"5400", 5400, 5400},  {"0", 0, -1},           {"1h30m", 5400, -1},   {"45m", 2700, -1},
      {"2h", 7200, -1},      {"1m30s", 90, -1},      {"1h0m5s", 3605, -1},  {"90s", 90, -1},
      {"30m1h", -1, -1},     {"1h1h", -1, -1},       {"h", -1, -1},         {"1x", -1, -1},
      {"1h30", -1, -1},      {"", -1, -1},           {"-5", -1, -1},        {"1.5h", -1, -1},
      {"596524h", -1, -1},   {"2147483647", 2147483647, 2147483647},       {"007", 7, 7},
  };
  for (const auto& c : cases) {
    int length = 0;
    long long number = 0;
    EXPECT_EQ(parseLength(c.text, length) ? length : -1, c.length) << "length: '" << c.text << "'";
    EXPECT_EQ(parseSessionNumber(c.text, number) ? number : -1, c.number) << "number: '" << c.text << "'";
  }
}

TEST(OptionValues, ParsersTakeExactlyTheirForms) {
  struct Parsed {
    const char* text;
    long long seconds, year, count;
  };
  const Parsed cases[] = {
      {"0", 0, -1, -1},
      {"1", 1, -1, 1},
      {"007", 7, -1, 7},
      {"0001", 1, 1, 1},
      {"0000", 0, -1, -1},
      {"2024", 2024, 2024, 2024},
      {"9999", 9999, 9999, 9999},
      {"10000", 10000, -1, -1},
      {"20245", 20245, -1, -1},
      {"2147483647", 2147483647, -1, -1},
      {"2147483648", -1, -1, -1},
      {"99999999999999999999", -1, -1, -1},
      {"", -1, -1, -1},
      {"-1", -1, -1, -1},
      {"+1", -1, -1, -1},
      {" 1", -1, -1, -1},
      {"1e3", -1, -1, -1},
      {"12a", -1, -1, -1},
  };
  for (const Parsed& c : cases) {
    int value = 0;
    EXPECT_EQ(parseSeconds(c.text, value) ? value : -1, c.seconds) << "seconds: '" << c.text << "'";
    EXPECT_EQ(parseYear(c.text, value) ? value : -1, c.year) << "year: '" << c.text << "'";
    EXPECT_EQ(parseCount(c.text, value) ? value : -1, c.count) << "count: '" << c.text << "'";
  }
  const struct {
    const char* text;
    int by;  // -1: refused
  } periods[] = {{"day", 0}, {"week", 1}, {"month", 2}, {"year", 3}, {"Week", -1}, {"", -1}, {"days", -1}};
  for (const auto& c : periods) {
    Grouping by = Grouping::Day;
    EXPECT_EQ(parseGrouping(c.text, by) ? static_cast<int>(by) : -1, c.by) << c.text;
  }
  DayNumber day = 0;
  EXPECT_TRUE(parseDate("2024-02-29", day));
  EXPECT_FALSE(parseDate("2023-02-29", day));
}

TEST(CommandLine, ReportTakesTheDoubleDashToo) {
  expectOutcomes({
      {{"report"}, "run"},
      {{"report", "-o", "play.html", "--year", "2024"}, "run -o=play.html --year=2024"},
      {{"report", "-o", "--year"}, "run -o=--year"},
      {{"report", "-o"}, "error: missing the value of -o"},
      {{"report", "-o", ""}, "error: missing the value of -o"},
      {{"report", "-o", "a", "-o", "b"}, "error: repeated option: -o"},
      {{"report", "--year", "24"}, "error: not a year (YYYY): 24"},
      {{"report", "--year", "0000"}, "error: not a year (YYYY): 0000"},
      {{"report", "--year", "20245"}, "error: not a year (YYYY): 20245"},
      {{"report", "--year", "0001"}, "run --year=0001"},
      {{"report", "--json"}, "error: unknown option: --json"},
      {{"report", "--output", "x"}, "error: unknown option: --output"},
      {{"report", "extra"}, "error: unexpected argument: extra"},
      {{"report", "--"}, "run"},
      {{"report", "--", "-o"}, "error: unexpected argument: -o"},
      {{"report", "--", "-h"}, "error: unexpected argument: -h"},
      {{"report", "--year", "2024", "-h"}, "help"},
      {{"report", "-o", "-"}, "run -o=-"},
  });
}

}  // namespace
}  // namespace playactivity_cli
