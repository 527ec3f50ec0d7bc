// `playactivity time PATH [--human]`: the play time of one game.
#include "command_line.h"
#include "core_failures.h"
#include "option_values.h"
#include "play_time_answer.h"
#include "sessions.h"

namespace playactivity_cli {

namespace {

struct Time {
  const char* path = nullptr;
  bool human = false;
};

constexpr Option kOptions[] = {kHumanOption<&Time::human>};
constexpr Operand kOperands[] = {kGameOperand<&Time::path>};

// The library's result goes straight to answerPlayTime, whose return value becomes the exit
// status; human affects only how the answer is given, not the lookup.
int time(const Time& values) {
  return answerPlayTime(playactivity::playTimeOf(values.path, kCommandFailures), values.human);
}

}  // namespace

// The 0 leaves out kWritesHistory, which stop and trim pass.
extern const Command kTimeCommand =
    makeCommand<Time, time>(syntaxOf("time", "play time of the game at PATH, in seconds", kOptions, kOperands), 0);

}  // namespace playactivity_cli
