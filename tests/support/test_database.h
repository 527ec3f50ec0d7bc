// The tests' own view of the database files: queries on a connection of the
// test's own (never one of the library's), as another program sharing the
// file would make them. Failures fail the running GoogleTest test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card_paths.h"

struct sqlite3;

namespace testing_support {

inline const std::string kGameDatabaseFile = GAME_DATABASE_FILE;

using Cell = std::optional<std::string>;  // nullopt for SQL NULL
using Row = std::vector<Cell>;

// Queries on the file `path`, each on a fresh connection that reads and
// writes but never creates the file (a check must not make the file that a
// library's first open is meant to create), waits for other connections'
// locks, and on opening rolls back a journal that a killed writer left, as
// the libraries' next open would.
class TestDatabase {
 public:
  explicit TestDatabase(std::string path) : path_(std::move(path)) {}

  // Runs `sql` (one or more statements); fails the test on an error.
  void exec(const std::string& sql) const;
  // Every row of one query, each column as text; fails the test when the
  // query cannot be prepared.
  std::vector<Row> rows(const std::string& sql) const;
  // The first column of the first row; fails the test without a value.
  int64_t integer(const std::string& sql) const;
  // The first column of the first row, or nullopt when there is no row, the
  // value is NULL or the query fails (the file may be broken on purpose).
  std::optional<int64_t> integerIfAny(const std::string& sql) const;

 private:
  std::string path_;
};

inline TestDatabase gameDatabase() { return TestDatabase(kGameDatabaseFile); }

// The first column of the first row of `sql` on a connection the test
// already holds (one a library handed out, say), or -1 when there is no row
// or the query fails.
long long numberOn(sqlite3* db, const char* sql);

}  // namespace testing_support
