// The command line as the option tables read it: for each command a table
// of lines, each with what the reader makes of it, written as one short text
// ("run path=a human", "help", "error: <message>").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "local_calendar.h"

namespace playactivity_cli {
namespace {

struct Case {
  std::vector<std::string> words;  // after "playactivity"
  std::string outcome;
};

// In the order of the enumerations.
const char* const kFormatNames[] = {"text", "json", "csv"};
const char* const kPeriodNames[] = {"day", "week", "month", "year"};

std::string dateText(DayNumber day) {
  char text[16];
  playactivity::formatDate(text, day);
  return text;
}

// Every value that differs from the defaults, in a fixed order.
std::string describeRun(const Invocation& in) {
  std::string out = "run";
  const auto add = [&out](const std::string& item) { out += " " + item; };
  const auto addText = [&add](const char* name, const char* value) {
    if (value != nullptr) add(std::string(name) + "=" + value);
  };
  addText("word", in.word);
  addText("path", in.path);
  addText("new", in.newPath);
  addText("other", in.otherDatabase);
  addText("logs", in.logFolder);
  if (in.format != Format::Text) add(kFormatNames[static_cast<int>(in.format)]);
  if (in.human) add("human");
  if (in.dryRun) add("dry-run");
  if (in.force) add("force");
  if (in.verbose) add("verbose");
  if (in.checkpointSeconds != 60) add("checkpoint=" + std::to_string(in.checkpointSeconds));
  addText("system", in.system);
  addText("output", in.output);
  if (in.year.given) add("year=" + std::to_string(in.year.value));
  if (in.by != Grouping::Day) add(std::string("by=") + kPeriodNames[static_cast<int>(in.by)]);
  if (in.from.given) add("from=" + dateText(in.from.value));
  if (in.to.given) add("to=" + dateText(in.to.value));
  if (in.rest != nullptr) {
    std::string rest;
    for (int i = 0; i < in.restCount; ++i) rest += (i ? " " : "") + std::string(in.rest[i]);
    add("rest=[" + rest + "]");
    EXPECT_EQ(in.rest[in.restCount], nullptr) << "the rest ends as argv does";
  }
  return out;
}

std::string outcomeOf(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"playactivity"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const Invocation in = parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
  switch (in.kind) {
    case Invocation::Kind::Help:
      return in.hasCommand ? "help" : "program help";
    case Invocation::Kind::Version:
      return "version";
    case Invocation::Kind::UsageError:
      return "error: " + std::string(in.error) + std::string(in.errorDetail) + in.errorEnd;
    case Invocation::Kind::Run:
      return describeRun(in);
  }
  return "?";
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
      {{"start", "GB/a.gb"}, "run path=GB/a.gb"},
      {{"start"}, "error: missing the game path"},
      {{"start", ""}, "error: the game path is empty"},
      {{"start", "a", "b"}, "error: unexpected argument: b"},
      {{"start", "-"}, "run path=-"},
      {{"start", "-x.gb"}, "error: unknown option: -x.gb"},
      {{"start", "--", "-x.gb"}, "run path=-x.gb"},
      {{"start", "--", "--"}, "run path=--"},
      {{"start", "--", "--help"}, "run path=--help"},
      {{"start", "a", "--help"}, "help"},
      {{"start", "--bogus", "-h"}, "help"},
      {{"start", "a", "b", "--help"}, "help"},
      {{"stop", "a"}, "run path=a"},
      {{"stop"}, "error: missing the game path"},
      {{"stop-all"}, "run"},
      {{"stop-all", "x"}, "error: unexpected argument: x"},
      {{"resume", "--json"}, "error: unknown option: --json"},
  });
}

TEST(CommandLine, PlayTimes) {
  expectOutcomes({
      {{"time", "a", "--human"}, "run path=a human"},
      {{"time", "--human", "a"}, "run path=a human"},
      {{"time", "a", "--human", "--human"}, "error: repeated option: --human"},
      {{"time", "a", "--json"}, "error: unknown option: --json"},
      {{"time", "--", "--json"}, "run path=--json"},
      {{"time", "--human", "--", "--human"}, "run path=--human human"},
      {{"total"}, "run"},
      {{"total", "--human"}, "run human"},
      {{"total", "x"}, "error: unexpected argument: x"},
  });
}

