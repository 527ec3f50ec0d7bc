/*
 * Runs a test's SQL through SQLite and hands results back as text cells or integers. The
 * TestDatabase methods open a connection for each call, so no state but the path is carried
 * between them, while numberOn() works on the caller's connection.
 */
#include "test_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "sqlite_owners.h"

namespace testing_support {

namespace {

using fw::Connection;
using fw::Statement;

// Longer than the libraries wait, so a test's check outlasts their locks.
constexpr int kTestLockWaitMs = 10000;

Connection open(const std::string& path) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file stays missing. Write access matters even for
  // queries, since a read-only connection cannot roll back a leftover journal.
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_busy_timeout(db, kTestLockWaitMs);
  return Connection(db);
}

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  // Null leaves the verdict to the caller: rows() fails the test, integerIfAny() returns nullopt.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  return Statement(stmt);
}

}  // namespace

void TestDatabase::exec(const std::string& sql) const {
  const Connection db = open(path_);
  char* error = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed on " << path_ << ": " << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

std::vector<Row> TestDatabase::rows(const std::string& sql) const {
  const Connection db = open(path_);
  std::vector<Row> rows;
  // Declared after db, so it is destroyed before the connection it belongs to.
  const Statement stmt = prepare(db.get(), sql);
  if (!stmt) {
    ADD_FAILURE() << "cannot prepare " << sql << " on " << path_ << ": " << sqlite3_errmsg(db.get());
    return rows;
  }
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      // SQLite owns this text only until the next step, so it is copied into the Cell. A null
      // pointer stands for SQL NULL.
      const unsigned char* text = sqlite3_column_text(stmt.get(), i);
      row.push_back(text ? Cell(reinterpret_cast<const char*>(text)) : std::nullopt);
    }
    rows.push_back(row);
  }
  return rows;
}

int64_t TestDatabase::integer(const std::string& sql) const {
  const std::vector<Row> found = rows(sql);
  if (found.empty() || found[0].empty() || !found[0][0]) {
    ADD_FAILURE() << "no value from " << sql;
    // ADD_FAILURE does not stop the test, so a value must still be returned.
    return INT64_MIN;
  }
  return std::stoll(*found[0][0]);
}

std::optional<int64_t> TestDatabase::integerIfAny(const std::string& sql) const {
  const Connection db = open(path_);
  const Statement stmt = prepare(db.get(), sql);
  // The type is checked because sqlite3_column_int64 would turn NULL into 0.
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW ||
      sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
    return std::nullopt;
  }
  return sqlite3_column_int64(stmt.get(), 0);
}

long long numberOn(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
  const long long value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  // Finalized by hand, since a statement left open would keep the caller's sqlite3_close from
  // succeeding.
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace testing_support
