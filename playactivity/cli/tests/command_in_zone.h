// The command as a test runs it in a time zone of its choosing.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace playactivity_test {

// `playactivity ARGS...` with TZ set to `timezone`.
inline testing_support::ProcessResult playactivityIn(const std::string& timezone,
                                                     const std::vector<std::string>& args) {
  return testing_support::runProgram(PLAYACTIVITY_BINARY, args, {{"TZ", timezone}});
}

}  // namespace playactivity_test
