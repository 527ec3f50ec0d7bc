// `playactivity import retroarch DIR [--dry-run] [--json] [--system FOLDER]`:
// a session per RetroArch runtime log (the core's carry/import_runtime_logs.h).
#include "carry_output.h"
#include "carry/import_runtime_logs.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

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


// The table takes only "retroarch" as the word after `import`.
int import(const Import& values) {
  const playactivity::ImportRequest request{values.logFolder, values.system, values.dryRun};
  return runCarry(playactivity::importRuntimeLogs, request, printImport, values.format);
}

}  // namespace

extern const Command kImportCommand = makeCommand<Import, import>(
    syntaxOf("import", "add a session per RetroArch runtime log (*.lrtl) under DIR", kOptions, kOperands, &kSource),
    kWritesHistory);

}  // namespace playactivity_cli
