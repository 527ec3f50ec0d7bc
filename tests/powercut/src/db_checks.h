// Plain-SQL looks at a database file for the checkers: soundness, tables,
// and rows as text.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace powercut {

using Row = std::vector<std::string>;

// Every row of `sql` on `db`, each column as text ("NULL" for NULL).
inline bool queryRows(sqlite3* db, const std::string& sql, std::vector<Row>& rows) {
  rows.clear();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// SQLite's integrity_check answer: "ok" for a sound file.
inline std::string integrityOf(sqlite3* db) {
  std::vector<Row> rows;
  if (!queryRows(db, "PRAGMA integrity_check;", rows)) return sqlite3_errmsg(db);
  std::string answer;
  for (const Row& row : rows) answer += (answer.empty() ? "" : ", ") + row.at(0);
  return answer;
}

inline bool hasTables(sqlite3* db, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::vector<Row> rows;
    const std::string sql = "SELECT 1 FROM sqlite_master WHERE type IN ('table','index') AND name='" + name + "';";
    if (!queryRows(db, sql, rows) || rows.empty()) return false;
  }
  return true;
}

// "absent", "0 bytes" or "<n> bytes".
inline std::string describeFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "absent";
  return std::to_string(st.st_size) + " bytes";
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace powercut
