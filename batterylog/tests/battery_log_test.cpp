// Battery-log database on real files in the scratch card root.
#include "battery_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "card_paths.h"
#include "process.h"
#include "scratch.h"
#include "sqlite_owners.h"

namespace {

using testing_support::pathExists;
using testing_support::readFileOrDie;
using testing_support::runInChild;

// The fixture makes the .userdata level itself, but kSharedDir is left to the library, which
// creates only that last folder.
const std::string kUserdataDir = CARD_ROOT "/.userdata";
const std::string kSharedDir = SHARED_USERDATA_DIR;
const std::string kDbPath = BATTERY_DATABASE_FILE;

using Db = fw::Connection;

// Handles go back through the library's own close rather than sqlite3_close. unique_ptr skips the
// deleter for null, so a failed open needs no special case. The close result is dropped here;
// CloseReturnsSqliteResult works on a raw handle to see it.
struct LibraryCloser {
  void operator()(sqlite3* db) const { close_battery_log_db(db); }
};
using LibraryDb = std::unique_ptr<sqlite3, LibraryCloser>;

// A connection of the test's own, as another program sharing the file would have.
Db openDirect() {
  sqlite3* raw = nullptr;
  if (sqlite3_open(kDbPath.c_str(), &raw) != SQLITE_OK) {
    // SQLite usually hands out a handle even when the open fails, and that handle must still be
    // closed.
    sqlite3_close(raw);
    ADD_FAILURE() << "cannot open " << kDbPath;
    return nullptr;
  }
  return Db(raw);
}

// Runs one or more statements separated by semicolons. A failure is recorded with EXPECT, so the
// test carries on. sqlite3_free accepts the null that err holds after a success.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
}

// The optionals keep an SQL NULL apart from an empty serial and from a session of 0, which the
// plain column getters would blur.
struct DeviceRow {
  int id;
  std::optional<std::string> serial;
  std::optional<int> bestSession;
  bool operator==(const DeviceRow& o) const {
    return std::tie(id, serial, bestSession) == std::tie(o.id, o.serial, o.bestSession);
  }
};

// GoogleTest prints rows with this when a comparison of row lists fails.
std::ostream& operator<<(std::ostream& os, const DeviceRow& r) {
  os << "{" << r.id << ", " << (r.serial ? "'" + *r.serial + "'" : "NULL") << ", ";
  if (r.bestSession) {
    os << *r.bestSession;
  } else {
    os << "NULL";
  }
  return os << "}";
}

// Reads through a fresh connection, so it sees what is committed in the file and not what the
// library's handle holds in a pending transaction. Ordering by id makes the list comparable with
// ==.
std::vector<DeviceRow> deviceRows() {
  Db db = openDirect();
  std::vector<DeviceRow> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT id, device_serial, best_session FROM device_specifics ORDER BY id",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db.get());
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    DeviceRow row{sqlite3_column_int(stmt, 0), std::nullopt, std::nullopt};
    // The type is asked before the value is read: for a NULL, sqlite3_column_text gives a null
    // pointer, from which no std::string may be built, and sqlite3_column_int gives 0.
    if (sqlite3_column_type(stmt, 1) != SQLITE_NULL) {
      row.serial = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
    if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) row.bestSession = sqlite3_column_int(stmt, 2);
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

// (type, name, sql) of every schema object in the file.
std::set<std::tuple<std::string, std::string, std::string>> schemaObjects() {
  Db db = openDirect();
  std::set<std::tuple<std::string, std::string, std::string>> objects;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT type, name, sql FROM sqlite_master", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db.get());
    return objects;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // All three texts must be non-null. An automatic index would have a NULL sql, but the INTEGER
    // PRIMARY KEY columns here are the rowid itself and create none.
    objects.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
  }
  sqlite3_finalize(stmt);
  return objects;
}

