// `playactivity start PATH`: opens a session of the game (registering a new
// game), as the library's start does.
#include <sqlite3.h>

#include "command_line.h"
#include "core_failures.h"
#include "exit_status.h"
#include "option_values.h"
#include "sessions.h"

namespace playactivity_cli {

namespace {

struct Start {
  const char* path = nullptr;
};

constexpr Operand kOperands[] = {kGameOperand<&Start::path>};

int start(const Start& values) {
  int romId = -1;
  const int rc = playactivity::startGame(values.path, kCommandFailures, romId);
  if (rc == SQLITE_OK) return kDone;
  if (romId == -1) return reportWriteFailure(rc == SQLITE_NOTFOUND ? SQLITE_OK : rc, "cannot register %s", values.path);
  return reportWriteFailure(rc, "cannot record the session of %s", values.path);
}

}  // namespace

extern const Command kStartCommand = makeCommand<Start, start>(
    syntaxWithOperands("start", "open a play session of the game at PATH (registering a new game)", kOperands),
    kWritesHistory);

}  // namespace playactivity_cli
