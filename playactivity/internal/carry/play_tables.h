// The two tables that every carry reads (and, on this card, writes): rom and
// play_activity, with the columns it uses. Other tables and columns that
// other programs add are left alone.
#pragma once

#include <sqlite3.h>

namespace playactivity {

enum class PlayTables {
  Present,
  Missing,     // a table, or one of its columns, is not there
  Unreadable,  // the schema cannot be read (SQLite's message says why)
};

// `missing` names what is not there, for a message ("a table rom with the
// columns id, type, name, file_path").
PlayTables checkPlayTables(sqlite3* db, const char** missing);

}  // namespace playactivity
