/*
 * Answers a check or a repair of the database on standard output, as text or JSON, and turns the
 * result into an exit status. For a check, the core hands its findings to a callback that stores
 * them, so nothing is printed until the outcome is known. For a repair, the core fills one result
 * structure, which is then written table by table. In both, the answer is printed before the
 * failure line that a damaged or unsaved database adds.
 */
#include "database_check.h"

#include <climits>
#include <cstring>

#include "database_health.h"
#include "repair_database.h"
#include "database_problem.h"
#include "exit_status.h"
#include "formatter.h"
#include "heap_array.h"

namespace playactivity_cli {

namespace {

using playactivity::Health;

// The findings, kept for the answer (the core tells them one by one): each
// text with its terminator, one after the other.
struct Findings {
  // Two findings "ab" and "c" are held as a, b, 0, c, 0, with count 2.
  playactivity::HeapArray<char> texts;
  size_t count = 0;
  // Turns false at the first character that cannot be stored and stays false, so later findings
  // are dropped too.
  bool complete = true;

  template <typename Take>
  void forEach(Take take) const {
    // Each step skips a text and its terminator. The count ends the loop, so an empty array is not
    // read.
    const char* text = texts.data();
    for (size_t i = 0; i < count; ++i, text += std::strlen(text) + 1) take(text);
  }
  const char* first() const { return count > 0 ? texts.data() : nullptr; }
};

// The callback given to checkDatabase; context must point to the Findings that runCheck owns.
void keepFinding(void* context, const char* finding) {
  Findings& findings = *static_cast<Findings*>(context);
  const size_t length = std::strlen(finding);
  // Runs to i == length so that the terminator is stored as well. The count rises only after a
  // whole text is in, so forEach and first do not meet a cut one.
  for (size_t i = 0; i <= length && findings.complete; ++i) findings.complete = findings.texts.push_back(finding[i]);
  if (findings.complete) ++findings.count;
}

// Unopenable leaves the switch and shares the last return, which also gives the function a result
// for a value outside the enumeration.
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

constexpr const char* kProblemFields[] = {"problem"};

void writeJson(Health health, const Findings& findings) {
  Formatter out(stdout, Format::Json);
  const Member members[] = {{"file", Value::text(kDatabasePath)}, {"status", Value::text(statusOf(health))}};
  const Collection problems{"problems", kProblemFields, 1};
  out.begin(members, sizeof members / sizeof members[0], &problems);
  // Each finding becomes a record of one field, matching kProblemFields. With no findings the
  // array is still written, but empty.
  findings.forEach([&](const char* line) {
    const Value values[] = {Value::text(line)};
    out.record(values);
  });
  out.end();
}

// A damaged database gets no status line here, only its findings; runCheck adds the verdict
// afterwards through the failure line.
void writeText(Health health, const Findings& findings) {
  Formatter out(stdout, Format::Text);
  if (health == Health::Whole) out.line("ok");
  if (health == Health::Missing) out.line("no database at %s: nothing to check", kDatabasePath);
  findings.forEach([&](const char* line) { out.line("%s", line); });
}

// "rows" counted: "1 row", "2 rows".
const char* rows(long long count) { return count == 1 ? "row" : "rows"; }

// The ids of the lost rows as people read them.
void describeLost(const playactivity::TableSalvage& table, char* text, size_t size) {
  // An open start is marked by LLONG_MIN and an open end by a negative lostTo. So 5 and 9 read
  // "ids 5 to 9", LLONG_MIN and 40 read "up to 40", and 41 and -1 read "from 41 on".
  const bool fromStart = table.lostFrom == LLONG_MIN;
  const bool toEnd = table.lostTo < 0;
  // Tested first, because the two bounds say something only when a range was lost.
  if (table.lostRanges == 0) {
    std::snprintf(text, size, "none");
  } else if (fromStart && toEnd) {
    std::snprintf(text, size, "every row");
  } else if (fromStart) {
    std::snprintf(text, size, "the rows with ids up to %lld", table.lostTo);
  } else if (toEnd) {
    std::snprintf(text, size, "the rows with ids from %lld on", table.lostFrom);
  } else {
    std::snprintf(text, size, "the rows with ids %lld to %lld", table.lostFrom, table.lostTo);
  }
}

void writeRepairText(const playactivity::Repair& repair, bool dryRun) {
  Formatter out(stdout, Format::Text);
  for (size_t i = 0; i < repair.tableCount; ++i) {
    const playactivity::TableSalvage& table = repair.tables[i];
    char lost[128];
    describeLost(table, lost, sizeof lost);
    // Replaces the range text, since bounds tell little about a table that could not be read at
    // all.
    if (table.unreadable) std::snprintf(lost, sizeof lost, "the table cannot be read");
    // With several lost ranges only the outer bounds are shown, and the note warns that rows
    // between them may have been saved.
    out.line("%s: %s %lld %s, lost %s%s", table.table, dryRun ? "would save" : "saved", table.saved, rows(table.saved),
             lost, table.lostRanges > 1 ? " (in several runs of ids)" : "");
  }
  if (!dryRun) out.line("kept the damaged file as %s", playactivity::kDamagedCopyPath);
}

constexpr const char* kTableFields[] = {"table", "saved", "lost_ranges", "lost_from", "lost_to", "readable"};

// Gives null for a bound that does not exist, so that the marker values do not reach the JSON as
// if they were ids.
Value idOrNull(long long id, bool none) { return none ? Value::null() : Value::integer(id); }

// A null bound has two meanings, told apart by lost_ranges: at 0 nothing was lost, above 0 the
// range is open on that side. Lost ids from 41 on give lost_from 41 and lost_to null.
void writeRepairJson(const playactivity::Repair& repair, bool dryRun) {
  Formatter out(stdout, Format::Json);
  const Member members[] = {
      {"dry_run", Value::boolean(dryRun)},
      {"file", Value::text(kDatabasePath)},
      {"kept_as", dryRun ? Value::null() : Value::text(playactivity::kDamagedCopyPath)},
  };
  const Collection tables{"tables", kTableFields, sizeof kTableFields / sizeof kTableFields[0]};
  out.begin(members, sizeof members / sizeof members[0], &tables);
  for (size_t i = 0; i < repair.tableCount; ++i) {
    const playactivity::TableSalvage& table = repair.tables[i];
    const bool lost = table.lostRanges > 0;
    // The order must follow kTableFields: record pairs values with names by position and reads as
    // many values as there are fields.
    const Value values[] = {
        Value::text(table.table),
        Value::integer(table.saved),
        Value::integer(table.lostRanges),
        idOrNull(table.lostFrom, !lost || table.lostFrom == LLONG_MIN),
        idOrNull(table.lostTo, !lost || table.lostTo < 0),
        Value::boolean(!table.unreadable),
    };
    out.record(values);
  }
  out.end();
}

}  // namespace

int runRepair(const Invocation& invocation) {
  playactivity::Repair repair;
  // On failure only repair.problem is used; the tables are not printed.
  if (!playactivity::repairDatabase(invocation.dryRun, repair)) return reportFailure("%s", repair.problem);
  if (repair.missing) {
    Formatter(stdout, Format::Text).line("no database at %s: nothing to repair", kDatabasePath);
    return kDone;
  }
  if (invocation.format == Format::Json) {
    writeRepairJson(repair, invocation.dryRun);
  } else {
    writeRepairText(repair, invocation.dryRun);
  }
  // Fails only when rows were lost and none was saved, in a dry run too. Tables that were simply
  // empty lose nothing and count as done.
  if (repair.saved() == 0 && repair.lostAny()) return reportFailure("no row of %s could be saved", kDatabasePath);
  return kDone;
}

int runCheck(const Invocation& invocation) {
  Findings findings;
  const playactivity::HealthCheck check = playactivity::checkDatabase({keepFinding, &findings});
  // Tested before any output, so an incomplete list of findings is not shown as the full answer.
  if (!findings.complete) return reportFailure("out of memory");
  // Handled ahead of the writers, so an unopenable database puts nothing on standard output, in
  // JSON either.
  if (check.health == Health::Unopenable) {
    reportOpenFailure(check.problem);
    return kFailed;
  }
  if (invocation.format == Format::Json) {
    writeJson(check.health, findings);
  } else {
    writeText(check.health, findings);
  }
  // A missing database ends with success, like a whole one.
  if (check.health != Health::Damaged) return kDone;
  // SQLite's word for the damage, else (only a table missing) the finding.
  if (check.code != SQLITE_OK) return reportDamage(check.code);
  return reportFailure("%s is damaged: %s (run playactivity repair)", kDatabasePath,
                       findings.first() != nullptr ? findings.first() : "a table is missing");
}

}  // namespace playactivity_cli
