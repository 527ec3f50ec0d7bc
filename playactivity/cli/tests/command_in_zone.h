// The command as a test runs it in a time zone of its choosing.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace playactivity_test {

// Two zones six hours apart, both with daylight-saving time.
inline const std::string kBerlin = "Europe/Berlin";
inline const std::string kNewYork = "America/New_York";

// `playactivity ARGS...` with TZ set to `timezone`.
inline testing_support::ProcessResult playactivityIn(const std::string& timezone,
                                                     const std::vector<std::string>& args) {
  return testing_support::runProgram(PLAYACTIVITY_BINARY, args, {{"TZ", timezone}});
}

}  // namespace playactivity_test
