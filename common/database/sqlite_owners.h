// Owners for what SQLite hands out: a connection, a statement, a formatted
// text. Each releases its object when it goes out of scope.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace fw {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A text made by sqlite3_mprintf.
struct SqliteTextFree {
  void operator()(char* text) const { sqlite3_free(text); }
};
using SqlText = std::unique_ptr<char, SqliteTextFree>;

}  // namespace fw
