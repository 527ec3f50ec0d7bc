// The usage lines and the help that the option tables give: one column for
// the descriptions, kept when an entry is long, and lines that fit a
// terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "formatter.h"

namespace playactivity_cli {
namespace {

// Checks the option tables from both ends: what the reader stores from a line of words, and how
// the same table is printed as usage and help. A small demo command with one entry of each awkward
// sort is compared to the letter, while loops over kCommandList hold the program's real commands
// to general rules such as alignment, width and table limits. written() collects the output in
// memory for both, and linesOf() splits it for the checks that go line by line.
template <typename Write>
std::string written(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  write(out);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A line break at the end of the text adds no empty last line, while blank lines in the middle are
// kept; the alignment check needs those to find where a block begins.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The defaults matter: a member that still has its default after a reading shows that its option
// was not touched.
struct Demo {
  bool flag = false;
  const char* text = nullptr;
  const char* output = nullptr;
  Format format = Format::Text;
  const char* path = nullptr;
  const char* const* rest = nullptr;
  int restCount = 0;
};

// The last number is the group. The two options in group 1 exclude each other and share one pair
// of brackets in the usage line, [--json | --csv]; those in group 0 each stand alone. The -o entry
// has a letter and no long name, and the second entry is too long for the column of terms.
constexpr Option kDemoOptions[] = {
    {"--short", 0, nullptr, "a flag", storeFlag<&Demo::flag>, nullptr, 0},
    {"--a-rather-long-option-name", 0, "VALUE",
     "a help long enough to pass the width of a terminal, so that it goes on in the column below",
     storeText<&Demo::text>, nullptr, 0},
    {nullptr, 'o', "FILE", "the output", storeText<&Demo::output>, nullptr, 0},
    {"--json", 0, nullptr, "JSON", storeConstant<&Demo::format, Format::Json>, nullptr, 1},
    {"--csv", 0, nullptr, "CSV", storeConstant<&Demo::format, Format::Csv>, nullptr, 1},
};
constexpr Operand kDemoOperands[] = {{"PATH", "the game path", storeText<&Demo::path>, true, "a game"}};
constexpr Rest kDemoRest{"COMMAND [ARG...]", "the command", storeRest<&Demo::rest, &Demo::restCount>};
// The counts 5 and 1 are written by hand and must follow the arrays above when an entry is added
// or removed.
constexpr CommandSyntax kDemo{"demo", "a summary that is long enough to be wrapped once, at a space, before the right edge",
                              nullptr, kDemoOptions, 5, kDemoOperands, 1, &kDemoRest};

// The stores put each value in the member of the command's own struct that
// its table names, and leave the rest at their defaults.
TEST(HelpText, TheTableFillsTheCommandsOwnValues) {
  // Seven words and a closing null, like a real argv. The option comes before the operand, and -x
  // stands after --, so it belongs to the command to run and is not looked up as an option.
  const char* const words[] = {"--csv", "g.gb", "-o", "page.html", "--", "emu", "-x", nullptr};
  Demo demo;
  LineError error;
  WordsTaken taken;
  ASSERT_EQ(readCommandLine(kDemo, 7, words, &demo, error, taken), LineReading::Read) << error.text;
  EXPECT_FALSE(demo.flag);
  EXPECT_EQ(demo.text, nullptr);
  EXPECT_STREQ(demo.output, "page.html");
  EXPECT_EQ(demo.format, Format::Csv);
  EXPECT_STREQ(demo.path, "g.gb");
  ASSERT_EQ(demo.restCount, 2);
  EXPECT_STREQ(demo.rest[0], "emu");
  // The rest runs on to the null that closes the words, so it can itself serve as an argument
  // list.
  EXPECT_EQ(demo.rest[2], nullptr);
}

TEST(HelpText, ALongEntryHasItsHelpOnTheNextLineInTheSameColumn) {
  // The column is set by the terms that fit: two spaces, seven characters for "--short" or "-o
  // FILE", and a gap of two put the descriptions at column 11. The long option does not widen it
  // for the others; its help starts on the next line instead. The usage line is not wrapped.
  EXPECT_EQ(written([](std::FILE* out) { writeHelp(out, kDemo); }),
            "usage: playactivity demo [PATH] [--short] [--a-rather-long-option-name VALUE] [-o FILE] [--json | --csv] "
            "-- COMMAND [ARG...]\n"
            "  a summary that is long enough to be wrapped once, at a space, before the\n"
            "  right edge\n"
            "\n"
            "  PATH     a game\n"
            "  --short  a flag\n"
            "  --a-rather-long-option-name VALUE\n"
            "           a help long enough to pass the width of a terminal, so that it goes\n"
            "           on in the column below\n"
            "  -o FILE  the output\n"
            "  --json   JSON\n"
            "  --csv    CSV\n");
}

TEST(HelpText, AWordLongerThanTheLineStandsOnALineOfItsOwn) {
  // Wider than any line can be. The word is neither cut nor joined to its neighbours: "short" and
  // "end" keep lines of their own, all at column 7, which is 2 + 3 for --a + 2.
  const std::string word(90, 'x');
  const std::string description = "short " + word + " end";
  const Definition definitions[] = {{"--a", description}};
  EXPECT_EQ(written([&](std::FILE* out) { writeDefinitions(out, definitions, 1); }),
            "  --a  short\n       " + word + "\n       end\n");
}

// The column where the description of a term line begins: after the term
// and a gap of at least two spaces; npos for a term alone on its line.
size_t descriptionColumn(const std::string& line) {
  const size_t term = line.find_first_not_of(' ');
  // Two spaces end the term, so the single space within "-o FILE" does not. For "  --short  a
  // flag" the term is at 2, the gap at 9 and the result is 11.
  const size_t gap = line.find("  ", term);
  if (gap == std::string::npos) return std::string::npos;
  return line.find_first_not_of(' ', gap);
}

// Below the first blank line: term lines at two spaces, every description
// and every continuation in one column; no line wider than 79.
void expectAlignedDefinitions(const std::string& help, const std::string& name) {
  SCOPED_TRACE(name + "\n" + help);
  size_t column = std::string::npos;
  bool inDefinitions = false;
  for (const std::string& line : linesOf(help)) {
    // Applies to the summary too, which stands before the first blank line.
    EXPECT_LE(line.size(), 79u) << line;
    // A blank line or a heading that ends in a colon starts a new block, and each block may have a
    // column of its own.
    if (line.empty() || line.back() == ':') {
      inDefinitions = true;
      column = std::string::npos;
      continue;
    }
    // The summary is also indented by two spaces and would be mistaken for terms.
    if (!inDefinitions) continue;
    const size_t indent = line.find_first_not_of(' ');
    // At two spaces the line begins with a term and its description is searched for; at any other
    // indent the line is itself a description or its continuation.
    const size_t at = indent == 2 ? descriptionColumn(line) : indent;
    if (at == std::string::npos) continue;  // a long term; its description follows
    // The first description of a block sets the column that the rest of the block is held to.
    if (column == std::string::npos) column = at;
    EXPECT_EQ(at, column) << line;
  }
}

TEST(HelpText, EveryCommandsHelpIsAlignedAndBeginsWithItsUsageLine) {
  for (const Command* command : kCommandList) {
    const std::string help = written([&](std::FILE* out) { writeHelp(out, command->syntax); });
    const std::string usage = written([&](std::FILE* out) { writeUsageLine(out, command->syntax); });
    EXPECT_EQ(help.compare(0, usage.size(), usage), 0) << help;
    EXPECT_EQ(usage.rfind("usage: playactivity " + std::string(command->syntax.name), 0), 0u) << usage;
    // The usage line is one line, however long.
    EXPECT_EQ(usage.find('\n'), usage.size() - 1);
    // The usage line is cut off first, since it may be wider than the 79 characters allowed here.
    expectAlignedDefinitions(help.substr(usage.size()), command->syntax.name);
  }
}

// The reader marks the options it has seen, and their groups, one bit each.
TEST(HelpText, EveryCommandsTableFitsTheReader) {
  for (const Command* command : kCommandList) {
    const CommandSyntax& syntax = command->syntax;
    EXPECT_LE(syntax.optionCount, kMaxOptionsPerCommand) << syntax.name;
    EXPECT_LE(syntax.operandCount, kMaxOperandsPerCommand) << syntax.name;
    for (size_t i = 0; i < syntax.optionCount; ++i) {
      EXPECT_GE(syntax.options[i].group, 0) << syntax.name;
      // A group number picks a bit, so the numbers run from 0 to 31.
      EXPECT_LT(syntax.options[i].group, 32) << syntax.name;
    }
  }
}

TEST(HelpText, TheProgramsHelpListsEveryCommandAligned) {
  const std::string help = written([&](std::FILE* out) { writeProgramUsage(out); });
  expectAlignedDefinitions(help, "playactivity --help");
  for (const Command* command : kCommandList) {
    // The line break and two spaces demand that the name begins a term line; a mention within a
    // description would not do.
    EXPECT_NE(help.find("\n  " + std::string(command->syntax.name)), std::string::npos) << command->syntax.name;
  }
}

// The message, then the command's help, or the program's usage without a
// command.
TEST(HelpText, AWrongLineSaysWhyThenShowsTheUsage) {
  // The first three rows fail inside a command and the last before any command is known, which
  // decides whose usage follows the message.
  const struct {
    std::vector<const char*> argv;
    std::string message;
    std::string usageLine;
  } cases[] = {
      {{"playactivity", "start", ""}, "the game path is empty", "usage: playactivity start PATH\n"},
      {{"playactivity", "time", "a", "--human", "--human"}, "repeated option: --human",
       "usage: playactivity time PATH [--human]\n"},
      {{"playactivity", "run", "g"}, "missing the command after --", "usage: playactivity run PATH"},
      {{"playactivity", "play"}, "unknown command: play", "usage: playactivity COMMAND [ARGUMENTS]\n"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    // Added to a copy to close the list like a real argv; argc is taken from the original and does
    // not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(c.argv.size());
    const ProgramLine line = readProgramLine(argc, argv.data());
    // Holds the error of the program line; when a command was found, its own reader fills it in
    // below.
    LineError error = line.error;
    // Stays null when no command was recognised, and writeUsageError then shows the program's
    // usage.
    const CommandSyntax* syntax = nullptr;
    if (line.kind == ProgramLine::Kind::Command) {
      WordsTaken taken;
      // The command's reader gets the words after the program's name and its own, hence two fewer
      // and two further on.
      ASSERT_EQ(line.command->read(*line.command, argc - 2, argv.data() + 2, error, taken), LineReading::Wrong)
          << c.message;
      syntax = &line.command->syntax;
    } else {
      ASSERT_EQ(line.kind, ProgramLine::Kind::UsageError) << c.message;
    }
    const std::string usage = written([&](std::FILE* out) {
      if (syntax != nullptr) {
        writeHelp(out, *syntax);
      } else {
        writeProgramUsage(out);
      }
    });
    EXPECT_EQ(usage.rfind(c.usageLine, 0), 0u) << usage;
    // The usage after the message must be the same text that help prints, not a shorter form of
    // it.
    EXPECT_EQ(written([&](std::FILE* out) { writeUsageError(out, error, syntax); }),
              "playactivity: " + c.message + "\n" + usage);
  }
}

// What the existing scripts and documents show.
TEST(HelpText, UsageLinesOfTheCommands) {
  // Whole lines, compared to the letter. Brackets mark what may be left out, and a bar between
  // options marks those that exclude each other; move and import offer --json without --csv.
  const struct {
    const char* command;
    const char* usage;
  } cases[] = {
      {"start", "usage: playactivity start PATH\n"},
      {"time", "usage: playactivity time PATH [--human]\n"},
      {"history", "usage: playactivity history [PATH] [--json | --csv]\n"},
      {"run", "usage: playactivity run PATH [--checkpoint SECONDS] [--verbose] [--report FILE] -- COMMAND [ARG...]\n"},
      {"move", "usage: playactivity move OLD_PATH NEW_PATH [--dry-run] [--json] [--force]\n"},
      {"import", "usage: playactivity import retroarch DIR [--dry-run] [--json] [--system FOLDER]\n"},
      {"stats",
       "usage: playactivity stats [PATH] [--by PERIOD] [--from DATE] [--to DATE] [--json | --csv]\n"},
      {"report", "usage: playactivity report [-o FILE] [--year YYYY]\n"},
      {"recent", "usage: playactivity recent [N] [--json | --csv]\n"},
  };
  for (const auto& c : cases) {
    const Command* command = findCommand(c.command);
    // Stops here if a command was renamed or dropped, before its syntax is read through a null
    // pointer.
    ASSERT_NE(command, nullptr) << c.command;
    EXPECT_EQ(written([&](std::FILE* out) { writeUsageLine(out, command->syntax); }), c.usage);
  }
}

}  // namespace
}  // namespace playactivity_cli
