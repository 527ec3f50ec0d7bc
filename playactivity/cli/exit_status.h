// The program's exit statuses.
#pragma once

#include <cstdio>

namespace playactivity_cli {

constexpr int kDone = 0;
// The library ended the process or reported a failure, or the output could
// not be written.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// The line for a command that found no memory for what it keeps; the failure
// status.
inline int reportOutOfMemory() {
  std::fputs("playactivity: out of memory\n", stderr);
  return kFailed;
}

}  // namespace playactivity_cli
