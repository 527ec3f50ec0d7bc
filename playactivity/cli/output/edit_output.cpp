/*
 * Carries out one edit through the core and prints the outcome. editAndSay makes the edit before
 * it writes anything, so a failed edit leaves no half-written document on standard output. It then
 * adds up the total, which must be ready before beginRows because JSON puts the members ahead of
 * the records. Each session goes to addSession, which pairs one sentence for people, built by
 * describe, with raw values for JSON.
 */
#include "edit_output.h"

#include <cstdio>

#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "game_label.h"
#include "text.h"
#include "time_text.h"

namespace playactivity_cli {

namespace {

using playactivity::EditedSession;
using playactivity::SessionEditRequest;
using playactivity::SessionEditResult;

// For JSON a record per session; for people a line each.
constexpr Field kFields[] = {
    {"session", kForMachines},     {"game_id", kForMachines},       {"name", kForMachines},
    {"file_path", kForMachines},   {"start", kForMachines},         {"play_time", kForMachines},
    {"new_play_time", kForMachines}, {nullptr, {nullptr, 0, false}},
};
// addSession's values match these fields by position alone, so a field added or moved here needs
// the same change there. The last field has no name and is the sentence that people see.
constexpr Collection kSessions = rowsOf("sessions", kFields);

Value textOrNull(bool has, const char* text) { return has ? Value::text(text) : Value::null(); }

// "forgot session 12: GB/Tetris.gb, 2024-05-01 12:00 +02:00, 1h 0m";
// "trimmed session 12 (GB/Tetris.gb, 2024-05-01 12:00 +02:00) from 5h 0m to 1h 0m".
void describe(playactivity::Text& said, const EditedSession& session, SessionEditRequest::Kind kind, bool dryRun) {
  const GameLabel game(session.names(), session.game);
  const bool trim = kind == SessionEditRequest::Kind::Trim;
  said += dryRun ? (trim ? "would trim" : "would forget") : (trim ? "trimmed" : "forgot");
  char number[32];
  std::snprintf(number, sizeof number, " session %lld", session.number);
  said += number;
  said += trim ? " (" : ": ";
  said += game.text();
  said += ", ";
  said += playactivity::shownMoment(session.hasStart, session.start).text;
  if (trim) {
    said += ") from ";
    said += fw::durationText(session.playTime).text;
    said += " to ";
    said += fw::durationText(session.newPlayTime).text;
  } else {
    said += ", ";
    said += fw::durationText(session.playTime).text;
  }
}

void addSession(Formatter& out, const EditedSession& session, SessionEditRequest::Kind kind, bool dryRun) {
  // The row's last Value only views this text, so it must stay alive and unchanged until addRow
  // has written the row.
  playactivity::Text said;
  describe(said, session, kind, dryRun);
  const Value values[] = {
      Value::integer(session.number),
      session.game == playactivity::kNoGame ? Value::null() : Value::integer(session.game),
      textOrNull(session.hasName, session.name),
      textOrNull(session.hasPath, session.filePath),
      session.hasStart ? Value::moment(session.start) : Value::null(),
      Value::integer(session.playTime),
      Value::integer(session.newPlayTime),
      Value::text(said.failed() ? std::string_view("(out of memory)") : said.view()),
  };
  out.addRow(values);
}

}  // namespace

int editAndSay(const SessionEditRequest& request, Format format) {
  SessionEditResult result;
  playactivity::Problem problem;
  if (!playactivity::editSessions(request, result, problem)) return reportProblem(problem);
  long long removed = 0;
  // A session trimmed from 18000 to 3600 seconds adds 14400.
  for (const EditedSession& session : result.sessions) removed += session.playTime - session.newPlayTime;
  Formatter out(stdout, format);
  const Member members[] = {
      {"dry_run", Value::boolean(request.dryRun)},
      {"sessions_edited", Value::integer(static_cast<long long>(result.sessions.size()))},
      {"seconds_removed", Value::integer(removed)},
  };
  out.beginRows(members, sizeof members / sizeof members[0], kSessions);
  for (const EditedSession& session : result.sessions) addSession(out, session, request.kind, request.dryRun);
  out.endRows();
  return kDone;
}

}  // namespace playactivity_cli
