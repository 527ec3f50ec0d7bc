#include "database_checks.h"

#include <sqlite3.h>

#include <memory>

#include "play_activity.h"

namespace robustness {

namespace {

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

struct Finalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Read and write, never create: a check must not make the file that the
// library's first open is meant to create. Opening rolls back the journal
// that a killed writer left, as the library's next open would.
Connection open() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(kDatabaseFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Connection c(db);
  sqlite3_busy_timeout(db, 10000);
  return c;
}

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  return Statement(stmt);
}

std::string columnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "NULL";
}

}  // namespace

int64_t queryInt(const std::string& sql, int64_t fallback) {
  Connection db = open();
  Statement stmt = prepare(db.get(), sql);
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW ||
      sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL) {
    return fallback;
  }
  return sqlite3_column_int64(stmt.get(), 0);
}

std::vector<std::string> queryColumn(const std::string& sql) {
  std::vector<std::string> values;
  Connection db = open();
  Statement stmt = prepare(db.get(), sql);
  while (stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) values.push_back(columnText(stmt.get(), 0));
  return values;
}

bool execSql(const std::string& sql) {
  Connection db = open();
  return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string integrityCheck() {
  Connection db = open();
  Statement stmt = prepare(db.get(), "PRAGMA integrity_check;");
  if (!stmt) return std::string("cannot run: ") + sqlite3_errmsg(db.get());
  std::string result;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (!result.empty()) result += "; ";
    result += columnText(stmt.get(), 0);
  }
  return result;
}

std::vector<std::string> inconsistentSessions() {
  Connection db = open();
  Statement stmt = prepare(db.get(),
                           "SELECT ROWID, rom_id, play_time, created_at, updated_at "
                           "FROM play_activity WHERE NOT ("
                           "(play_time IS NULL AND updated_at IS NULL) OR "
                           "(play_time IS NOT NULL AND updated_at IS NOT NULL AND "
                           " play_time = updated_at - created_at));");
  if (!stmt) return {"no table: " + std::string(sqlite3_errmsg(db.get()))};
  std::vector<std::string> rows;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < 5; ++i) row += (i ? "|" : "") + columnText(stmt.get(), i);
    rows.push_back(row);
  }
  return rows;
}

std::string statisticsMismatch() {
  const int64_t games = queryInt(
      "SELECT COUNT(*) FROM (SELECT SUM(play_time) AS t FROM rom "
      "LEFT JOIN play_activity ON rom.id = play_activity.rom_id GROUP BY rom.id) WHERE t > 0;");
  const int64_t listed = queryInt(
      "SELECT SUM(t) FROM (SELECT SUM(play_time) AS t FROM rom "
      "LEFT JOIN play_activity ON rom.id = play_activity.rom_id GROUP BY rom.id) WHERE t > 0;",
      0);
  const int64_t total = queryInt(
      "SELECT SUM(t) FROM (SELECT SUM(play_time) AS t FROM play_activity GROUP BY rom_id) "
      "WHERE t > 60;",
      0);

  std::string mismatch;
  PlayActivityList* list = play_activity_find_all();
  if (list == nullptr) return "find_all gave no list";
  if (list->count != games) {
    mismatch += "find_all lists " + std::to_string(list->count) + " games, the tables " +
                std::to_string(games) + "; ";
  }
  if (list->play_time_total != listed) {
    mismatch += "find_all adds up to " + std::to_string(list->play_time_total) + ", the tables " +
                std::to_string(listed) + "; ";
  }
  free_play_activities(list);
  const int reported = play_activity_get_total_play_time();
  if (reported != total) {
    mismatch += "total play time " + std::to_string(reported) + ", the tables " +
                std::to_string(total);
  }
  return mismatch;
}

}  // namespace robustness
