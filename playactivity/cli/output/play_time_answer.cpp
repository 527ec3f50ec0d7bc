/*
 * Checks for a core failure before printing anything, so a 0 that stands for a failed read never
 * appears as a play time.
 */
#include "play_time_answer.h"

#include <cstdio>

#include "core_failures.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"

namespace playactivity_cli {

int answerPlayTime(int seconds, bool human) {
  if (coreFailureTold()) return kFailed;
  Formatter out(stdout, Format::Text);
  if (human) {
    out.line("%s", fw::durationText(seconds).text);
  } else {
    out.line("%d", seconds);
  }
  return kDone;
}

}  // namespace playactivity_cli
