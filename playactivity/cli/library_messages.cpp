#include "library_messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "write_all.h"

namespace playactivity_cli {

namespace {

// One capture at a time; the state is static because the exit handler must
// reach it when the library ends the process.
int gSavedOutput = -1;
int gCaught = -1;
AfterMessages gAfterMessages = nullptr;
InsteadOfMessages gInsteadOfMessages = nullptr;
bool gToldInstead = false;
bool gExitHandlerRegistered = false;

// Copies the caught text to standard error, ending it with a line end so that
// what follows starts a line of its own; true when there was any.
bool passOnToStandardError(int caught) {
  bool any = false;
  char last = '\n';
  if (lseek(caught, 0, SEEK_SET) != 0) return false;
  char buffer[4096];
  ssize_t count;
  while ((count = read(caught, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 || !fw::writeAll(STDERR_FILENO, {buffer, static_cast<size_t>(count)})) break;
    any = true;
    last = buffer[count - 1];
  }
  if (last != '\n') fw::writeAll(STDERR_FILENO, "\n");
  return any;
}

bool stopCatching() {
  if (gCaught < 0) return false;
  std::fflush(stdout);
  dup2(gSavedOutput, STDOUT_FILENO);
  close(gSavedOutput);
  const bool caughtAny = lseek(gCaught, 0, SEEK_END) > 0;
  const bool toldInstead = caughtAny && gInsteadOfMessages != nullptr && gInsteadOfMessages();
  gToldInstead = toldInstead;
  const bool any = toldInstead || passOnToStandardError(gCaught);
  close(gCaught);
  gSavedOutput = gCaught = -1;
  if (any && !toldInstead && gAfterMessages != nullptr) gAfterMessages();
  gAfterMessages = nullptr;
  gInsteadOfMessages = nullptr;
  return any;
}

// exit() runs its handlers before it flushes the streams, so the handler
// flushes the library's last words itself.
void stopCatchingAtExit() { stopCatching(); }

void startCatching(AfterMessages afterMessages, InsteadOfMessages insteadOfMessages) {
  gAfterMessages = afterMessages;
  gInsteadOfMessages = insteadOfMessages;
  if (!gExitHandlerRegistered) gExitHandlerRegistered = std::atexit(stopCatchingAtExit) == 0;
  // Without the handler, or without a memory file, the messages stay on
  // standard output.
  if (!gExitHandlerRegistered) return;
  std::fflush(stdout);
  const int caught = memfd_create("playactivity-messages", MFD_CLOEXEC);
  if (caught < 0) return;
  const int saved = dup(STDOUT_FILENO);
  if (saved < 0 || dup2(caught, STDOUT_FILENO) < 0) {
    if (saved >= 0) close(saved);
    close(caught);
    return;
  }
  gSavedOutput = saved;
  gCaught = caught;
}

}  // namespace

LibraryMessages::LibraryMessages(AfterMessages afterMessages, InsteadOfMessages insteadOfMessages) {
  startCatching(afterMessages, insteadOfMessages);
}

LibraryMessages::~LibraryMessages() { stopCatching(); }

bool LibraryMessages::finish() { return stopCatching(); }

bool LibraryMessages::toldInstead() const { return gToldInstead; }

}  // namespace playactivity_cli
