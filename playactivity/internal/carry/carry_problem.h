// Why a carry (merge, move, import) did not happen, as the one line that the
// person who asked for it reads: the file or path at fault and what is wrong
// with it. The carry functions print nothing; their caller shows the line.
#pragma once

#include <cstddef>

namespace playactivity {

constexpr size_t kCarryProblemSize = 1024;

struct CarryProblem {
  char text[kCarryProblemSize] = "";
};

// Formats the line (printf's forms); a line too long is cut.
void describeProblem(CarryProblem& problem, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace playactivity
