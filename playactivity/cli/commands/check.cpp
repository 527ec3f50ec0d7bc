// `playactivity check [--json]`: whether the card's game_logs.sqlite is
// whole: every page, and its tables.
#include <cstring>

#include "command_line.h"
#include "database_health.h"
#include "database_problem.h"
#include "exit_status.h"
#include "formatter.h"
#include "heap_array.h"
#include "option_values.h"

namespace playactivity_cli {

namespace {

struct Check {
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kJsonObjectOption<&Check::format>};

using playactivity::Health;

// The findings, kept for the answer (the core tells them one by one): each
// text with its terminator, one after the other.
struct Findings {
  playactivity::HeapArray<char> texts;
  size_t count = 0;
  bool complete = true;

  template <typename Take>
  void forEach(Take take) const {
    const char* text = texts.data();
    for (size_t i = 0; i < count; ++i, text += std::strlen(text) + 1) take(text);
  }
  const char* first() const { return count > 0 ? texts.data() : nullptr; }
};

void keepFinding(void* context, const char* finding) {
  Findings& findings = *static_cast<Findings*>(context);
  const size_t length = std::strlen(finding);
  for (size_t i = 0; i <= length && findings.complete; ++i) findings.complete = findings.texts.push_back(finding[i]);
  if (findings.complete) ++findings.count;
}

const char* statusOf(Health health) {
  switch (health) {
    case Health::Whole:
      return "ok";
    case Health::Missing:
      return "missing";
    case Health::Damaged:
      return "damaged";
    case Health::Unopenable:
      break;
  }
  return "unopenable";
}

// For people a line per finding, after "ok" or why nothing was checked.
constexpr Field kProblemFields[] = {{"problem", {nullptr, 0, false}}};
constexpr Collection kProblems = rowsOf("problems", kProblemFields);

void writeFindings(Format format, Health health, const Findings& findings) {
  Formatter out(stdout, format);
  if (health == Health::Whole) out.line("ok");
  if (health == Health::Missing) out.line("no database at %s: nothing to check", kDatabasePath);
  const Member members[] = {{"file", Value::text(kDatabasePath)}, {"status", Value::text(statusOf(health))}};
  out.beginRows(members, sizeof members / sizeof members[0], kProblems);
  findings.forEach([&](const char* line) {
    const Value values[] = {Value::text(line)};
    out.addRow(values);
  });
  out.endRows();
}

int check(const Check& values) {
  Findings findings;
  const playactivity::HealthCheck check = playactivity::checkDatabase({keepFinding, &findings});
  if (!findings.complete) return reportFailure("out of memory");
  if (check.health == Health::Unopenable) {
    return reportProblem(check.problem);
  }
  writeFindings(values.format, check.health, findings);
  if (check.health != Health::Damaged) return kDone;
  // SQLite's word for the damage, else (only a table missing) the finding.
  if (check.code != SQLITE_OK) return reportDamage(check.code);
  return reportFailure("%s is damaged: %s (run playactivity repair)", kDatabasePath,
                       findings.first() != nullptr ? findings.first() : "a table is missing");
}

}  // namespace

extern const Command kCheckCommand = makeCommand<Check, check>(
    syntaxOf("check", "check that game_logs.sqlite is whole: every page, and its tables", kOptions),
    kGoesOnAtDamage);

}  // namespace playactivity_cli
