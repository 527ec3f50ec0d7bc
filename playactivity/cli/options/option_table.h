// A command's syntax as one table: the options it takes (long and short
// names, whether a value follows and what it must be, the help, where the
// value goes), its operands, a word that must follow its name, the words it
// passes on after "--". One reader serves every table, and the usage line
// and the help come from the same table, so they cannot drift apart.
//
// The reader's rules, the same for every command:
// - options and operands may come in any order; "--" ends the options (after
//   it a word that begins with '-' is an operand), and for a command that
//   takes the rest of the line the words after the first "--" are that rest;
// - "-h" or "--help" anywhere before "--" asks for the help, whatever else
//   the line holds;
// - a value follows its option as the next word, whatever it looks like;
// - "-" alone is an operand;
// - no option may come twice, nor two of one group (--json | --csv), and no
//   operand and no value may be empty.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>


namespace playactivity_cli {

// A value that an option may set, and whether it did.
template <typename T>
struct Given {
  bool given = false;
  T value{};
};

// Takes an option's or operand's value into the command's own values (the
// struct its table was made for); false when the value is not one it takes
// (the value is never null; a flag gets "").
using StoreValue = bool (*)(void* values, const char* value);

struct Option {
  const char* longName;     // "--by"; null when the option has only a short name
  char shortName;           // 'o' for -o; 0 for none
  const char* placeholder;  // "PERIOD"; null for a flag, which takes no value
  const char* help;
  StoreValue store;
  // The message for a value that `store` refuses, before the value:
  // "not a period (day, week, month or year): ".
  const char* wrongValue;
  // Options of the same non-zero group exclude each other.
  int group;
};

struct Operand {
  const char* placeholder;  // "PATH"
  // What it is, for the messages: "missing the game path", "the game path is
  // empty".
  const char* what;
  StoreValue store;
  bool optional;
  const char* help;  // null: the help does not list it
  // The message for a word that `store` refuses, before the word; null for
  // an operand that takes any word.
  const char* wrongValue = nullptr;
  // The last operand only: it takes every further word too ("N..."), each
  // handed to `store` in turn.
  bool repeats = false;
};

// A word that must follow the command's name (`import retroarch`): one of
// `words`.
struct Subcommand {
  const char* const* words;
  size_t wordCount;
  const char* what;     // "what to import (retroarch)": "missing what to import (retroarch)"
  const char* unknown;  // "unknown source: ", before the word given
  StoreValue store;     // gets the word
};

// The words after "--" (`run ... -- COMMAND ARG...`): at least one, the
// first not empty.
struct Rest {
  const char* placeholder;  // "COMMAND [ARG...]"
  const char* what;         // "the command": "missing the command after --"
  // Gets the words, null-terminated as argv is, and how many.
  void (*store)(void* values, const char* const* words, int count);
};

// The most options and operands a command may have.
inline constexpr size_t kMaxOptionsPerCommand = 32;
inline constexpr size_t kMaxOperandsPerCommand = 4;

struct CommandSyntax {
  const char* name;
  const char* summary;
  const Subcommand* subcommand;  // null: none
  const Option* options;
  size_t optionCount;
  const Operand* operands;
  size_t operandCount;
  const Rest* rest;  // null: none
};

// What is wrong with a command line: the message is `text`, then `detail`
// (the word at fault, or what is missing), then `end`.
struct LineError {
  const char* text = "";
  std::string_view detail;
  const char* end = "";
};

enum class LineReading { Read, Help, Wrong };

// The words a line gave, as the table took them: each option's value ("" for
// a flag; null: not given) and each operand's word, by their places in the
// table, the word after the command's name, the rest after "--".
struct WordsTaken {
  const char* options[kMaxOptionsPerCommand] = {};
  const char* operands[kMaxOperandsPerCommand] = {};
  const char* word = nullptr;
  const char* const* rest = nullptr;
  int restCount = 0;
};

// "-h" or "--help".
bool asksForHelp(std::string_view word);

// Reads a command's words (those after its name, `count` of them, followed
// by a null pointer as in argv) by its syntax into `values`, the struct its
// table's stores were made for. Read: the values are filled in (and `taken`
// says from which words); Help: the line asks for the help; Wrong: `error`
// says why.
LineReading readCommandLine(const CommandSyntax& syntax, int count, const char* const* words, void* values,
                            LineError& error, WordsTaken& taken);

// "NAME WORD OPERANDS [OPTIONS] [-- REST]": "stats [PATH] [--by PERIOD] ...
// [--json | --csv]"; without the options, "run PATH -- COMMAND [ARG...]".
struct Synopsis {
  char text[160];
};
Synopsis synopsisOf(const CommandSyntax& syntax, bool withOptions);

// "usage: playactivity " and the synopsis, on one line.
void writeUsageLine(std::FILE* out, const CommandSyntax& syntax);
// The usage line, the summary, then each operand and option with its help
// in aligned columns.
void writeHelp(std::FILE* out, const CommandSyntax& syntax);

// An entry of a two-column list: a term and its description.
struct Definition {
  std::string_view term;
  std::string_view description;
};

// Terms indented by two, descriptions in one column after the longest term
// (up to a limit), wrapped to the width of a terminal. A term too long for
// the column has its description on the next line, in the column.
void writeDefinitions(std::FILE* out, const Definition* definitions, size_t count);

// The stores of the tables, each for a member of a command's values: a
// flag, a text that must not be empty, a value parsed by `Parse`, a given
// value parsed by `Parse`, a constant.
template <typename MemberPointer>
struct MemberOf;
template <typename Values, typename T>
struct MemberOf<T Values::*> {
  using Owner = Values;
  using Type = T;
};
template <auto Member>
auto& memberIn(void* values) {
  return static_cast<typename MemberOf<decltype(Member)>::Owner*>(values)->*Member;
}

template <auto Member>
bool storeFlag(void* values, const char*) {
  memberIn<Member>(values) = true;
  return true;
}

template <auto Member>
bool storeText(void* values, const char* value) {
  if (value[0] == '\0') return false;
  memberIn<Member>(values) = value;
  return true;
}

template <auto Member, auto Parse>
bool storeParsed(void* values, const char* value) {
  return Parse(value, memberIn<Member>(values));
}

template <auto Member, auto Parse>
bool storeGiven(void* values, const char* value) {
  auto& given = memberIn<Member>(values);
  given.given = Parse(value, given.value);
  return given.given;
}

template <auto Member, auto Constant>
bool storeConstant(void* values, const char*) {
  memberIn<Member>(values) = Constant;
  return true;
}

template <auto Words, auto Count>
void storeRest(void* values, const char* const* words, int count) {
  memberIn<Words>(values) = words;
  memberIn<Count>(values) = count;
}

}  // namespace playactivity_cli
