// `playactivity trim N LENGTH [--dry-run] [--json]`: a session shortened (a
// game left running; the core's carry/edit_sessions.h), named by the number
// `history` shows.
#include "command_line.h"
#include "edit_output.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

using playactivity::SessionEditRequest;

struct Trim {
  long long session = 0;
  int length = 0;
  bool dryRun = false;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kDryRunOption<&Trim::dryRun>, kJsonObjectOption<&Trim::format>};
// The order here is the order on the command line: `trim 12 1h30m` puts 12 in session and the
// parsed 1h30m in length, the same length as 5400 given in seconds.
constexpr Operand kOperands[] = {
    {"N", "the session's number", storeParsed<&Trim::session, parseSessionNumber>, false,
     "the session's number, as history shows it", "not a session number (1 and up): "},
    {"LENGTH", "the new length", storeParsed<&Trim::length, parseLength>, false,
     "its new play time: seconds, or 1h30m, 45m, 90s (shorter than it is)",
     "not a length (seconds, or hours, minutes and seconds: 1h30m): "},
};

int trim(const Trim& values) {
  SessionEditRequest request;
  request.kind = SessionEditRequest::Kind::Trim;
  // The request holds a pointer to values.session rather than a copy, read as an array of one
  // element, so values must outlive the editAndSay call.
  request.sessions = &values.session;
  request.count = 1;
  request.length = values.length;
  // A dry run takes the same path as a real edit; only this flag tells them apart.
  request.dryRun = values.dryRun;
  return editAndSay(request, values.format);
}

}  // namespace

extern const Command kTrimCommand = makeCommand<Trim, trim>(
    syntaxOf("trim", "shorten a session to LENGTH (a game left running)", kOptions, kOperands),
    kWritesHistory);

}  // namespace playactivity_cli
