// Whether a database has a table: the additive tables (the session clock's,
// the moved games', the imported logs') are made only when first needed, and
// another card's file may lack them.
#pragma once

#include <sqlite3.h>

namespace playactivity {

// True when the main schema of `db` has a table (not a view) named `name`;
// false also when the schema cannot be read.
bool hasTable(sqlite3* db, const char* name);

}  // namespace playactivity
