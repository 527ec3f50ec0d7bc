#include "play_tables.h"

#include "database.h"

namespace playactivity {

namespace {

struct NeededTable {
  const char* name;
  const char* columnsQuery;  // how many of the needed columns it has
  int columns;
  const char* description;
};

constexpr NeededTable kNeededTables[] = {
    {"rom",
     "SELECT count(*) FROM pragma_table_info('rom') WHERE name IN ('id','type','name','file_path')",
     4, "no table rom with the columns id, type, name, file_path"},
    {"play_activity",
     "SELECT count(*) FROM pragma_table_info('play_activity') "
     "WHERE name IN ('rom_id','play_time','created_at','updated_at')",
     4, "no table play_activity with the columns rom_id, play_time, created_at, updated_at"},
};

}  // namespace

PlayTables checkPlayTables(sqlite3* db, const char** missing) {
  // Reading the schema at all is what fails on a file that is no database
  // (or on a lock that outlasted the wait).
  if (queryNumber(quietly(db), "SELECT count(*) FROM main.sqlite_master", -1) < 0) return PlayTables::Unreadable;
  for (const NeededTable& table : kNeededTables) {
    // A view in a table's place is the file's own code, not its data.
    if (!hasTable(db, table.name)) {
      *missing = table.description;
      return PlayTables::Missing;
    }
    const long long columns = queryNumber(quietly(db), table.columnsQuery, -1);
    if (columns < 0) return PlayTables::Unreadable;
    if (columns != table.columns) {
      *missing = table.description;
      return PlayTables::Missing;
    }
  }
  return PlayTables::Present;
}

}  // namespace playactivity
