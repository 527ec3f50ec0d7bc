/*
 * Formats a printf-style message into the problem's own fixed-size text, cutting off what does not
 * fit.
 */
#include "problem.h"

#include <cstdarg>
#include <cstdio>

namespace playactivity {

void describeProblem(Problem& problem, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(problem.text, sizeof problem.text, format, arguments);
  va_end(arguments);
}

}  // namespace playactivity