TEST(CommandLine, ListsInAFormat) {
  expectOutcomes({
      {{"list"}, "run"},
      {{"list", "--json"}, "run json"},
      {{"list", "--csv"}, "run csv"},
      {{"list", "--json", "--csv"}, "error: conflicting option: --csv"},
      {{"list", "--csv", "--csv"}, "error: repeated option: --csv"},
      {{"list", "--human"}, "error: unknown option: --human"},
      {{"list", "--JSON"}, "error: unknown option: --JSON"},
      {{"list", "--json=1"}, "error: unknown option: --json=1"},
      {{"history"}, "run"},
      {{"history", "a", "--csv"}, "run path=a csv"},
      {{"history", "--json", "a"}, "run path=a json"},
      {{"history", "a", "b"}, "error: unexpected argument: b"},
      {{"history", ""}, "error: the game path is empty"},
      {{"history", "--xml"}, "error: unknown option: --xml"},
      {{"history", "-"}, "run path=-"},
      {{"history", "--", "--json"}, "run path=--json"},
      {{"history", "--csv", "--", "-h"}, "run path=-h csv"},
  });
}

TEST(CommandLine, RunTakesTheRestAfterTheDoubleDash) {
  expectOutcomes({
      {{"run", "g", "--", "emu", "-x"}, "run path=g rest=[emu -x]"},
      {{"run", "--checkpoint", "0", "--verbose", "g", "--", "e"}, "run path=g verbose checkpoint=0 rest=[e]"},
      {{"run", "g", "--checkpoint", "007", "--", "e"}, "run path=g checkpoint=7 rest=[e]"},
      {{"run", "--checkpoint", "2147483647", "g", "--", "e"}, "run path=g checkpoint=2147483647 rest=[e]"},
      {{"run", "--checkpoint", "2147483648", "g", "--", "e"},
       "error: not a whole number of seconds: 2147483648"},
      {{"run", "--checkpoint", "-1", "g", "--", "e"}, "error: not a whole number of seconds: -1"},
      {{"run", "--checkpoint", "soon", "g", "--", "e"}, "error: not a whole number of seconds: soon"},
      {{"run", "--checkpoint", "1e3", "g", "--", "e"}, "error: not a whole number of seconds: 1e3"},
      {{"run", "--checkpoint", "", "g", "--", "e"}, "error: missing the value of --checkpoint"},
      {{"run", "g", "--", "e", "--checkpoint"}, "run path=g rest=[e --checkpoint]"},
      {{"run", "g", "--checkpoint"}, "error: missing the value of --checkpoint"},
      // A value is the next word, whatever it looks like.
      {{"run", "--checkpoint", "--help", "g", "--", "e"}, "error: not a whole number of seconds: --help"},
      {{"run", "g"}, "error: missing the command after --"},
      {{"run", "g", "--"}, "error: missing the command after --"},
      {{"run", "--", "true"}, "error: missing the game path"},
      {{"run", "g", "--", "--help"}, "run path=g rest=[--help]"},
      {{"run", "g", "--", "e", "--", "x"}, "run path=g rest=[e -- x]"},
      {{"run", "g", "--", ""}, "error: missing the command after --"},
      {{"run", "--loud", "g", "--", "e"}, "error: unknown option: --loud"},
      {{"run", "g", "h", "--", "e"}, "error: unexpected argument: h"},
      {{"run", "--verbose", "--verbose", "g", "--", "e"}, "error: repeated option: --verbose"},
      // The first "--" ends run's own words, so a game path after it is the command.
      {{"run", "--verbose", "--", "g"}, "error: missing the game path"},
      {{"run", "-", "--", "e"}, "run path=- rest=[e]"},
      {{"run", "g", "--checkpoint", "5", "-h", "--", "e"}, "help"},
      {{"run", "g", "--", "e", "-h"}, "run path=g rest=[e -h]"},
  });
}

TEST(CommandLine, MergeAndMove) {
  expectOutcomes({
      {{"merge", "a.sqlite"}, "run other=a.sqlite"},
      {{"merge", "--dry-run", "--json", "a"}, "run other=a json dry-run"},
      {{"merge"}, "error: missing the other database's path"},
      {{"merge", ""}, "error: the other database's path is empty"},
      {{"merge", "a", "b"}, "error: unexpected argument: b"},
      {{"merge", "--dry-run", "--dry-run", "a"}, "error: repeated option: --dry-run"},
      {{"merge", "--system", "GB", "a"}, "error: unknown option: --system"},
      {{"merge", "--csv", "a"}, "error: unknown option: --csv"},
      {{"move", "a", "b"}, "run path=a new=b"},
      {{"move", "--force", "a", "b", "--dry-run"}, "run path=a new=b dry-run force"},
      {{"move", "a"}, "error: missing the new path"},
      {{"move"}, "error: missing the old path"},
      {{"move", ""}, "error: the old path is empty"},
      {{"move", "a", ""}, "error: the new path is empty"},
      {{"move", "--", "-old.gb", "new.gb"}, "run path=-old.gb new=new.gb"},
      {{"move", "a", "b", "c"}, "error: unexpected argument: c"},
  });
}

