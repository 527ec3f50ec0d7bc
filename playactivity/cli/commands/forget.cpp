// `playactivity forget N... [--dry-run] [--json]` and `playactivity trim N
// LENGTH [--dry-run] [--json]`: sessions put right (the core's
// carry/edit_sessions.h), named by the numbers `history` shows.
#include "carry_output.h"
#include "carry/edit_sessions.h"
#include "duration_text.h"
#include "game_label.h"
#include "option_values.h"
#include "text.h"
#include "time_text.h"

namespace playactivity_cli {

namespace {

using playactivity::EditedSession;
using playactivity::SessionEditRequest;
using playactivity::SessionEditResult;

constexpr size_t kMostSessions = 64;

struct Forget {
  long long sessions[kMostSessions] = {};
  size_t count = 0;
  bool dryRun = false;
  Format format = Format::Text;
};

struct Trim {
  long long session = 0;
  int length = 0;
  bool dryRun = false;
  Format format = Format::Text;
};

bool storeSession(void* values, const char* word) {
  Forget& forget = *static_cast<Forget*>(values);
  long long number = 0;
  if (forget.count == kMostSessions || !parseSessionNumber(word, number)) return false;
  forget.sessions[forget.count++] = number;
  return true;
}

constexpr Option kForgetOptions[] = {kDryRunOption<&Forget::dryRun>, kJsonObjectOption<&Forget::format>};
constexpr Operand kForgetOperands[] = {
    {"N", "the session's number", storeSession, false, "a session's number, as history shows it (up to 64)",
     "not a session number (1 and up; at most 64 of them): ", true},
};
constexpr Option kTrimOptions[] = {kDryRunOption<&Trim::dryRun>, kJsonObjectOption<&Trim::format>};
constexpr Operand kTrimOperands[] = {
    {"N", "the session's number", storeParsed<&Trim::session, parseSessionNumber>, false,
     "the session's number, as history shows it", "not a session number (1 and up): "},
    {"LENGTH", "the new length", storeParsed<&Trim::length, parseLength>, false,
     "its new play time: seconds, or 1h30m, 45m, 90s (shorter than it is)",
     "not a length (seconds, or hours, minutes and seconds: 1h30m): "},
};

// For JSON a record per session; for people a line each.
constexpr Field kFields[] = {
    {"session", kForMachines},     {"game_id", kForMachines},       {"name", kForMachines},
    {"file_path", kForMachines},   {"start", kForMachines},         {"play_time", kForMachines},
    {"new_play_time", kForMachines}, {nullptr, {nullptr, 0, false}},
};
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

int editAndSay(const SessionEditRequest& request, Format format) {
  SessionEditResult result;
  playactivity::Problem problem;
  if (!playactivity::editSessions(request, result, problem)) return reportProblem(problem);
  long long removed = 0;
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

int forget(const Forget& values) {
  SessionEditRequest request;
  request.kind = SessionEditRequest::Kind::Forget;
  request.sessions = values.sessions;
  request.count = values.count;
  request.dryRun = values.dryRun;
  return editAndSay(request, values.format);
}

int trim(const Trim& values) {
  SessionEditRequest request;
  request.kind = SessionEditRequest::Kind::Trim;
  request.sessions = &values.session;
  request.count = 1;
  request.length = values.length;
  request.dryRun = values.dryRun;
  return editAndSay(request, values.format);
}

}  // namespace

extern const Command kForgetCommand = makeCommand<Forget, forget>(
    syntaxOf("forget", "remove sessions that should not count (by their numbers in history)", kForgetOptions,
             kForgetOperands),
    kWritesHistory);
extern const Command kTrimCommand = makeCommand<Trim, trim>(
    syntaxOf("trim", "shorten a session to LENGTH (a game left running)", kTrimOptions, kTrimOperands),
    kWritesHistory);

}  // namespace playactivity_cli
