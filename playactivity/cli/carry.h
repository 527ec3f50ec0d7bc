// What the merge, move and import commands share: their command lines, the
// running of a carry, and the lines and JSON members they print. The
// carrying itself is the core's (carry/merge_database.h, carry/move_game.h,
// carry/import_runtime_logs.h).
#pragma once

#include <cstdio>
#include <string_view>

#include "carry/carry_problem.h"
#include "carry/session_carry.h"
#include "command_line.h"
#include "exit_status.h"

namespace playactivity_cli {

// The words of one carry command: --dry-run, --json, and, when the command
// takes them, --system FOLDER and --force; then `wanted` operands. "--"
// ends the options.
struct CarryArguments {
  bool dryRun = false;
  bool json = false;
  bool force = false;
  const char* system = nullptr;
  const char* operands[2] = {nullptr, nullptr};
};

enum CarryOptions : unsigned { kCarryBasics = 0, kSystemOption = 1, kForceOption = 2 };

// False with the invocation's error set (for reportUsageError) when the
// words are wrong.
bool parseCarryArguments(Invocation& invocation, int wanted, unsigned options, CarryArguments& out);

// Runs one carry of the core and prints its result (`json` for scripts), or
// the core's problem on standard error when the carry failed; the exit
// status.
template <typename Request, typename Result>
int runCarry(bool (*carry)(const Request&, Result&, playactivity::CarryProblem&), const Request& request,
             void (*print)(const Result&, bool json), bool json) {
  Result result;
  playactivity::CarryProblem problem;
  if (!carry(request, result, problem)) return reportFailure("%s", problem.text);
  print(result, json);
  return kDone;
}

// "1 session", "2 sessions".
const char* plural(long long count, const char* one, const char* many);

// "added" or "would add" lines for people, or the members of a JSON object
// (without the braces) for scripts.
void printTotals(std::FILE* out, const playactivity::CarryTotals& totals, bool dryRun, bool json);

// Writes `text` as a JSON string.
void printJsonString(std::FILE* out, std::string_view text);

}  // namespace playactivity_cli
