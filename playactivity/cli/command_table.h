// The program's commands, each with its syntax: the table of its options
// and operands (option_table.h) from which its reader, usage and help come.
#pragma once

#include <cstddef>
#include <string_view>

#include "option_table.h"

namespace playactivity_cli {

enum class Command {
  Start, Stop, StopAll, Resume, Time, Total, List, History, Run, Merge, Move, Import, Stats, Game, Report,
  Check, Repair
};

struct CommandDefinition {
  Command command;
  CommandSyntax syntax;
};

// Every command, in the order the program's help lists them.
struct CommandList {
  const CommandDefinition* begin() const;
  const CommandDefinition* end() const;
};
inline constexpr CommandList kCommandList{};

// Null when no command has the name.
const CommandDefinition* findCommand(std::string_view name);
const CommandDefinition& definitionOf(Command command);

}  // namespace playactivity_cli
