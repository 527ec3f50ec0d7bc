// playactivity import retroarch [--dry-run] [--json] [--system FOLDER] DIR
#include <cstdio>
#include <cstring>

#include "carry.h"
#include "carry/import_runtime_logs.h"
#include "carry_commands.h"

namespace playactivity_cli {

namespace {

// For JSON this writes only the elements of an array that the caller opens and closes. Each object
// starts on a new line, and the comma goes before every element but the first, so none trails. The
// text form adds the games after a second colon only when the log has them.
void printSkippedLogs(const playactivity::SkippedLogs& skipped, bool json) {
  for (size_t i = 0; i < skipped.size(); ++i) {
    const playactivity::SkippedLog log = skipped[i];
    if (!json) {
      std::printf("skipped %s: %s%s%s\n", log.log, log.reason, log.games ? ": " : "",
                  log.games ? log.games : "");
      continue;
    }
    std::fputs(i == 0 ? "\n{\"log\":" : ",\n{\"log\":", stdout);
    printJsonString(stdout, log.log);
    std::fputs(",\"reason\":", stdout);
    printJsonString(stdout, log.reason);
    std::fputs(",\"games\":", stdout);
    if (log.games) {
      printJsonString(stdout, log.games);
    } else {
      std::fputs("null", stdout);
    }
    std::fputc('}', stdout);
  }
}

void printImport(const playactivity::ImportResult& result, bool json) {
  const long long skipped = static_cast<long long>(result.skipped.size());
  if (json) {
    std::fputc('{', stdout);
    // printTotals adds its members inside the braces written here, so the separating comma before
    // logs_read belongs to this function.
    printTotals(stdout, result.totals, result.dryRun, true);
    std::printf(",\"logs_read\":%lld,\"logs_skipped\":%lld,\"skipped\":[", result.logsRead, skipped);
    printSkippedLogs(result.skipped, true);
    std::fputs("]}\n", stdout);
    return;
  }
  printSkippedLogs(result.skipped, false);
  std::printf("read %lld %s, skipped %lld\n", result.logsRead, plural(result.logsRead, "log", "logs"),
              skipped);
  printTotals(stdout, result.totals, result.dryRun, false);
}

}  // namespace

int runImportRetroarch(const Invocation& invocation) {
  // A copy, because the source word is stripped from it below and errors are recorded in it for
  // reportUsageError.
  Invocation line = invocation;
  if (line.argumentCount == 0 || std::strcmp(line.arguments[0], "retroarch") != 0) {
    line.error = line.argumentCount == 0 ? "missing what to import (retroarch)" : "unknown source: ";
    if (line.argumentCount > 0) line.errorDetail = line.arguments[0];
    return reportUsageError(line);
  }
  // Drops "retroarch" so that the shared parser sees only the options and the folder.
  ++line.arguments;
  --line.argumentCount;
  CarryArguments arguments;
  // Asks for one operand, which is why operands[0] can be read below without a check of its own.
  if (!parseCarryArguments(line, 1, kSystemOption, arguments)) return reportUsageError(line);
  playactivity::ImportRequest request;
  request.logFolder = arguments.operands[0];
  request.system = arguments.system;
  request.dryRun = arguments.dryRun;

  return runCarry(playactivity::importRuntimeLogs, request, printImport, arguments.json);
}

}  // namespace playactivity_cli
