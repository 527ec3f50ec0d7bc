// Why a call of the core did not happen, as the one line that the person who
// asked for it reads: the file or path at fault and what is wrong with it.
// The carries (merge, move, import) and the repair return it; the core
// prints nothing, and its caller shows the line.
#pragma once

#include <cstddef>

namespace playactivity {

constexpr size_t kProblemSize = 1024;

struct Problem {
  char text[kProblemSize] = "";
};

// Formats the line (printf's forms); a line too long is cut.
void describeProblem(Problem& problem, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace playactivity
