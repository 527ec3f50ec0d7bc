// Why a call of the core did not happen: SQLite's result code and the
// system's error when they are known, and the one line that the person who
// asked for it reads (the file or path at fault and what is wrong with it).
// The opens, the reads of the play record, a checkpoint, the carries (merge,
// move, import) and the repair give it; the core prints nothing, and its
// caller shows the line.
//
// The library's exported functions are the exception: what they print is
// told as it happens (database.h's FailureReport), because those lines come
// in the middle of a call, among its other lines.
#pragma once

#include <cstddef>

namespace playactivity {

constexpr size_t kProblemSize = 1024;

struct Problem {
  int code = 0;         // SQLite's result code; 0 (SQLITE_OK) when not SQLite's
  int systemError = 0;  // errno; 0 when unknown
  char text[kProblemSize] = "";
  bool happened() const { return text[0] != '\0'; }
};

// Formats the line (printf's forms); a line too long is cut.
void describeProblem(Problem& problem, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace playactivity
