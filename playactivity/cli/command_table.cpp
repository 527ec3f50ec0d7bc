#include "command_table.h"

#include "command_line.h"
#include "database_problem.h"
#include "exit_status.h"

namespace playactivity_cli {

// Each command's row, made in its file under commands/.
extern const Command kStartCommand, kStopCommand, kStopAllCommand, kResumeCommand, kTimeCommand, kTotalCommand,
    kListCommand, kHistoryCommand, kRecentCommand, kRunCommand, kMergeCommand, kMoveCommand, kImportCommand,
    kForgetCommand, kTrimCommand, kStatsCommand, kGameCommand, kReportCommand, kCheckCommand, kRepairCommand;

namespace {

constexpr const Command* kCommands[] = {
    &kStartCommand,  &kStopCommand,  &kStopAllCommand, &kResumeCommand, &kTimeCommand,   &kTotalCommand,
    &kListCommand,   &kHistoryCommand, &kRecentCommand, &kRunCommand,   &kMergeCommand,  &kMoveCommand,
    &kImportCommand, &kForgetCommand, &kTrimCommand,   &kStatsCommand, &kGameCommand,   &kReportCommand,
    &kCheckCommand,  &kRepairCommand,
};

}  // namespace

const Command* const* CommandList::begin() const { return kCommands; }
const Command* const* CommandList::end() const { return kCommands + sizeof kCommands / sizeof kCommands[0]; }

const Command* findCommand(std::string_view name) {
  for (const Command* command : kCommands) {
    if (name == command->syntax.name) return command;
  }
  return nullptr;
}

bool readCommandWords(const Command& command, int count, const char* const* words, void* values, int& status) {
  LineError error;
  WordsTaken taken;
  switch (readCommandLine(command.syntax, count, words, values, error, taken)) {
    case LineReading::Help:
      writeHelp(stdout, command.syntax);
      status = kDone;
      return false;
    case LineReading::Wrong:
      status = reportUsageError(error, &command.syntax);
      return false;
    case LineReading::Read:
      break;
  }
  // A write could only spread the damage, and a read would answer from what
  // is left. The check reads every page of a file of ordinary size, and
  // only its header and schema beyond (database_health.h): a reader of a
  // large history keeps its speed, and meets deeper damage at the
  // statement that reads it.
  if (!(command.flags & kGoesOnAtDamage) && reportDamagedDatabase()) {
    status = kFailed;
    return false;
  }
  return true;
}

}  // namespace playactivity_cli
