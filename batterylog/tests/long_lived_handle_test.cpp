// The monitor's handle, kept for weeks on a handheld that sleeps: its own
// statements on it (a reading a minute, now and then a bulk delete of old
// readings), across replacements of the file by another process's open and
// by the handle's own renewal of the reserve.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "battery_log.h"
#include "card_paths.h"
#include "files.h"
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

// The database and its journal as the card has them.
struct FilesOnCard {
  off_t size;
  off_t journalSize;
  ino_t inode;
  bool operator==(const FilesOnCard& o) const {
    return size == o.size && journalSize == o.journalSize && inode == o.inode;
  }
};

FilesOnCard filesOnCard() {
  struct stat db {}, journal {};
  stat(kDatabase.c_str(), &db);
  stat((kDatabase + "-journal").c_str(), &journal);
  return {db.st_size, journal.st_size, db.st_ino};
}

// A connection of another program sharing the file, with plain SQLite: it
// keeps the journal as the library does, and never renews anything.
fw::Connection openPlainly() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(kDatabase.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  fw::Connection db(raw);
  sqlite3_exec(raw, "PRAGMA journal_mode=PERSIST; PRAGMA secure_delete=FAST;", nullptr, nullptr, nullptr);
  return db;
}

// `count` readings in one statement.
int recordReadings(sqlite3* db, int count) {
  const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(count) +
                          ") INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) "
                          "SELECT 'SN-1', i % 100, 60, 0 FROM n;";
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// A long boot's readings, written by another program until the reserve is
// below what the library keeps (the handle's own statements would renew it
// first); a hundred at a time, as each reading a commit of its own would
// take minutes. The count of readings then.
long long useTheReserveElsewhere() {
  const fw::Connection other = openPlainly();
  while (number(other.get(), "PRAGMA freelist_count;") >= 256) {
    if (recordReadings(other.get(), 100) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(other.get());
      return -1;
    }
  }
  return number(other.get(), "SELECT count(*) FROM bat_activity;");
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
  ASSERT_EQ(recordReading(monitor, 50), SQLITE_DONE) << sqlite3_errmsg(monitor);
  const long long readings = useTheReserveElsewhere();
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

// The monitor's reading, prepared once and run again and again on the
// handle, each run a statement and a transaction of its own.
class MonitorReading {
 public:
  explicit MonitorReading(sqlite3* db) {
    sqlite3_prepare_v2(db,
                       "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) "
                       "VALUES('SN-1', ?, 60, 0)",
                       -1, &insert_, nullptr);
  }
  ~MonitorReading() { sqlite3_finalize(insert_); }
  MonitorReading(const MonitorReading&) = delete;
  MonitorReading& operator=(const MonitorReading&) = delete;

  int record(int level) {
    sqlite3_bind_int(insert_, 1, level);
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc;
  }

 private:
  sqlite3_stmt* insert_ = nullptr;
};

// How many readings the months take, and the renewals they cross. 200,000
// take some 13 s on a local disk and 25 s under the emulator; on the exFAT
// suite's card, a FUSE mount where every call goes through the driver's
// daemon, 7 minutes, so there 40,000 (one renewal, a delete of 20,000) stand
// for them.
struct Months {
  int readings;
  int renewals;
};

Months monthsOfReadings() {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs card {};
  const bool fuse = statfs(CARD_ROOT, &card) == 0 && static_cast<long>(card.f_type) == kFuseMagic;
  return fuse ? Months{40000, 1} : Months{200000, 5};
}

// Months of readings at one a minute on one handle, then the oldest half
// deleted in one statement: every statement succeeds, and the database and
// its journal change size only by a replacement (a new file at the name).
TEST(LongLivedHandle, RecordsReadingsOneByOneForMonthsAndDeletesHalfOfThemInOneStatement) {
  ts::resetCard();
  ts::makeDirs(CARD_ROOT "/.userdata");
  sqlite3* monitor = open_battery_log_db();
  ASSERT_NE(monitor, nullptr);
  // The syncs are not what is tested, and 200,000 commits with them take
  // minutes; each reading still takes its locks and commits through the
  // journal.
  ASSERT_EQ(sqlite3_exec(monitor, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr), SQLITE_OK);
  const Months months = monthsOfReadings();
  int replacements = 0;
  {
    MonitorReading reading(monitor);
    FilesOnCard before = filesOnCard();
    for (int i = 1; i <= months.readings; ++i) {
      const int rc = reading.record(i % 100);
      if (rc != SQLITE_DONE) {
        ADD_FAILURE() << "reading " << i << ": " << sqlite3_errmsg(monitor);
        break;
      }
      const FilesOnCard now = filesOnCard();
      if (now.inode != before.inode) {
        ++replacements;
      } else if (!(now == before)) {
        ADD_FAILURE() << "reading " << i << " changed the size of the file in place";
        break;
      }
      before = now;
    }
  }
  EXPECT_GE(replacements, months.renewals) << "the readings take the file through several renewals";
  ASSERT_EQ(number(monitor, "SELECT count(*) FROM bat_activity;"), months.readings);

  const FilesOnCard beforeDelete = filesOnCard();
  const int half = months.readings / 2;
  const std::string deleteOldest = "DELETE FROM bat_activity WHERE id <= " + std::to_string(half) + ";";
  ASSERT_EQ(sqlite3_exec(monitor, deleteOldest.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(monitor);
  EXPECT_EQ(filesOnCard(), beforeDelete) << "the delete fits in the journal and the file";
  // The freed pages take the next readings.
  EXPECT_EQ(recordReading(monitor, 7), SQLITE_DONE) << sqlite3_errmsg(monitor);
  EXPECT_EQ(filesOnCard(), beforeDelete);
  close_battery_log_db(monitor);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(kDatabase.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  fw::Connection reader(raw);
  EXPECT_EQ(number(reader.get(), "SELECT count(*) FROM bat_activity;"), months.readings - half + 1);
  EXPECT_EQ(number(reader.get(), "SELECT min(id) FROM bat_activity;"), half + 1);
  EXPECT_EQ(number(reader.get(), "SELECT integrity_check = 'ok' FROM pragma_integrity_check;"), 1);
}

// The renewal comes at a transaction's first lock, whichever statement
// takes it: a reading on its own, or the first statement of the monitor's
// own transaction, a read before the write included. The transaction then
// runs whole on the new file.
TEST(LongLivedHandle, RenewsALowReserveAtTheStartOfTheCallersOwnTransactions) {
  const std::string reading =
      "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) VALUES('SN-1', 40, 60, 0);";
  struct Case {
    const char* what;
    std::string statements;
    long long added;
  };
  const Case cases[] = {
      {"a reading on its own", reading, 1},
      {"a transaction of readings", "BEGIN;" + reading + reading + "COMMIT;", 2},
      {"a read, then a reading, in one transaction",
       "BEGIN; SELECT max(id) FROM bat_activity;" + reading + "COMMIT;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::resetCard();
    ts::makeDirs(CARD_ROOT "/.userdata");
    sqlite3* monitor = open_battery_log_db();
    ASSERT_NE(monitor, nullptr);
    const long long readings = useTheReserveElsewhere();
    const ino_t before = inodeOnCard();

    EXPECT_EQ(sqlite3_exec(monitor, c.statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(monitor);
    EXPECT_NE(inodeOnCard(), before) << "the reserve was renewed";
    EXPECT_GE(number(monitor, "PRAGMA freelist_count;"), 256);
    EXPECT_EQ(number(monitor, "SELECT count(*) FROM bat_activity;"), readings + c.added);
    close_battery_log_db(monitor);
  }
}

// Another program's writer, killed in the middle of a transaction whose
// pages it had spilled into the file, leaves a hot journal just when the
// handle's reserve is low. The renewal does not copy the half-written file:
// SQLite plays the journal back first, and the renewal comes at a later
// transaction.
TEST(LongLivedHandle, RenewsTheReserveOnlyAfterAJournalThatAKilledWriterLeftIsPlayedBack) {
  ts::resetCard();
  ts::makeDirs(CARD_ROOT "/.userdata");
  sqlite3* monitor = open_battery_log_db();
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(recordReading(monitor, 50), SQLITE_DONE) << sqlite3_errmsg(monitor);
  const long long readings = useTheReserveElsewhere();
  // Another program's transaction changes the header (which stays in its cache) and the
  // readings' pages (spilled into the file).
  const pid_t writer = ts::startChild([] {
    const fw::Connection db = openPlainly();
    sqlite3_exec(db.get(),
                 "PRAGMA cache_size=2; BEGIN; PRAGMA user_version=7; UPDATE bat_activity SET duration = 59;",
                 nullptr, nullptr, nullptr);
    _exit(0);  // neither commit nor close: the journal is hot
    return 1;
  });
  ASSERT_EQ(ts::reap(writer).exitStatus, 0);
  std::string journal;
  ASSERT_TRUE(ts::readFile(kDatabase + "-journal", &journal));
  ASSERT_NE(journal.substr(0, 8), std::string(8, '\0')) << "the killed writer's journal is hot";
  const FilesOnCard before = filesOnCard();

  ASSERT_EQ(recordReading(monitor, 49), SQLITE_DONE) << sqlite3_errmsg(monitor);
  EXPECT_EQ(filesOnCard(), before) << "the file holding the killed writer's pages was copied";
  EXPECT_EQ(number(monitor, "SELECT count(*) FROM bat_activity;"), readings + 1);
  EXPECT_EQ(number(monitor, "SELECT count(*) FROM bat_activity WHERE duration = 59;"), 0);

  // The renewal comes once the handle's readings take another page.
  int more = 0;
  while (filesOnCard().inode == before.inode && more < 1000) {
    ASSERT_EQ(recordReading(monitor, more % 100), SQLITE_DONE) << sqlite3_errmsg(monitor);
    ++more;
  }
  EXPECT_NE(filesOnCard().inode, before.inode) << "the reserve was renewed";
  EXPECT_GE(number(monitor, "PRAGMA freelist_count;"), 256);
  EXPECT_EQ(number(monitor, "SELECT count(*) FROM bat_activity;"), readings + 1 + more);
  close_battery_log_db(monitor);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(kDatabase.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  fw::Connection reader(raw);
  EXPECT_EQ(number(reader.get(), "SELECT integrity_check = 'ok' FROM pragma_integrity_check;"), 1);
  EXPECT_EQ(number(reader.get(), "PRAGMA page_count;") * number(reader.get(), "PRAGMA page_size;"),
            filesOnCard().size)
      << "every page of the file is counted in its header";
}

}  // namespace
