// playactivity: play sessions and play statistics of the handheld's games
// from the command line, for launch scripts, menus and people at a shell.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_line.h"
#include "exit_status.h"
#include "formatter.h"

namespace {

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
  using playactivity_cli::ProgramLine;
  // Exports can be large; a pipe or a file takes them in big writes.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  const ProgramLine line = playactivity_cli::readProgramLine(argc, argv);
  switch (line.kind) {
    case ProgramLine::Kind::Help:
      playactivity_cli::writeProgramUsage(stdout);
      return finishOutput(playactivity_cli::kDone);
    case ProgramLine::Kind::Version:
      playactivity_cli::Formatter(stdout, playactivity_cli::Format::Text).line("playactivity %s", PLAYACTIVITY_VERSION);
      return finishOutput(playactivity_cli::kDone);
    case ProgramLine::Kind::UsageError:
      return playactivity_cli::reportUsageError(line.error, nullptr);
    case ProgramLine::Kind::Command:
      break;
  }
  return finishOutput(line.command->run(*line.command, argc - 2, argv + 2));
}