// Each test starts on a reset card that has .userdata but no shared folder and no database, so row
// ids in the expectations can start at 1.
class BatteryLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::resetCard();
    testing_support::makeDirs(kUserdataDir);
  }

  // Creates the file through the library and leaves it closed.
  static void createDatabase() {
    LibraryDb db(open_battery_log_db());
    ASSERT_NE(db, nullptr);
  }
};

// The handle is closed before the file is inspected. SQLite stores each CREATE text without its
// closing semicolon, and the DROP statements of the schema leave no trace, so the expected strings
// are the bare CREATE statements.
TEST_F(BatteryLogTest, FirstOpenCreatesFolderFileAndSchema) {
  ASSERT_FALSE(pathExists(kSharedDir));
  {
    LibraryDb db(open_battery_log_db());
    ASSERT_NE(db, nullptr);
  }
  EXPECT_TRUE(pathExists(kSharedDir));
  EXPECT_TRUE(pathExists(kDbPath));
  using Obj = std::tuple<std::string, std::string, std::string>;
  const std::set<Obj> expected = {
      {"table", "bat_activity",
       "CREATE TABLE bat_activity(id INTEGER PRIMARY KEY, device_serial TEXT, bat_level INTEGER, "
       "duration INTEGER, is_charging INTEGER)"},
      {"index", "bat_activity_device_SN_index",
       "CREATE INDEX bat_activity_device_SN_index ON bat_activity(device_serial)"},
      {"table", "device_specifics",
       "CREATE TABLE device_specifics(id INTEGER PRIMARY KEY, device_serial TEXT, best_session INTEGER)"},
      {"index", "device_specifics_index",
       "CREATE INDEX device_specifics_index ON device_specifics(device_serial)"},
  };
  EXPECT_EQ(schemaObjects(), expected);
  EXPECT_TRUE(deviceRows().empty());
}

// The schema begins with DROP TABLE IF EXISTS, so running it again on a later open would wipe both
// tables. The stored 9 coming back, with the row still at id 1, shows that it ran only once.
TEST_F(BatteryLogTest, LaterOpenKeepsExistingRows) {
  createDatabase();
  {
    Db db = openDirect();
    exec(db.get(), "INSERT INTO device_specifics(device_serial, best_session) VALUES('SN', 9);"
                   "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) "
                   "VALUES('SN', 80, 60, 0);");
  }
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get_best_session_time(db.get(), "SN"), 9);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, "SN", 9}}));
}

// An existing file gets no schema, even when it is empty. The lookup's query then fails to prepare
// for want of a table, and get_best_session_time returns 0 before it reaches the registration, so
// nothing is written.
TEST_F(BatteryLogTest, EmptyExistingFileOpensWithoutSchemaAndLookupsAnswerZeroSilently) {
  testing_support::writeFile(kDbPath, "");
  auto child = runInChild([] {
    sqlite3* db = open_battery_log_db();
    const int first = get_best_session_time(db, "SN-1");
    const int second = get_best_session_time(db, "SN-1");
    // The answers travel on standard error because standard output is where the library prints
    // open failures, and the test requires that to stay empty.
    fprintf(stderr, "%s %d %d", db ? "handle" : "null", first, second);
    close_battery_log_db(db);
  });
  EXPECT_EQ(child.exitStatus, 0);
  EXPECT_EQ(child.err, "handle 0 0");
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(readFileOrDie(kDbPath), "") << "nothing may be written to the file";
  EXPECT_TRUE(schemaObjects().empty());
}

// The return value cannot tell the two lookups apart: the first answers 0 for a missing row, the
// second reads the 0 it stored. Only the row list shows that the second call inserted nothing.
TEST_F(BatteryLogTest, FirstLookupRegistersTheDeviceOnce) {
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get_best_session_time(db.get(), "SN-1"), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, "SN-1", 0}}));
  EXPECT_EQ(get_best_session_time(db.get(), "SN-1"), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, "SN-1", 0}}));
  // Another device gets its own row; the first is not taken for it.
  EXPECT_EQ(get_best_session_time(db.get(), "SN-2"), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, "SN-1", 0}, {2, "SN-2", 0}}));
}

