#include "carry.h"

#include "duration_text.h"
#include "json_string.h"

namespace playactivity_cli {

bool parseCarryArguments(Invocation& invocation, int wanted, unsigned options, CarryArguments& out) {
  int operands = 0;
  bool optionsEnded = false;
  for (int i = 0; i < invocation.argumentCount; ++i) {
    const char* word = invocation.arguments[i];
    const std::string_view arg = word;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--dry-run" && !out.dryRun) {
      out.dryRun = true;
    } else if (!optionsEnded && arg == "--json" && !out.json) {
      out.json = true;
    } else if (!optionsEnded && (options & kForceOption) && arg == "--force" && !out.force) {
      out.force = true;
    } else if (!optionsEnded && (options & kSystemOption) && arg == "--system" && out.system == nullptr) {
      if (i + 1 == invocation.argumentCount || invocation.arguments[i + 1][0] == '\0') {
        invocation.error = "--system needs a folder name";
        return false;
      }
      out.system = invocation.arguments[++i];
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      invocation.error = "unknown or repeated option: ";
      invocation.errorDetail = arg;
      return false;
    } else if (operands == wanted) {
      invocation.error = "unexpected argument: ";
      invocation.errorDetail = arg;
      return false;
    } else if (arg.empty()) {
      invocation.error = "a path is empty";
      return false;
    } else {
      out.operands[operands++] = word;
    }
  }
  if (operands < wanted) {
    invocation.error = wanted == 1 ? "missing the path" : "missing a path";
    return false;
  }
  return true;
}

const char* plural(long long count, const char* one, const char* many) { return count == 1 ? one : many; }

void printJsonString(std::FILE* out, std::string_view text) {
  fw::writeJsonString(
      text, [](void* context, const char* bytes, size_t count) {
        std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context));
      },
      out);
}

void printTotals(std::FILE* out, const playactivity::CarryTotals& totals, bool dryRun, bool json) {
  if (json) {
    std::fprintf(out, "\"dry_run\":%s,\"games_added\":%lld,\"sessions_added\":%lld,\"seconds_added\":%lld",
                 dryRun ? "true" : "false", totals.gamesAdded, totals.sessionsAdded,
                 totals.secondsAdded);
    return;
  }
  std::fprintf(out, "%s %lld %s, %lld %s, %lld %s (%s)\n", dryRun ? "would add" : "added",
               totals.gamesAdded, plural(totals.gamesAdded, "game", "games"), totals.sessionsAdded,
               plural(totals.sessionsAdded, "session", "sessions"), totals.secondsAdded,
               plural(totals.secondsAdded, "second", "seconds"),
               fw::durationText(totals.secondsAdded).text);
}

}  // namespace playactivity_cli
