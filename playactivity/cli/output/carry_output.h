// What merge, move and import have in common: each hands one carry of the
// core (carry/) its request and prints the result in the line's format, or
// the core's problem on standard error; the totals that the carries which
// add sessions report.
#pragma once

#include <cstddef>
#include <cstdio>

#include "problem.h"
#include "carry/session_carry.h"
#include "command_line.h"
#include "database_problem.h"
#include "exit_status.h"
#include "formatter.h"

namespace playactivity_cli {

// Runs one carry of the core and prints its result in the invocation's
// format, or the core's problem on standard error; the exit status.
template <typename Request, typename Result>
int runCarry(bool (*carry)(const Request&, Result&, playactivity::Problem&), const Request& request,
             void (*print)(Formatter&, const Result&), Format format) {
  Result result;
  playactivity::Problem problem;
  if (!carry(request, result, problem)) return reportProblem(problem);
  Formatter out(stdout, format);
  print(out, result);
  return kDone;
}

// The members every carry that adds sessions reports, in this order.
constexpr size_t kTotalsMemberCount = 4;
void putTotalsMembers(const playactivity::CarryTotals& totals, bool dryRun, Member* members);

// "added 2 games, 5 sessions, 3600 seconds (1h 0m)"; "would add" for a dry run.
void writeTotalsLine(Formatter& out, const playactivity::CarryTotals& totals, bool dryRun);

}  // namespace playactivity_cli
