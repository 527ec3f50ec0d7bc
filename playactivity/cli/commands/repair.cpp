// `playactivity repair [--dry-run] [--json]`: a new game_logs.sqlite made of
// every row that can still be read from a damaged one, the damaged file kept
// beside it.
#include <climits>
#include <cstdio>

#include "command_line.h"
#include "database_problem.h"
#include "exit_status.h"
#include "formatter.h"
#include "option_values.h"
#include "repair_database.h"

namespace playactivity_cli {

namespace {

// Runs the core's repair and then tells, table by table, what was saved and what was lost.
// runRepair calls repairDatabase before anything is printed, and writeRepair then makes one row
// per table through addTable, whose sentence takes its account of the lost ids from describeLost.
// A dry run takes the same path with other wording and no kept file.
struct Repair {
  bool dryRun = false;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {
    {"--dry-run", 0, nullptr, "say what would be saved and lost, and write nothing", storeFlag<&Repair::dryRun>,
     nullptr, 0},
    kJsonObjectOption<&Repair::format>,
};

// "rows" counted: "1 row", "2 rows".
const char* rows(long long count) { return count == 1 ? "row" : "rows"; }

// The ids of the lost rows as people read them.
void describeLost(const playactivity::TableSalvage& table, char* text, size_t size) {
  // The range has open ends: LLONG_MIN in lostFrom means no known lower bound, and a negative
  // lostTo no upper one. So 5 and -1 read "from 5 on", LLONG_MIN and 40 read "up to 40", and both
  // open read "every row".
  const bool fromStart = table.lostFrom == LLONG_MIN;
  const bool toEnd = table.lostTo < 0;
  // Tested before the bounds, which mean nothing when no range was lost.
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

// For people a line per table: "roms: saved 3 rows, lost none".
constexpr Field kTableFields[] = {
    {"table", kForMachines},
    {"saved", kForMachines},
    {"lost_ranges", kForMachines},
    {"lost_from", kForMachines},
    {"lost_to", kForMachines},
    {"readable", kForMachines},
    {nullptr, {nullptr, 0, false}},
};
constexpr Collection kTables = rowsOf("tables", kTableFields);

Value idOrNull(long long id, bool none) { return none ? Value::null() : Value::integer(id); }

void addTable(Formatter& out, const playactivity::TableSalvage& table, bool dryRun) {
  // The longest range text, with two ids of full length, takes 61 characters, so it fits whole.
  char lost[128];
  describeLost(table, lost, sizeof lost);
  if (table.unreadable) std::snprintf(lost, sizeof lost, "the table cannot be read");
  char said[256];
  std::snprintf(said, sizeof said, "%s: %s %lld %s, lost %s%s", table.table, dryRun ? "would save" : "saved",
                table.saved, rows(table.saved), lost, table.lostRanges > 1 ? " (in several runs of ids)" : "");
  // An id is null both when nothing was lost and when that end is open, so the markers never show
  // as real ids. Both are null for an intact table and for one lost whole; lost_ranges, 0 or more,
  // tells the two apart.
  const bool anyLost = table.lostRanges > 0;
  // In the order of kTableFields, one value per field; the last, for the field without a name, is
  // the sentence for people.
  const Value values[] = {
      Value::text(table.table),
      Value::integer(table.saved),
      Value::integer(table.lostRanges),
      idOrNull(table.lostFrom, !anyLost || table.lostFrom == LLONG_MIN),
      idOrNull(table.lostTo, !anyLost || table.lostTo < 0),
      Value::boolean(!table.unreadable),
      Value::text(said),
  };
  out.addRow(values);
}

void writeRepair(Format format, const playactivity::Repair& repair, bool dryRun) {
  Formatter out(stdout, format);
  // kept_as is null in a dry run, because no damaged copy has been set aside.
  const Member members[] = {
      {"dry_run", Value::boolean(dryRun)},
      {"file", Value::text(kDatabasePath)},
      {"kept_as", dryRun ? Value::null() : Value::text(playactivity::kDamagedCopyPath)},
  };
  out.beginRows(members, sizeof members / sizeof members[0], kTables);
  for (size_t i = 0; i < repair.tableCount; ++i) addTable(out, repair.tables[i], dryRun);
  if (!dryRun) out.line("kept the damaged file as %s", playactivity::kDamagedCopyPath);
  out.endRows();
}

int runRepair(const Repair& values) {
  playactivity::Repair repair;
  if (!playactivity::repairDatabase(values.dryRun, repair)) return reportProblem(repair.problem);
  if (repair.missing) {
    Formatter(stdout, Format::Text).line("no database at %s: nothing to repair", kDatabasePath);
    return kDone;
  }
  writeRepair(values.format, repair, values.dryRun);
  // Comes after the report, so the account of each table is printed even when the command fails.
  // Saving 1 row and losing 500 still counts as done, and so does a database whose tables were
  // simply empty; only 0 saved with something lost fails.
  if (repair.saved() == 0 && repair.lostAny()) return reportFailure("no row of %s could be saved", kDatabasePath);
  return kDone;
}

}  // namespace

// Damage is what this command is there to handle, hence kGoesOnAtDamage beside the flag that move
// and resume also use.
extern const Command kRepairCommand = makeCommand<Repair, runRepair>(
    syntaxOf("repair", "copy every row that can still be read into a new game_logs.sqlite, keeping the "
             "damaged file beside it", kOptions),
    kGoesOnAtDamage | kWritesHistory);

}  // namespace playactivity_cli
