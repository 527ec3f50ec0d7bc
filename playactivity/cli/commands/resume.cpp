// `playactivity resume`: opens a session of the game that the launch-command
// file names.
#include <sqlite3.h>

#include <cstdio>

#include "command_line.h"
#include "core_failures.h"
#include "exit_status.h"
#include "sessions.h"

namespace playactivity_cli {

namespace {

// Asks the core which game can be resumed and opens a session for its id; the struct is empty
// because the command takes no options or operands.
struct Resume {};

int resume(const Resume&) {
  const int romId = playactivity::resumableGame(kCommandFailures);
  // Must come before the -1 test, or a failure already told could be followed by a misleading "no
  // active rom".
  if (coreFailureTold()) return kFailed;
  if (romId == -1) {
    std::fputs("Error: no active rom\n", stderr);
    return kFailed;
  }
  const int rc = playactivity::openSession(romId, kCommandFailures);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "cannot record the resumed session");
}

}  // namespace

extern const Command kResumeCommand = makeCommand<Resume, resume>(
    syntaxOf("resume", "open a session of the game named in the launch-command file"), kWritesHistory);

}  // namespace playactivity_cli