TEST(CommandLine, ImportTakesItsSourceFirst) {
  expectOutcomes({
      {{"import", "retroarch", "logs"}, "run word=retroarch logs=logs"},
      {{"import", "retroarch", "--system", "GBC", "--dry-run", "logs", "--json"},
       "run word=retroarch logs=logs json dry-run system=GBC"},
      {{"import"}, "error: missing what to import (retroarch)"},
      {{"import", "lutris", "dir"}, "error: unknown source: lutris"},
      {{"import", "--dry-run", "retroarch", "dir"}, "error: unknown source: --dry-run"},
      {{"import", "retroarch"}, "error: missing the log folder's path"},
      {{"import", "retroarch", "--system"}, "error: missing the value of --system"},
      {{"import", "retroarch", "--system", "", "d"}, "error: missing the value of --system"},
      {{"import", "retroarch", "--bogus", "dir"}, "error: unknown option: --bogus"},
      {{"import", "retroarch", "--", "--dir"}, "run word=retroarch logs=--dir"},
      {{"import", "--help"}, "help"},
      {{"import", "lutris", "--help"}, "help"},
      {{"import", "retroarch", "d", "-h"}, "help"},
  });
}

TEST(CommandLine, StatsPeriodsAndDates) {
  expectOutcomes({
      {{"stats"}, "run"},
      {{"stats", "--by", "week", "--from", "2024-01-01", "--to", "2024-12-31", "g", "--csv"},
       "run path=g csv by=week from=2024-01-01 to=2024-12-31"},
      {{"stats", "--by", "year", "--json"}, "run json by=year"},
      {{"stats", "--by"}, "error: missing the value of --by"},
      {{"stats", "--by", "fortnight"}, "error: not a period (day, week, month or year): fortnight"},
      {{"stats", "--by", "Week"}, "error: not a period (day, week, month or year): Week"},
      {{"stats", "--by", "day", "--by", "week"}, "error: repeated option: --by"},
      {{"stats", "--from", "2024-02-30"}, "error: not a date (YYYY-MM-DD): 2024-02-30"},
      {{"stats", "--to", "24-01-01"}, "error: not a date (YYYY-MM-DD): 24-01-01"},
      {{"stats", "--from", "2024-02-29"}, "run from=2024-02-29"},
      {{"stats", "--json", "--csv"}, "error: conflicting option: --csv"},
      {{"stats", "--human"}, "error: unknown option: --human"},
      {{"stats", "a.gb", "b.gb"}, "error: unexpected argument: b.gb"},
      {{"stats", "--", "--by"}, "run path=--by"},
      {{"stats", "-"}, "run path=-"},
      {{"stats", "--by", "--json"}, "error: not a period (day, week, month or year): --json"},
      {{"stats", "--from", ""}, "error: missing the value of --from"},
      {{"stats", "--to", "2024-01-01", "--to", "2024-01-02"}, "error: repeated option: --to"},
      // The reader takes dates in either order; stats itself refuses --from after --to.
      {{"stats", "--from", "2024-05-02", "--to", "2024-05-01"}, "run from=2024-05-02 to=2024-05-01"},
  });
}

TEST(CommandLine, ReportTakesTheDoubleDashToo) {
  expectOutcomes({
      {{"report"}, "run"},
      {{"report", "-o", "play.html", "--year", "2024"}, "run output=play.html year=2024"},
      {{"report", "-o", "--year"}, "run output=--year"},
      {{"report", "-o"}, "error: missing the value of -o"},
      {{"report", "-o", ""}, "error: missing the value of -o"},
      {{"report", "-o", "a", "-o", "b"}, "error: repeated option: -o"},
      {{"report", "--year", "24"}, "error: not a year (YYYY): 24"},
      {{"report", "--year", "0000"}, "error: not a year (YYYY): 0000"},
      {{"report", "--year", "20245"}, "error: not a year (YYYY): 20245"},
      {{"report", "--year", "0001"}, "run year=1"},
      {{"report", "--json"}, "error: unknown option: --json"},
      {{"report", "--output", "x"}, "error: unknown option: --output"},
      {{"report", "extra"}, "error: unexpected argument: extra"},
      {{"report", "--"}, "run"},
      {{"report", "--", "-o"}, "error: unexpected argument: -o"},
      {{"report", "--", "-h"}, "error: unexpected argument: -h"},
      {{"report", "--year", "2024", "-h"}, "help"},
      {{"report", "-o", "-"}, "run output=-"},
  });
}

}  // namespace
}  // namespace playactivity_cli
