// The program's commands: one row each, in the order the program's help
// lists them. A row is a command's syntax (its name, summary, options and
// operands: option_table.h), its function and its flags. Each command lives
// in a file of its own under commands/, where its options fill a struct of
// its own values; the row is made there (makeCommand) and listed in
// command_table.cpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "option_table.h"

namespace playactivity_cli {

struct Command;

// Reads the command's words (those after its name, `count` of them, then a
// null pointer as in argv) and runs it; the exit status.
using RunCommand = int (*)(const Command& command, int count, const char* const* words);
// Reads the words as the command would, into values that are then dropped,
// and runs nothing: what the line means, for the tests of the tables.
using ReadCommand = LineReading (*)(const Command& command, int count, const char* const* words, LineError& error,
                                    WordsTaken& taken);

enum CommandFlag : unsigned {
  // It goes on at a damaged game_logs.sqlite (run, which still runs the
  // game; check and repair, which are for that file). Every other command
  // stops there before it reads or writes anything.
  kGoesOnAtDamage = 1u << 0,
  // It may write game_logs.sqlite (a dry run writes nothing).
  kWritesHistory = 1u << 1,
};

struct Command {
  CommandSyntax syntax;
  RunCommand run;
  ReadCommand read;
  unsigned flags;
};

// Every command, in the order the program's help lists them.
struct CommandList {
  const Command* const* begin() const;
  const Command* const* end() const;
};
inline constexpr CommandList kCommandList{};

// Null when no command has the name.
const Command* findCommand(std::string_view name);

// Reads the words by the command's table into `values`. False, with the exit
// status, when the command does not run: the line asked for the help (printed
// on standard output), or was wrong (said on standard error, with the usage),
// or game_logs.sqlite is damaged and the command stops at that (said).
bool readCommandWords(const Command& command, int count, const char* const* words, void* values, int& status);

template <typename Values, int (*Run)(const Values&)>
int readThenRun(const Command& command, int count, const char* const* words) {
  Values values;
  int status = 0;
  if (!readCommandWords(command, count, words, &values, status)) return status;
  return Run(values);
}

template <typename Values>
LineReading readOnly(const Command& command, int count, const char* const* words, LineError& error,
                     WordsTaken& taken) {
  Values values;
  return readCommandLine(command.syntax, count, words, &values, error, taken);
}

// A command's row: `Run` gets the Values that the syntax's options and
// operands fill (each command's own struct, its defaults in its members).
template <typename Values, int (*Run)(const Values&)>
constexpr Command makeCommand(const CommandSyntax& syntax, unsigned flags) {
  return {syntax, readThenRun<Values, Run>, readOnly<Values>, flags};
}

// Syntax of a command with options and operands, counted from their tables.
template <size_t Options, size_t Operands>
constexpr CommandSyntax syntaxOf(const char* name, const char* summary, const Option (&options)[Options],
                                 const Operand (&operands)[Operands], const Subcommand* subcommand = nullptr,
                                 const Rest* rest = nullptr) {
  static_assert(Options <= kMaxOptionsPerCommand && Operands <= kMaxOperandsPerCommand, "more than the reader marks");
  return {name, summary, subcommand, options, Options, operands, Operands, rest};
}
template <size_t Options>
constexpr CommandSyntax syntaxOf(const char* name, const char* summary, const Option (&options)[Options]) {
  static_assert(Options <= kMaxOptionsPerCommand, "more than the reader marks");
  return {name, summary, nullptr, options, Options, nullptr, 0, nullptr};
}
template <size_t Operands>
constexpr CommandSyntax syntaxWithOperands(const char* name, const char* summary,
                                           const Operand (&operands)[Operands]) {
  static_assert(Operands <= kMaxOperandsPerCommand, "more than the reader marks");
  return {name, summary, nullptr, nullptr, 0, operands, Operands, nullptr};
}
constexpr CommandSyntax syntaxOf(const char* name, const char* summary) {
  return {name, summary, nullptr, nullptr, 0, nullptr, 0, nullptr};
}

}  // namespace playactivity_cli
