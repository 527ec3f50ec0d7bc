/*
 * Looks a table up by name in the main schema through one bound query.
 */
#include "table_exists.h"

#include "sqlite_owners.h"

namespace playactivity {

bool hasTable(sqlite3* db, const char* name) {
  sqlite3_stmt* prepared = nullptr;
  sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1;", -1,
                     &prepared, nullptr);
  const fw::Statement stmt(prepared);
  // SQLITE_STATIC makes no copy: `name` must outlive the step, and does.
  return stmt && sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(stmt.get()) == SQLITE_ROW;
}

}  // namespace playactivity
