#include "carry_commands.h"

#include "carry/import_runtime_logs.h"
#include "carry/merge_database.h"
#include "carry/move_game.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"

namespace playactivity_cli {

namespace {

using playactivity::CarryTotals;

// Runs one carry of the core and prints its result in the invocation's
// format, or the core's problem on standard error; the exit status.
template <typename Request, typename Result>
int runCarry(bool (*carry)(const Request&, Result&, playactivity::CarryProblem&), const Request& request,
             void (*print)(Formatter&, const Result&), Format format) {
  Result result;
  playactivity::CarryProblem problem;
  if (!carry(request, result, problem)) return reportFailure("%s", problem.text);
  Formatter out(stdout, format);
  print(out, result);
  return kDone;
}

// The members every carry that adds sessions reports, in this order.
constexpr size_t kTotalsMemberCount = 4;
void putTotalsMembers(const CarryTotals& totals, bool dryRun, Member* members) {
  members[0] = {"dry_run", Value::boolean(dryRun)};
  members[1] = {"games_added", Value::integer(totals.gamesAdded)};
  members[2] = {"sessions_added", Value::integer(totals.sessionsAdded)};
  members[3] = {"seconds_added", Value::integer(totals.secondsAdded)};
}

// "added 2 games, 5 sessions, 3600 seconds (1h 0m)"; "would add" for a dry run.
void writeTotalsLine(Formatter& out, const CarryTotals& totals, bool dryRun) {
  out.line("%s %s, %s, %s (%s)", dryRun ? "would add" : "added", Counted(totals.gamesAdded, "game").text(),
           Counted(totals.sessionsAdded, "session").text(), Counted(totals.secondsAdded, "second").text(),
           fw::durationText(totals.secondsAdded).text);
}

// The other card's closed sessions that can never come over, by what they
// lack. Each member and line appears only when there are any, so that a
// merge without them prints what it always printed.
struct SessionsLeftOut {
  long long count;
  const char* member;
  const char* why;  // after "skipped N sessions"
};

void printMerge(Formatter& out, const playactivity::MergeResult& result) {
  const SessionsLeftOut leftOut[] = {
      {result.sessionsWithoutLength, "sessions_without_length_skipped",
       "whose play time is not a length in seconds"},
      {result.sessionsWithoutStart, "sessions_without_start_skipped", "without a start time"},
      {result.sessionsWithoutGame, "sessions_without_game_skipped", "without a game"},
  };
  constexpr size_t kLeftOutCount = sizeof leftOut / sizeof leftOut[0];

  Member members[1 + kTotalsMemberCount + 2 + kLeftOutCount];
  members[0] = {"source", Value::text(result.source)};
  putTotalsMembers(result.totals, result.dryRun, members + 1);
  members[5] = {"open_sessions_skipped", Value::integer(result.openSessionsSkipped)};
  members[6] = {"games_skipped", Value::integer(result.gamesSkipped)};
  size_t memberCount = 7;
  for (const SessionsLeftOut& sessions : leftOut) {
    if (sessions.count > 0) members[memberCount++] = {sessions.member, Value::integer(sessions.count)};
  }
  out.object(members, memberCount);

  writeTotalsLine(out, result.totals, result.dryRun);
  if (result.openSessionsSkipped > 0) {
    out.line("skipped %s (merge again once %s closed)",
             Counted(result.openSessionsSkipped, "open session").text(),
             result.openSessionsSkipped == 1 ? "it is" : "they are");
  }
  if (result.gamesSkipped > 0) {
    out.line("skipped %s whose path cannot be stored", Counted(result.gamesSkipped, "game").text());
  }
  for (const SessionsLeftOut& sessions : leftOut) {
    if (sessions.count > 0) out.line("skipped %s %s", Counted(sessions.count, "session").text(), sessions.why);
  }
}

void printMove(Formatter& out, const playactivity::MoveResult& result) {
  const Member members[] = {
      {"dry_run", Value::boolean(result.dryRun)},
      {"from", Value::text(result.from)},
      {"to", Value::text(result.to)},
      {"game_added", Value::boolean(result.gameAdded)},
      {"sessions_moved", Value::integer(result.sessionsMoved)},
      {"seconds_moved", Value::integer(result.secondsMoved)},
  };
  out.object(members, sizeof members / sizeof members[0]);

  if (result.sameGame) {
    out.line("nothing to move: both paths name the same game");
    return;
  }
  const char* newEntry = !result.gameAdded ? "" : result.dryRun ? " (a new entry would be made)" : " (a new entry)";
  out.line("%s %s, %s (%s) from %s to %s%s", result.dryRun ? "would move" : "moved",
           Counted(result.sessionsMoved, "session").text(), Counted(result.secondsMoved, "second").text(),
           fw::durationText(result.secondsMoved).text, result.from, result.to, newEntry);
}

constexpr const char* kSkippedLogFields[] = {"log", "reason", "games"};

void printImport(Formatter& out, const playactivity::ImportResult& result) {
  const long long skippedCount = static_cast<long long>(result.skipped.size());
  Member members[kTotalsMemberCount + 2];
  putTotalsMembers(result.totals, result.dryRun, members);
  members[4] = {"logs_read", Value::integer(result.logsRead)};
  members[5] = {"logs_skipped", Value::integer(skippedCount)};
  const Collection skipped{"skipped", kSkippedLogFields, sizeof kSkippedLogFields / sizeof kSkippedLogFields[0]};
  out.begin(members, sizeof members / sizeof members[0], &skipped);
  for (size_t i = 0; i < result.skipped.size(); ++i) {
    const playactivity::SkippedLog log = result.skipped[i];
    const Value values[] = {Value::text(log.log), Value::text(log.reason), Value::textOrNull(log.games)};
    out.record(values);
    out.line("skipped %s: %s%s%s", log.log, log.reason, log.games ? ": " : "", log.games ? log.games : "");
  }
  out.end();

  out.line("read %s, skipped %lld", Counted(result.logsRead, "log").text(), skippedCount);
  writeTotalsLine(out, result.totals, result.dryRun);
}

}  // namespace

int runMerge(const Invocation& invocation) {
  const playactivity::MergeRequest request{invocation.otherDatabase, invocation.dryRun};
  return runCarry(playactivity::mergeDatabase, request, printMerge, invocation.format);
}

int runMove(const Invocation& invocation) {
  const playactivity::MoveRequest request{invocation.path, invocation.newPath, invocation.dryRun, invocation.force};
  return runCarry(playactivity::moveGame, request, printMove, invocation.format);
}

// The table takes only "retroarch" as the word after `import`.
int runImportRetroarch(const Invocation& invocation) {
  const playactivity::ImportRequest request{invocation.logFolder, invocation.system, invocation.dryRun};
  return runCarry(playactivity::importRuntimeLogs, request, printImport, invocation.format);
}

}  // namespace playactivity_cli
