// `playactivity stop PATH`: closes every open session of the game.
#include <sqlite3.h>

#include "command_line.h"
#include "core_failures.h"
#include "exit_status.h"
#include "option_values.h"
#include "sessions.h"

namespace playactivity_cli {

namespace {

struct Stop {
  const char* path = nullptr;
};

constexpr Operand kOperands[] = {kGameOperand<&Stop::path>};

// Stop looks the game up as the library does (adopting an orphan row named
// like it, never registering), and a session it could not close fails it.
int stop(const Stop& values) {
  int romId = -1;
  const int rc = playactivity::stopGame(values.path, kCommandFailures, romId);
  if (coreFailureTold()) return kFailed;
  if (romId == -1) return reportFailure("no game at %s", values.path);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "cannot close the sessions of %s", values.path);
}

}  // namespace

extern const Command kStopCommand = makeCommand<Stop, stop>(
    syntaxWithOperands("stop", "close every open session of the game at PATH", kOperands), kWritesHistory);

}  // namespace playactivity_cli
