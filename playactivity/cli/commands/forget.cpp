// `playactivity forget N... [--dry-run] [--json]`: sessions that should not
// count removed (the core's carry/edit_sessions.h), named by the numbers
// `history` shows.
#include "command_line.h"
#include "edit_output.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

using playactivity::SessionEditRequest;

// Sizes the fixed array in Forget; the help and error texts in kOperands spell the same 64 out in
// words, so the three change together.
constexpr size_t kMostSessions = 64;

struct Forget {
  long long sessions[kMostSessions] = {};
  size_t count = 0;
  bool dryRun = false;
  Format format = Format::Text;
};

// Takes one word per call and appends its number. The full-array test comes first, so a 65th word
// is refused before anything is written past the end, and the same false answers a word that is no
// number. A number given twice is kept twice.
bool storeSession(void* values, const char* word) {
  Forget& forget = *static_cast<Forget*>(values);
  long long number = 0;
  if (forget.count == kMostSessions || !parseSessionNumber(word, number)) return false;
  forget.sessions[forget.count++] = number;
  return true;
}

constexpr Option kOptions[] = {kDryRunOption<&Forget::dryRun>, kJsonObjectOption<&Forget::format>};
constexpr Operand kOperands[] = {
    {"N", "the session's number", storeSession, false, "a session's number, as history shows it (up to 64)",
     "not a session number (1 and up; at most 64 of them): ", true},
};

// Only the first count entries of the array are filled, the rest stay 0, so sessions and count
// must be passed on together.
int forget(const Forget& values) {
  SessionEditRequest request;
  request.kind = SessionEditRequest::Kind::Forget;
  request.sessions = values.sessions;
  request.count = values.count;
  request.dryRun = values.dryRun;
  return editAndSay(request, values.format);
}

}  // namespace

extern const Command kForgetCommand = makeCommand<Forget, forget>(
    syntaxOf("forget", "remove sessions that should not count (by their numbers in history)", kOptions,
             kOperands),
    kWritesHistory);

}  // namespace playactivity_cli
