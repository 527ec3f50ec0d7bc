// `playactivity total [--human]`: the play time of every game played more
// than a minute.
#include "command_line.h"
#include "core_failures.h"
#include "option_values.h"
#include "play_time_answer.h"
#include "statistics.h"

namespace playactivity_cli {

namespace {

struct Total {
  bool human = false;
};

constexpr Option kOptions[] = {kHumanOption<&Total::human>};

int total(const Total& values) {
  return answerPlayTime(playactivity::totalPlayTime(kCommandFailures), values.human);
}

}  // namespace

extern const Command kTotalCommand = makeCommand<Total, total>(
    syntaxOf("total", "total play time of the games played more than a minute", kOptions), 0);

}  // namespace playactivity_cli
