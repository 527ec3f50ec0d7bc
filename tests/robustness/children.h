// Child processes that the robustness tests start, kill and reap.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace robustness {

// Starts `program` with `args`, its output discarded; returns its pid.
pid_t spawnQuiet(const std::string& program, const std::vector<std::string>& args);

struct Ending {
  bool killed = false;  // ended by a signal
  int status = -1;      // exit status when it exited
};

// Waits for the child to end.
Ending reap(pid_t pid);

// Sends SIGKILL (the child may have ended already) and reaps it.
Ending killAndReap(pid_t pid);

// The median wall time of `runs` runs of `program` to completion.
std::chrono::microseconds medianRunTime(const std::string& program,
                                        const std::vector<std::string>& args, int runs);

}  // namespace robustness