// The name becomes part of the test's name, so it must be unique in the suite and made of letters
// and digits.
struct StoredCase {
  const char* name;
  const char* rows;  // caller's inserts into device_specifics
  int expected;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredValueTest : public BatteryLogTest, public ::testing::WithParamInterface<StoredCase> {};

// The rows are compared with a snapshot taken before the lookup, which catches a stray
// registration even when the returned value is right, as in the NULL case where both paths would
// answer 0.
TEST_P(StoredValueTest, LookupReturnsTheStoredValueAndAddsNoRow) {
  createDatabase();
  {
    Db direct = openDirect();
    exec(direct.get(), GetParam().rows);
  }
  const auto before = deviceRows();
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get_best_session_time(db.get(), "SN"), GetParam().expected);
  EXPECT_EQ(deviceRows(), before);
}

// In LowerIdWins the ids 7, 2 and 5 hold 10, 20 and 30: first inserted would give 10, largest
// value 30, lowest id 20. A NULL best_session still counts as a found row and reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, StoredValueTest,
    ::testing::Values(
        StoredCase{"CallerSetValue",
                   "INSERT INTO device_specifics(device_serial, best_session) VALUES('other', 1);"
                   "INSERT INTO device_specifics(device_serial, best_session) VALUES('SN', 4242);",
                   4242},
        // Inserted out of id order, so only ordering by id picks id 2.
        StoredCase{"LowerIdWins",
                   "INSERT INTO device_specifics(id, device_serial, best_session) VALUES(7, 'SN', 10);"
                   "INSERT INTO device_specifics(id, device_serial, best_session) VALUES(2, 'SN', 20);"
                   "INSERT INTO device_specifics(id, device_serial, best_session) VALUES(5, 'SN', 30);",
                   20},
        StoredCase{"NullBestSessionReadsZero",
                   "INSERT INTO device_specifics(device_serial, best_session) VALUES('SN', NULL);", 0},
        StoredCase{"NegativeValue",
                   "INSERT INTO device_specifics(device_serial, best_session) VALUES('SN', -3);", -3}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookup returns before touching SQLite, and sqlite3_close defines closing null as a no-op
// that returns SQLITE_OK, which is 0.
TEST_F(BatteryLogTest, NullHandleAnswersZeroAndClosingNullReturnsZero) {
  auto child = runInChild([] {
    fprintf(stderr, "%d %d", get_best_session_time(nullptr, "SN"), close_battery_log_db(nullptr));
  });
  EXPECT_EQ(child.err, "0 0");
  EXPECT_EQ(child.out, "");
  EXPECT_FALSE(pathExists(kSharedDir)) << "a null handle touches nothing";
}

// A raw handle is used because SQLITE_BUSY leaves it open and valid: it must be closed a second
// time, once the statement is finalized. An owner would close it yet again.
TEST_F(BatteryLogTest, CloseReturnsSqliteResult) {
  sqlite3* db = open_battery_log_db();
  ASSERT_NE(db, nullptr);
  sqlite3_stmt* pending = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT 1", -1, &pending, nullptr), SQLITE_OK);
  EXPECT_EQ(close_battery_log_db(db), SQLITE_BUSY) << "an unfinalized statement keeps it open";
  sqlite3_finalize(pending);
  EXPECT_EQ(close_battery_log_db(db), SQLITE_OK);
}

// In SQL, device_serial = NULL is not true even for a row whose serial is NULL, so the lookup
// finds nothing each time. %Q writes a null pointer as NULL, so two calls leave two rows.
TEST_F(BatteryLogTest, NullSerialRegistersANullRowOnEveryLookup) {
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get_best_session_time(db.get(), nullptr), 0);
  EXPECT_EQ(get_best_session_time(db.get(), nullptr), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, std::nullopt, 0}, {2, std::nullopt, 0}}));
}

class TrickySerialTest : public BatteryLogTest, public ::testing::WithParamInterface<const char*> {};

