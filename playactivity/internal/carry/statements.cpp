/*
 * Compiles SQL into owned statements; a failure comes back as null or -1.
 */
#include "statements.h"

namespace playactivity {

fw::Statement prepareStatement(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  return fw::Statement(stmt);
}

long long queryCount(sqlite3* db, const char* sql) {
  const fw::Statement stmt = prepareStatement(db, sql);
  // No row also gives -1, while a NULL value reads as 0.
  return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : -1;
}

}  // namespace playactivity
