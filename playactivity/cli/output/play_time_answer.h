// The answer of `time` and `total`: one line, seconds or "1h 2m".
#pragma once

namespace playactivity_cli {

// Prints `seconds` (as 1h 2m when `human`) on standard output, unless the
// core told a failure while reading it (its readers answer 0 then): that
// fails the command. The exit status.
int answerPlayTime(int seconds, bool human);

}  // namespace playactivity_cli
