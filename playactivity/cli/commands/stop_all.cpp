// `playactivity stop-all`: closes every open session of every game (the boot
// line's, after a power cut). Without a database there is nothing to close,
// and nothing is made.
#include <sqlite3.h>

#include "command_line.h"
#include "core_failures.h"
#include "exit_status.h"
#include "sessions.h"

namespace playactivity_cli {

namespace {

struct StopAll {};

int stopAll(const StopAll&) {
  const int rc = playactivity::closeAllSessionsIfAny(kCommandFailures);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "stop-all failed");
}

}  // namespace

extern const Command kStopAllCommand =
    makeCommand<StopAll, stopAll>(syntaxOf("stop-all", "close every open session of every game"), kWritesHistory);

}  // namespace playactivity_cli
