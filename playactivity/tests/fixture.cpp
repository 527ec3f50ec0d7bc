#include "fixture.h"

#include <sqlite3.h>

#include "play_activity.h"
#include "scratch.h"

namespace playactivity_test {

namespace {

struct Connection {
  sqlite3* db = nullptr;
  Connection() {
    // Without SQLITE_OPEN_CREATE: inspecting must not create the file that
    // the library's first open is meant to create.
    if (sqlite3_open_v2(kDatabaseFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << kDatabaseFile << ": " << sqlite3_errmsg(db);
    }
    sqlite3_busy_timeout(db, 5000);
  }
  ~Connection() { sqlite3_close(db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

}  // namespace

void execSql(const std::string& sql) {
  Connection c;
  char* error = nullptr;
  if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

std::vector<Row> queryRows(const std::string& sql) {
  Connection c;
  std::vector<Row> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(c.db);
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.push_back(text ? Cell(reinterpret_cast<const char*>(text)) : std::nullopt);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

int64_t queryInt(const std::string& sql) {
  std::vector<Row> rows = queryRows(sql);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) {
    ADD_FAILURE() << "no value from " << sql;
    return INT64_MIN;
  }
  return std::stoll(*rows[0][0]);
}

std::string gamePath(const std::string& relPath) { return kGamesRoot + "/" + relPath; }

std::string makeGame(const std::string& relPath) {
  const std::string path = gamePath(relPath);
  testing_support::writeFile(path, "");
  return path;
}

void PlayActivityTest::SetUp() {
  testing_support::resetCard();
  testing_support::makeDirs(CARD_ROOT "/.userdata");
  testing_support::makeDirs(GAMES_ROOT);
}

void PlayActivityTest::createDatabase() { play_activity_db_close(play_activity_db_open()); }

}  // namespace playactivity_test
