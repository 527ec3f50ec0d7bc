// The monitor's handle, kept for a whole boot, across a replacement of the
// file by another process's open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "battery_log.h"
#include "card_paths.h"
#include "process.h"
#include "scratch.h"
#include "sqlite_owners.h"
#include "test_database.h"

namespace {

namespace ts = testing_support;

const std::string kDatabase = BATTERY_DATABASE_FILE;

long long number(sqlite3* db, const char* sql) { return testing_support::numberOn(db, sql); }

ino_t inodeOnCard() {
  struct stat st {};
  stat(kDatabase.c_str(), &st);
  return st.st_ino;
}

// The monitor's own reading, as it records it.
int recordReading(sqlite3* db, int level) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) "
                         "VALUES(?, ?, ?, ?)",
                         -1, &insert, nullptr) != SQLITE_OK) {
    return sqlite3_errcode(db);
  }
  sqlite3_bind_text(insert, 1, "SN-1", -1, SQLITE_STATIC);
  sqlite3_bind_int(insert, 2, level);
  sqlite3_bind_int(insert, 3, 60);
  sqlite3_bind_int(insert, 4, 0);
  const int rc = sqlite3_step(insert);
  sqlite3_finalize(insert);
  return rc;
}

TEST(LongLivedHandle, KeepsRecordingIntoTheFileThatAnotherProcessPutInItsPlace) {
  ts::resetCard();
  ts::makeDirs(CARD_ROOT "/.userdata");
  sqlite3* monitor = open_battery_log_db();
  ASSERT_NE(monitor, nullptr);
  // A long boot's readings, until the reserve is below what an open keeps
  // (a hundred at a time: each reading a commit of its own would take
  // minutes).
  while (number(monitor, "PRAGMA freelist_count;") >= 256) {
    ASSERT_EQ(sqlite3_exec(monitor,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                           "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) "
                           "SELECT 'SN-1', i % 100, 60, 0 FROM n;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(monitor);
  }
  ASSERT_EQ(recordReading(monitor, 50), SQLITE_DONE) << sqlite3_errmsg(monitor);
  const long long readings = number(monitor, "SELECT count(*) FROM bat_activity;");
  EXPECT_GT(readings, 5000) << "the reserve holds a long boot of readings";
  const ino_t before = inodeOnCard();

  // Another program opens the database: its open replaces the file.
  const pid_t other = ts::startChild([] {
    sqlite3* db = open_battery_log_db();
    const int best = get_best_session_time(db, "SN-2");
    return close_battery_log_db(db) == SQLITE_OK && best == 0 ? 0 : 1;
  });
  ASSERT_EQ(ts::reap(other).exitStatus, 0);
  ASSERT_NE(inodeOnCard(), before) << "the other open replaced the file";

  // The monitor's handle goes on, on the new file, and sees the other's row.
  EXPECT_EQ(recordReading(monitor, 1), SQLITE_DONE) << sqlite3_errmsg(monitor);
  EXPECT_EQ(get_best_session_time(monitor, "SN-2"), 0);
  EXPECT_EQ(number(monitor, "SELECT count(*) FROM device_specifics WHERE device_serial = 'SN-2';"), 1);
  EXPECT_GE(number(monitor, "PRAGMA freelist_count;"), 256);
  close_battery_log_db(monitor);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(kDatabase.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  fw::Connection reader(raw);
  EXPECT_EQ(number(reader.get(), "SELECT count(*) FROM bat_activity;"), readings + 1);
}

}  // namespace
