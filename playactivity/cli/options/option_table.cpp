/*
 * Reads a command's words against its table, and prints the usage and help from that same table.
 * The reader walks the words once from left to right, hands each value to the table's own store
 * and notes in WordsTaken which word filled which place. It keeps the first fault it meets and
 * then scans the later words only for a request for help. The printing half builds synopses and
 * option terms in fixed buffers by appending, then lays out terms and descriptions in two columns.
 * Errors, taken words and definitions can point into the table or the line, so both must outlive
 * them.
 */
#include "option_table.h"

#include <cstring>

namespace playactivity_cli {

namespace {

// Lines of the help end before this column, unless one word is longer.
constexpr size_t kLineWidth = 79;
constexpr size_t kTermIndent = 2;
constexpr size_t kColumnGap = 2;
// A term longer than this has its description on the next line.
constexpr size_t kLongestTermInColumn = 24;
// Room for a term of the help, a synopsis the longest.
constexpr size_t kTermSize = sizeof(Synopsis::text);
// The reader keeps one bit per option in an unsigned, so raising this limit above 32 also needs a
// wider mask.
constexpr size_t kMaxOptions = kMaxOptionsPerCommand;

// A word that names an option rather than an operand ("-" alone is one).
bool looksLikeOption(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// The short form matches only as a whole two-character word, so "-ofile" names nothing and ends as
// an unknown option. So does "--by=week", because a long name must be equal to the word.
bool names(const Option& option, std::string_view word) {
  if (option.longName != nullptr && word == option.longName) return true;
  return option.shortName != 0 && word.size() == 2 && word[0] == '-' && word[1] == option.shortName;
}

// The name that the usage line shows: the short one when there is one.
void appendName(char (&text)[kTermSize], const Option& option) {
  const size_t used = std::strlen(text);
  if (option.shortName != 0) {
    std::snprintf(text + used, kTermSize - used, "-%c", option.shortName);
  } else {
    std::snprintf(text + used, kTermSize - used, "%s", option.longName);
  }
}

// The text must already be terminated, since strlen finds its end. snprintf gets only the room
// that is left, so what does not fit is cut off and the terminator stays inside the buffer.
void append(char (&text)[kTermSize], const char* more) {
  const size_t used = std::strlen(text);
  std::snprintf(text + used, kTermSize - used, "%s", more);
}

// Serves one line: the marks for options, groups and operands start clear and are not reset, so
// `read` is called once on each reader.
class LineReader {
 public:
  LineReader(const CommandSyntax& syntax, void* values, LineError& error, WordsTaken& taken)
      : syntax_(syntax), values_(values), error_(error), taken_(taken) {}

  LineReading read(int count, const char* const* words) {
    int i = 0;
    if (syntax_.subcommand != nullptr) {
      // Tested before the subcommand is looked up, so `import --help` gives the help rather than
      // an unknown source.
      if (count > 0 && asksForHelp(words[0])) return LineReading::Help;
      if (count == 0) {
        fail("missing ", syntax_.subcommand->what);
        return LineReading::Wrong;
      }
      // An unknown word only records the fault. The loop below still runs, because a later --help
      // wins over it.
      readSubcommand(words[i++]);
    }
    bool optionsEnded = false;
    for (; i < count; ++i) {
      const std::string_view word = words[i];
      if (!optionsEnded && word == "--") {
        if (syntax_.rest != nullptr) {
          // These words are not examined here, so a --help among them belongs to the rest. The
          // pointer leads into the caller's words, not to a copy.
          taken_.rest = words + i + 1;
          taken_.restCount = count - i - 1;
          syntax_.rest->store(values_, taken_.rest, taken_.restCount);
          break;
        }
        // Only the first "--" is dropped; a second one is read as an operand.
        optionsEnded = true;
      } else if (!optionsEnded && asksForHelp(word)) {
        return LineReading::Help;
      } else if (wrong_) {
        // Only a request for help still counts.
      } else if (!optionsEnded && looksLikeOption(word)) {
        // Skipping the value keeps it from being read as a word of its own: in `--by --help` the
        // option's store gets "--help", and no help is asked for.
        i += readOption(word, i + 1 < count ? words[i + 1] : nullptr);
      } else {
        readOperand(words[i]);
      }
    }
    // Missing words are looked for only on a line without a fault, so the message of the first
    // fault is not replaced.
    if (!wrong_) checkComplete();
    return wrong_ ? LineReading::Wrong : LineReading::Read;
  }

 private:
  void fail(const char* text, std::string_view detail, const char* end = "") {
    wrong_ = true;
    error_.text = text;
    error_.detail = detail;
    error_.end = end;
  }

  void readSubcommand(const char* word) {
    const Subcommand& subcommand = *syntax_.subcommand;
    for (size_t w = 0; w < subcommand.wordCount; ++w) {
      if (std::strcmp(word, subcommand.words[w]) == 0) {
        // Keeps the table's string rather than the typed one, so it lives as long as the table.
        taken_.word = subcommand.words[w];
        subcommand.store(values_, taken_.word);
        return;
      }
    }
    fail(subcommand.unknown, word);
  }

  // Returns how many words after this one it took (its value).
  int readOption(std::string_view word, const char* next) {
    const Option* option = find(word);
    if (option == nullptr) {
      fail("unknown option: ", word);
      return 0;
    }
    // `find` returns a pointer into the table, so the difference is the option's place. `find`
    // also stops at kMaxOptions, which keeps the shift within the bits of seen_.
    const size_t index = static_cast<size_t>(option - syntax_.options);
    if (seen_ & (1u << index)) {
      fail("repeated option: ", word);
      return 0;
    }
    // Tested after the repeat, so `--json --json` is a repeated option, while `--json --csv` finds
    // the bit of the shared group set and is a conflicting one. Group 0 has no bit and excludes
    // nothing; other group numbers must be below 32.
    if (option->group != 0 && (groups_ & (1u << option->group))) {
      fail("conflicting option: ", word);
      return 0;
    }
    seen_ |= 1u << index;
    if (option->group != 0) groups_ |= 1u << option->group;
    if (option->placeholder == nullptr) {
      taken_.options[index] = "";
      option->store(values_, "");
      return 0;
    }
    // An empty value is as good as none.
    if (next == nullptr || next[0] == '\0') {
      fail("missing the value of ", word);
      return next == nullptr ? 0 : 1;
    }
    // Noted before the store runs, so a refused value is in `taken` too. Only a result of Read
    // makes `taken` meaningful.
    taken_.options[index] = next;
    if (!option->store(values_, next)) fail(option->wrongValue, next);
    return 1;
  }

  const Option* find(std::string_view word) const {
    for (size_t i = 0; i < syntax_.optionCount && i < kMaxOptions; ++i) {
      if (names(syntax_.options[i], word)) return &syntax_.options[i];
    }
    return nullptr;
  }

  void readOperand(const char* word) {
    // True when every place is filled and the last one repeats. With one repeating operand, the
    // first word takes place 0 and raises operands_ to 1; each later word then goes to place 0
    // again. The test for operands_ > 0 keeps the index from going below zero when the table has
    // no operands.
    const bool again = operands_ == syntax_.operandCount && operands_ > 0 && syntax_.operands[operands_ - 1].repeats;
    if (operands_ == syntax_.operandCount && !again) {
      fail("unexpected argument: ", word);
      return;
    }
    const size_t index = again ? operands_ - 1 : operands_++;
    const Operand& operand = syntax_.operands[index];
    if (word[0] == '\0') {
      fail("", operand.what, " is empty");
      return;
    }
    // A repeating operand overwrites its place, so `taken` ends with its last word, while `store`
    // was handed each one.
    if (index < kMaxOperandsPerCommand) taken_.operands[index] = word;
    if (!operand.store(values_, word)) fail(operand.wrongValue != nullptr ? operand.wrongValue : "", word);
  }

  void checkComplete() {
    // operands_ is the place of the first operand not given. Only that entry is tested, so a table
    // must list its required operands before its optional ones.
    if (operands_ < syntax_.operandCount && !syntax_.operands[operands_].optional) {
      fail("missing ", syntax_.operands[operands_].what);
    } else if (syntax_.rest != nullptr && (taken_.restCount == 0 || taken_.rest[0][0] == '\0')) {
      fail("missing ", syntax_.rest->what, " after --");
    }
  }

  const CommandSyntax& syntax_;
  void* values_;
  LineError& error_;
  WordsTaken& taken_;
  bool wrong_ = false;
  unsigned seen_ = 0;
  unsigned groups_ = 0;
  size_t operands_ = 0;
};

// "[--json | --csv]" for the options of `group`.
void appendGroup(char (&text)[kTermSize], const CommandSyntax& syntax, int group) {
  append(text, " [");
  bool first = true;
  for (size_t i = 0; i < syntax.optionCount; ++i) {
    if (syntax.options[i].group != group) continue;
    if (!first) append(text, " | ");
    first = false;
    appendName(text, syntax.options[i]);
  }
  append(text, "]");
}

// "NAME WORD OPERANDS".
void appendCommand(char (&text)[kTermSize], const CommandSyntax& syntax) {
  append(text, syntax.name);
  if (syntax.subcommand != nullptr) {
    for (size_t w = 0; w < syntax.subcommand->wordCount; ++w) {
      append(text, w == 0 ? " " : " | ");
      append(text, syntax.subcommand->words[w]);
    }
  }
  for (size_t i = 0; i < syntax.operandCount; ++i) {
    const Operand& operand = syntax.operands[i];
    append(text, operand.optional ? " [" : " ");
    append(text, operand.placeholder);
    if (operand.repeats) append(text, "...");
    if (operand.optional) append(text, "]");
  }
}

void appendRest(char (&text)[kTermSize], const CommandSyntax& syntax) {
  if (syntax.rest == nullptr) return;
  append(text, " -- ");
  append(text, syntax.rest->placeholder);
}

// A group is written whole where its first member stands, and its bit keeps later members from
// writing it again: with both in group 1, --json writes " [--json | --csv]" and --csv adds
// nothing.
void appendOptions(char (&text)[kTermSize], const CommandSyntax& syntax) {
  unsigned groupsShown = 0;
  for (size_t i = 0; i < syntax.optionCount; ++i) {
    const Option& option = syntax.options[i];
    if (option.group != 0) {
      if (!(groupsShown & (1u << option.group))) appendGroup(text, syntax, option.group);
      groupsShown |= 1u << option.group;
      continue;
    }
    append(text, " [");
    appendName(text, option);
    if (option.placeholder != nullptr) {
      append(text, " ");
      append(text, option.placeholder);
    }
    append(text, "]");
  }
}

// "-o, --output FILE", "--by PERIOD", "--json".
void optionTerm(char (&text)[kTermSize], const Option& option) {
  // Emptied first because `append` searches for the end of the text, and an option without a short
  // name writes nothing before that.
  text[0] = '\0';
  if (option.shortName != 0) {
    std::snprintf(text, kTermSize, "-%c%s", option.shortName, option.longName != nullptr ? ", " : "");
  }
  if (option.longName != nullptr) append(text, option.longName);
  if (option.placeholder != nullptr) {
    append(text, " ");
    append(text, option.placeholder);
  }
}

void writeSpaces(std::FILE* out, size_t count) {
  for (size_t i = 0; i < count; ++i) std::fputc(' ', out);
}

// Writes `text` word by word from `column` (where the cursor is), starting a
// new line indented to `column` before a word that would pass the width.
void writeWrapped(std::FILE* out, std::string_view text, size_t column) {
  size_t at = column;
  bool lineEmpty = true;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    const size_t length = end - i;
    // The 1 is the space before the word. From 70, a word of 8 ends at 79 and stays, while one of
    // 9 would reach 80 and moves down. The first word of a line is written whatever its length, so
    // an overlong word leaves no blank line above it.
    if (!lineEmpty && at + 1 + length > kLineWidth) {
      std::fputc('\n', out);
      writeSpaces(out, column);
      at = column;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      std::fputc(' ', out);
      ++at;
    }
    std::fwrite(text.data() + i, 1, length, out);
    at += length;
    lineEmpty = false;
    i = end;
  }
  std::fputc('\n', out);
}

}  // namespace

bool asksForHelp(std::string_view word) { return word == "-h" || word == "--help"; }

LineReading readCommandLine(const CommandSyntax& syntax, int count, const char* const* words, void* values,
                            LineError& error, WordsTaken& taken) {
  return LineReader(syntax, values, error, taken).read(count, words);
}

Synopsis synopsisOf(const CommandSyntax& syntax, bool withOptions) {
  Synopsis synopsis;
  synopsis.text[0] = '\0';
  appendCommand(synopsis.text, syntax);
  if (withOptions) appendOptions(synopsis.text, syntax);
  appendRest(synopsis.text, syntax);
  return synopsis;
}

void writeUsageLine(std::FILE* out, const CommandSyntax& syntax) {
  std::fprintf(out, "usage: playactivity %s\n", synopsisOf(syntax, true).text);
}

void writeHelp(std::FILE* out, const CommandSyntax& syntax) {
  writeUsageLine(out, syntax);
  writeSpaces(out, kTermIndent);
  writeWrapped(out, syntax.summary, kTermIndent);
  // Definitions hold views, not copies, so the option terms need storage that lasts until
  // writeDefinitions returns. The 4 extra entries are for operands.
  char terms[kMaxOptions + 4][kTermSize];
  Definition definitions[kMaxOptions + 4];
  size_t count = 0;
  for (size_t i = 0; i < syntax.operandCount && count < kMaxOptions + 4; ++i) {
    if (syntax.operands[i].help == nullptr) continue;
    definitions[count++] = {syntax.operands[i].placeholder, syntax.operands[i].help};
  }
  for (size_t i = 0; i < syntax.optionCount && count < kMaxOptions + 4; ++i) {
    // Built before the definition is made, because the view measures the text at that moment.
    optionTerm(terms[count], syntax.options[i]);
    definitions[count] = {terms[count], syntax.options[i].help};
    ++count;
  }
  if (count == 0) return;
  std::fputc('\n', out);
  writeDefinitions(out, definitions, count);
}

void writeDefinitions(std::FILE* out, const Definition* definitions, size_t count) {
  size_t termWidth = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t length = definitions[i].term.size();
    // An overlong term does not count, so it cannot push every description to the right.
    if (length <= kLongestTermInColumn && length > termWidth) termWidth = length;
  }
  // If "-o, --output FILE" (17) is the longest term counted, descriptions start at 2 + 17 + 2 =
  // 21. A term of 30 ends at 32, leaves no gap before 21, and so gets its description on the next
  // line.
  const size_t column = kTermIndent + termWidth + kColumnGap;
  for (size_t i = 0; i < count; ++i) {
    const Definition& definition = definitions[i];
    writeSpaces(out, kTermIndent);
    std::fwrite(definition.term.data(), 1, definition.term.size(), out);
    const size_t at = kTermIndent + definition.term.size();
    if (at + kColumnGap > column) {
      std::fputc('\n', out);
      writeSpaces(out, column);
    } else {
      writeSpaces(out, column - at);
    }
    writeWrapped(out, definition.description, column);
  }
}

}  // namespace playactivity_cli
