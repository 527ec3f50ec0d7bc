// playactivity: play sessions and play statistics of the handheld's games
// from the command line, for launch scripts, menus and people at a shell.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "commands.h"
#include "exit_status.h"
#include "formatter.h"

namespace {

using playactivity_cli::Invocation;

// Whatever stdio still holds must reach the file: a full card or a closed
// pipe fails the command rather than leaving a cut answer that looks whole.
int finishOutput(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return playactivity_cli::reportFailure("cannot write the output: %s", std::strerror(errno));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Exports can be large; a pipe or a file takes them in big writes.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  const Invocation invocation = playactivity_cli::parseCommandLine(argc, argv);
  switch (invocation.kind) {
    case Invocation::Kind::Help:
      playactivity_cli::printUsage(stdout, invocation);
      return finishOutput(playactivity_cli::kDone);
    case Invocation::Kind::Version:
      playactivity_cli::Formatter(stdout, playactivity_cli::Format::Text).line("playactivity %s", PLAYACTIVITY_VERSION);
      return finishOutput(playactivity_cli::kDone);
    case Invocation::Kind::UsageError:
      return playactivity_cli::reportUsageError(invocation);
    case Invocation::Kind::Run:
      break;
  }
  return finishOutput(playactivity_cli::runCommand(invocation));
}
