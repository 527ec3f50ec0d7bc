// SQLite calls on a handle that may be null. A database that cannot be opened
// leaves the libraries with a null handle, and every later step on it must
// fail without harm; sqlite3_exec and sqlite3_total_changes dereference the
// handle unless SQLite was built with its API armour.
#pragma once

#include <sqlite3.h>

namespace fw {

// sqlite3_exec without callback or error text; SQLITE_MISUSE for no handle.
inline int execute(sqlite3* db, const char* sql) {
  if (db == nullptr || sql == nullptr) return SQLITE_MISUSE;
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The connection's count of changed rows; 0 for no handle.
inline int totalChanges(sqlite3* db) { return db ? sqlite3_total_changes(db) : 0; }

}  // namespace fw
