// The carry's own statements, quiet: each caller says what failed.
#pragma once

#include <sqlite3.h>

#include "sqlite_owners.h"

namespace playactivity {

// The first statement of `sql` on `db`; null when it cannot be prepared.
fw::Statement prepareStatement(sqlite3* db, const char* sql);

// The first column of the first row of `sql`, a count; -1 when the
// statement fails.
long long queryCount(sqlite3* db, const char* sql);

}  // namespace playactivity
