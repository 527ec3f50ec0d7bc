// `playactivity merge OTHER_DATABASE [--dry-run] [--json]`: another card's
// play history added to this card's (the core's carry/merge_database.h).
#include "carry_output.h"
#include "carry/merge_database.h"
#include "duration_text.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

struct Merge {
  const char* otherDatabase = nullptr;
  bool dryRun = false;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kDryRunOption<&Merge::dryRun>, kJsonObjectOption<&Merge::format>};
constexpr Operand kOperands[] = {
    {"OTHER_DATABASE", "the other database's path", storeText<&Merge::otherDatabase>, false,
     "another card's game_logs.sqlite, which is only read"},
};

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


int merge(const Merge& values) {
  const playactivity::MergeRequest request{values.otherDatabase, values.dryRun};
  return runCarry(playactivity::mergeDatabase, request, printMerge, values.format);
}

}  // namespace

extern const Command kMergeCommand = makeCommand<Merge, merge>(
    syntaxOf("merge", "add another card's play history (its game_logs.sqlite) to this card's", kOptions, kOperands),
    kWritesHistory);

}  // namespace playactivity_cli