// The lookup binds the serial while the registration formats it into the SQL text with %Q. Both
// routes must yield the same bytes, or the second lookup would miss the row and add another.
TEST_P(TrickySerialTest, SerialIsStoredVerbatimAndFoundAgain) {
  const std::string serial = GetParam();
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(get_best_session_time(db.get(), serial.c_str()), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, serial, 0}}));
  EXPECT_EQ(get_best_session_time(db.get(), serial.c_str()), 0);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, serial, 0}})) << "the stored serial must match";
  // Two tables and two indexes: no serial was run as SQL.
  EXPECT_EQ(schemaObjects().size(), 4u);
}

// The serials try quotes, an embedded statement, printf directives, which must stay data because
// the serial is an argument and not the format, and multi-byte UTF-8.
INSTANTIATE_TEST_SUITE_P(Serials, TrickySerialTest,
                         ::testing::Values("O'Brien's", "x'); DROP TABLE device_specifics;--",
                                           "%s%d%Q%%", "", "sn \xc3\xa9\xe2\x82\xac"));

// breakCard is a plain function pointer, so the lambdas given for it must capture nothing.
struct OpenFailureCase {
  const char* name;
  void (*breakCard)();
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTest : public BatteryLogTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// The card is broken before the child starts, after SetUp has built it. The expected output is
// SQLite's text for SQLITE_CANTOPEN plus the newline that puts adds; exit status 0 shows that the
// child ended normally.
TEST_P(OpenFailureTest, PrintsSqliteMessageAndReturnsNull) {
  GetParam().breakCard();
  auto child = runInChild([] {
    sqlite3* db = open_battery_log_db();
    fputs(db ? "handle" : "null", stderr);
  });
  EXPECT_EQ(child.exitStatus, 0);
  EXPECT_EQ(child.err, "null");
  EXPECT_EQ(child.out, std::string(sqlite3_errstr(SQLITE_CANTOPEN)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    BrokenCards, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"CardRootMissing", [] { testing_support::removeAll(CARD_ROOT); }},
        OpenFailureCase{"UserdataIsAFile",
                        [] {
                          testing_support::removeAll(kUserdataDir);
                          testing_support::writeFile(kUserdataDir, "not a folder");
                        }},
        OpenFailureCase{"SharedFolderIsAFile",
                        [] { testing_support::writeFile(kSharedDir, "not a folder"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process holds a write lock with the device's row not yet committed.
// The lookup must wait for it rather than fail, register a duplicate and answer 0.
class LockedDatabaseTest : public BatteryLogTest, public ::testing::WithParamInterface<bool> {};

// The parameter chooses between the handle that created the file and one opened on an existing
// file, since both must carry the busy timeout. The writer commits after 300 ms, well within the
// few seconds the handle waits.
TEST_P(LockedDatabaseTest, LookupWaitsForAnotherWritersLock) {
  const bool reopened = GetParam();
  LibraryDb db(open_battery_log_db());
  ASSERT_NE(db, nullptr);
  if (reopened) {
    // The new handle is opened before reset closes the old one, so both are open for a moment.
    db.reset(open_battery_log_db());  // the branch that opens an existing file
    ASSERT_NE(db, nullptr);
  }
  Db writer = openDirect();
  // EXCLUSIVE takes the lock at once, so it is already held when the lookup starts.
  exec(writer.get(), "BEGIN EXCLUSIVE;"
                     "INSERT INTO device_specifics(device_serial, best_session) VALUES('SN', 77);");
  std::thread commitLater([&writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exec(writer.get(), "COMMIT;");
  });
  const int best = get_best_session_time(db.get(), "SN");
  // The thread uses writer by reference, so it must end before writer is destroyed, and deviceRows
  // should run only after the commit.
  commitLater.join();
  EXPECT_EQ(best, 77);
  EXPECT_EQ(deviceRows(), (std::vector<DeviceRow>{{1, "SN", 77}}));
}

INSTANTIATE_TEST_SUITE_P(Handles, LockedDatabaseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ExistingFile" : "NewFile"; });

}  // namespace
