// `playactivity import retroarch DIR [--dry-run] [--json] [--system FOLDER]`:
// a session per RetroArch runtime log (the core's carry/import_runtime_logs.h).
#include "carry_output.h"
#include "carry/import_runtime_logs.h"
#include "heap_array.h"
#include "text.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

// The pointers stay null until their word is read; system remains null when --system is not given,
// and is handed on that way.
struct Import {
  const char* source = nullptr;
  const char* logFolder = nullptr;
  const char* system = nullptr;
  bool dryRun = false;
  Format format = Format::Text;
};

constexpr const char* kSources[] = {"retroarch"};
constexpr Subcommand kSource{kSources, 1, "what to import (retroarch)", "unknown source: ", storeText<&Import::source>};
constexpr Option kOptions[] = {
    kDryRunOption<&Import::dryRun>,
    kJsonObjectOption<&Import::format>,
    {"--system", 0, "FOLDER", "a log whose name fits games in several systems takes the one in FOLDER",
     storeText<&Import::system>, nullptr, 0},
};
constexpr Operand kOperands[] = {
    {"DIR", "the log folder's path", storeText<&Import::logFolder>, false,
     "RetroArch's folder of runtime logs (playlists/logs)"},
};

// For people a line per log: "skipped LOG: REASON: GAMES".
constexpr Field kSkippedLogFields[] = {
    {"log", kForMachines},
    {"reason", kForMachines},
    {"games", kForMachines},
    {nullptr, {nullptr, 0, false}},
};
constexpr Collection kSkipped = rowsOf("skipped", kSkippedLogFields);

// Builds the line for people piece by piece and asks failed() once at the end. With no games the
// line stops after the reason, as in "skipped LOG: REASON", and the games field is null for
// machines.
void addSkippedLog(Formatter& out, const playactivity::SkippedLog& log) {
  playactivity::Text said;
  said += "skipped ";
  said += log.log;
  said += ": ";
  said += log.reason;
  if (log.games != nullptr) {
    said += ": ";
    said += log.games;
  }
  // Out of memory, people still read which log.
  const Value values[] = {Value::text(log.log), Value::text(log.reason), Value::textOrNull(log.games),
                          Value::text(said.failed() ? std::string_view(log.log) : said.view())};
  out.addRow(values);
}

// Handed to runCarry as the printer of the result. The skipped logs go out as rows first and the
// two summary lines follow, so people find the totals at the end.
void printImport(Formatter& out, const playactivity::ImportResult& result) {
  const long long skippedCount = static_cast<long long>(result.skipped.size());
  Member members[kTotalsMemberCount + 2];
  putTotalsMembers(result.totals, result.dryRun, members);
  // The places 4 and 5 directly follow the totals, which holds as long as kTotalsMemberCount is 4.
  // Were it 5, the array would have seven elements, this line would overwrite the fifth total and
  // the last element would stay unfilled.
  members[4] = {"logs_read", Value::integer(result.logsRead)};
  members[5] = {"logs_skipped", Value::integer(skippedCount)};
  out.beginRows(members, sizeof members / sizeof members[0], kSkipped);
  for (size_t i = 0; i < result.skipped.size(); ++i) addSkippedLog(out, result.skipped[i]);
  out.line("read %s, skipped %lld", Counted(result.logsRead, "log").text(), skippedCount);
  writeTotalsLine(out, result.totals, result.dryRun);
  out.endRows();
}


// The table takes only "retroarch" as the word after `import`.
int import(const Import& values) {
  // The braces fill the request by position: folder, system, dry run. Folder and system are both
  // plain strings, so swapping them would still compile.
  const playactivity::ImportRequest request{values.logFolder, values.system, values.dryRun};
  return runCarry(playactivity::importRuntimeLogs, request, printImport, values.format);
}

}  // namespace

// The flag belongs to the command as a whole, so it is set for a --dry-run as well.
extern const Command kImportCommand = makeCommand<Import, import>(
    syntaxOf("import", "add a session per RetroArch runtime log (*.lrtl) under DIR", kOptions, kOperands, &kSource),
    kWritesHistory);

}  // namespace playactivity_cli
