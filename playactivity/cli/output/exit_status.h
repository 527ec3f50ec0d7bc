// The program's exit statuses.
#pragma once

namespace playactivity_cli {

constexpr int kDone = 0;
// The library ended the process or reported a failure, or the output could
// not be written.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

}  // namespace playactivity_cli
