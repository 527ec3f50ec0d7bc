// A database's reserve, the layer that keeps a connection inside the file,
// and growth by replacement, on a real folder of the scratch card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "card_paths.h"
#include "database_file.h"
#include "database_replacement.h"
#include "files.h"
#include "process.h"
#include "sqlite_owners.h"
#include "test_database.h"

namespace {

namespace ts = testing_support;

const std::string kFolder = CARD_ROOT "/reserve";
const std::string kDatabase = kFolder + "/kept.sqlite";
const std::string kJournal = kDatabase + "-journal";
const std::string kTemporary = kFolder + "/.kept.sqlite.tmp";
const std::string kLock = kFolder + "/.kept.sqlite.lock";
const char* const kSchema[] = {"CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"};

fw::DatabaseFile keptDatabase(fw::Reserve reserve) {
  return {kFolder.c_str(), 0755, kDatabase.c_str(), kTemporary.c_str(), kLock.c_str(), kSchema, 1, reserve};
}

constexpr fw::Reserve kReserve = {64, 16};

long long number(sqlite3* db, const char* sql) { return testing_support::numberOn(db, sql); }

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// A card mounted through FUSE (the exFAT suite's) numbers its nodes anew
// when it looks a name up again, and keeps a file that is replaced while
// still open as a hidden ".fuse_hidden*" file until it is closed; the
// kernel's own drivers do neither.
bool onFuse(const std::string& folder) {
  struct statfs fs;
  return statfs(folder.c_str(), &fs) == 0 && fs.f_type == 0x65735546;
}

std::set<std::string> entriesBesidesFuse(const std::string& folder) {
  std::set<std::string> entries = ts::folderEntries(folder);
  for (auto it = entries.begin(); it != entries.end();) {
    it = it->rfind(".fuse_hidden", 0) == 0 ? entries.erase(it) : std::next(it);
  }
  return entries;
}

struct Shape {
  off_t size;
  off_t journalSize;
  ino_t inode;
};

Shape shapeOnCard() {
  struct stat db {}, journal {};
  stat(kDatabase.c_str(), &db);
  stat(kJournal.c_str(), &journal);
  return {db.st_size, journal.st_size, db.st_ino};
}

// Rows of about a quarter page each, committed in small transactions (each
// well inside the journal's bound), until fewer than `leftFree` pages are free.
void useReserveDownTo(sqlite3* db, long long leftFree) {
  while (number(db, "PRAGMA freelist_count;") >= leftFree) {
    ASSERT_EQ(exec(db, "INSERT INTO t(v) VALUES(randomblob(1000)), (randomblob(1000)), (randomblob(1000));"),
              SQLITE_OK);
  }
}

class DatabaseReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::removeAll(kFolder);
    ts::makeDirs(kFolder);
  }
  void TearDown() override { ts::removeAll(kFolder); }
};

TEST_F(DatabaseReserveTest, ANewDatabaseHasItsReserveInsideItsPagesAndKeepsItThroughRollbacks) {
  fw::Connection db(fw::openDatabase(keptDatabase(kReserve), nullptr));
  ASSERT_TRUE(db);
  const long long freePages = number(db.get(), "PRAGMA freelist_count;");
  EXPECT_GE(freePages, kReserve.pages);
  const Shape made = shapeOnCard();
  EXPECT_EQ(made.size, number(db.get(), "PRAGMA page_count;") * number(db.get(), "PRAGMA page_size;"))
      << "the free pages are counted in the header, so a hot rollback keeps them";
  EXPECT_EQ(made.journalSize, fw::kJournalRoom);

  // Rolled back by the connection.
  ASSERT_EQ(exec(db.get(), "BEGIN; INSERT INTO t(v) VALUES(zeroblob(40000)); ROLLBACK;"), SQLITE_OK);
  EXPECT_EQ(number(db.get(), "PRAGMA freelist_count;"), freePages);

  // Rolled back by the next open, after a writer died with its pages spilled.
  const pid_t writer = ts::startChild([] {
    sqlite3* raw = fw::openDatabase(keptDatabase(kReserve), nullptr);
    exec(raw, "PRAGMA cache_size=2; BEGIN; INSERT INTO t(v) VALUES(zeroblob(30000));");
    _exit(0);  // neither commit nor close: the journal is hot
    return 1;
  });
  EXPECT_EQ(ts::reap(writer).exitStatus, 0);
  db.reset(fw::openDatabase(keptDatabase(kReserve), nullptr));
  EXPECT_EQ(number(db.get(), "SELECT count(*) FROM t;"), 0);
  EXPECT_EQ(number(db.get(), "PRAGMA freelist_count;"), freePages);
  const Shape after = shapeOnCard();
  EXPECT_EQ(after.size, made.size);
  if (!onFuse(kFolder)) {
    EXPECT_EQ(after.inode, made.inode);
  }
}

// A connection that would reach past the end of the database or of its
// journal gets SQLITE_FULL, and neither file changes size: even with
// SQLite's own page limit lifted, the file layer refuses.
TEST_F(DatabaseReserveTest, ATransactionBeyondTheReserveOrTheJournalGetsFullAndNoFileGrows) {
  struct Case {
    const char* what;
    const char* transaction;
  };
  const Case cases[] = {
      {"more pages than the reserve", "INSERT INTO t(v) VALUES(zeroblob(400000));"},
      {"more pages than the journal holds", "UPDATE t SET v = randomblob(1000);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::removeAll(kFolder);
    ts::makeDirs(kFolder);
    fw::Connection db(fw::openDatabase(keptDatabase(kReserve), nullptr));
    ASSERT_TRUE(db);
    useReserveDownTo(db.get(), 40);  // some 80 rows over some 24 pages
    const long long rows = number(db.get(), "SELECT count(*) FROM t;");
    const Shape before = shapeOnCard();
    ASSERT_EQ(exec(db.get(), "PRAGMA max_page_count=1000000; PRAGMA cache_size=4;"), SQLITE_OK);

    const int rc = exec(db.get(), c.transaction);
    EXPECT_EQ(rc & 0xff, SQLITE_FULL) << sqlite3_errmsg(db.get());
    exec(db.get(), "ROLLBACK;");
    const Shape after = shapeOnCard();
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.journalSize, before.journalSize);
    EXPECT_EQ(number(db.get(), "SELECT count(*) FROM t;"), rows);
    EXPECT_EQ(number(db.get(), "SELECT integrity_check = 'ok' FROM pragma_integrity_check;"), 1);
  }
}

TEST_F(DatabaseReserveTest, AnOpenThatFindsTheReserveLowReplacesTheFileKeepingEveryRow) {
  fw::Connection db(fw::openDatabase(keptDatabase(kReserve), nullptr));
  ASSERT_TRUE(db);
  useReserveDownTo(db.get(), kReserve.minimumFree);
  const long long rows = number(db.get(), "SELECT count(*) FROM t;");
  const long long total = number(db.get(), "SELECT total(length(v)) FROM t;");
  const Shape before = shapeOnCard();

  fw::Connection again(fw::openDatabase(keptDatabase(kReserve), nullptr));
  ASSERT_TRUE(again);
  const Shape after = shapeOnCard();
  EXPECT_NE(after.inode, before.inode) << "a new file took the name";
  EXPECT_GT(after.size, before.size);
  EXPECT_EQ(after.journalSize, fw::kJournalRoom);
  EXPECT_GE(number(again.get(), "PRAGMA freelist_count;"), kReserve.pages);
  EXPECT_EQ(number(again.get(), "SELECT count(*) FROM t;"), rows);
  EXPECT_EQ(number(again.get(), "SELECT total(length(v)) FROM t;"), total);
  EXPECT_EQ(entriesBesidesFuse(kFolder), (std::set<std::string>{"kept.sqlite", "kept.sqlite-journal"}));

  // The connection made before the replacement works on the new file.
  ASSERT_EQ(exec(db.get(), "INSERT INTO t(v) VALUES('after');"), SQLITE_OK) << sqlite3_errmsg(db.get());
  EXPECT_EQ(number(again.get(), "SELECT count(*) FROM t WHERE v = 'after';"), 1);
  EXPECT_EQ(shapeOnCard().size, after.size);
}

// The old file, held open by a connection made before the replacement, is
// never written again, and that connection never plays the new file's
// journal back: a writer of the new file in the middle of a transaction
// whose pages it spilled keeps its journal whole.
TEST_F(DatabaseReserveTest, AConnectionMadeBeforeAReplacementNeitherWritesTheOldFileNorZeroesTheNewJournal) {
  fw::Connection before(fw::openDatabase(keptDatabase(kReserve), nullptr));
  ASSERT_TRUE(before);
  ASSERT_EQ(exec(before.get(), "INSERT INTO t(v) VALUES('first');"), SQLITE_OK);
  const int oldFile = open(kDatabase.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(oldFile, 0);
  ASSERT_EQ(fw::replaceDatabase(before.get(), keptDatabase(kReserve), nullptr), fw::Replacement::Replaced);
  std::string oldBytes;
  ASSERT_TRUE(ts::readFile("/proc/self/fd/" + std::to_string(oldFile), &oldBytes));

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = ts::startChild([&] {
    sqlite3* raw = fw::openDatabase(keptDatabase(kReserve), nullptr);
    // Spilled pages: the journal is synced and its header is live.
    exec(raw, "PRAGMA cache_size=2; BEGIN; INSERT INTO t(v) VALUES(zeroblob(20000));");
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) return 1;
    return exec(raw, "COMMIT;") == SQLITE_OK ? 0 : 2;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::string journalBefore;
  ASSERT_TRUE(ts::readFile(kJournal, &journalBefore));
  ASSERT_NE(journalBefore.substr(0, 8), std::string(8, '\0')) << "the writer's journal is live";

  sqlite3_busy_timeout(before.get(), 200);
  number(before.get(), "SELECT count(*) FROM t;");  // waits for the writer, or reads
  EXPECT_NE(exec(before.get(), "INSERT INTO t(v) VALUES('while');"), SQLITE_OK);
  std::string journalAfter;
  ASSERT_TRUE(ts::readFile(kJournal, &journalAfter));
  EXPECT_EQ(journalAfter.substr(0, 28), journalBefore.substr(0, 28)) << "the live journal's header is intact";

  ASSERT_EQ(write(done[1], &byte, 1), 1);
  EXPECT_EQ(ts::reap(writer).exitStatus, 0);
  sqlite3_busy_timeout(before.get(), 5000);
  ASSERT_EQ(exec(before.get(), "INSERT INTO t(v) VALUES('last');"), SQLITE_OK) << sqlite3_errmsg(before.get());
  EXPECT_EQ(number(before.get(), "SELECT count(*) FROM t;"), 3);
  std::string oldAfter;
  ASSERT_TRUE(ts::readFile("/proc/self/fd/" + std::to_string(oldFile), &oldAfter));
  EXPECT_TRUE(oldAfter == oldBytes) << "the old file was written";
  close(oldFile);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// The copy that a callback fills replaces the database only when the
// callback succeeds; however much it writes, it needs no journal.
TEST_F(DatabaseReserveTest, AReplacementFilledByACallbackIsAllOrNothing) {
  struct Case {
    bool succeeds;
    fw::Replacement outcome;
    long long rows;
  };
  const Case cases[] = {{true, fw::Replacement::Replaced, 20001}, {false, fw::Replacement::FillFailed, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.succeeds ? "filled" : "the callback fails half way");
    ts::removeAll(kFolder);
    ts::makeDirs(kFolder);
    fw::Connection db(fw::openDatabase(keptDatabase(kReserve), nullptr));
    ASSERT_EQ(exec(db.get(), "INSERT INTO t(v) VALUES('kept');"), SQLITE_OK);
    const Shape before = shapeOnCard();
    bool succeeds = c.succeeds;
    const fw::CopyFill fill = {
        [](sqlite3* copy, void* context) {
          // Far more pages than the journal could hold, in one step.
          return exec(copy, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                            "INSERT INTO t(v) SELECT randomblob(100) FROM n;") == SQLITE_OK &&
                 *static_cast<bool*>(context);
        },
        &succeeds};
    EXPECT_EQ(fw::replaceDatabase(db.get(), keptDatabase(kReserve), &fill), c.outcome);
    EXPECT_EQ(number(db.get(), "SELECT count(*) FROM t;"), c.rows);
    EXPECT_EQ(shapeOnCard().inode == before.inode, !c.succeeds);
    EXPECT_GE(number(db.get(), "PRAGMA freelist_count;"), kReserve.pages);
    EXPECT_EQ(entriesBesidesFuse(kFolder), (std::set<std::string>{"kept.sqlite", "kept.sqlite-journal"}));
  }
}

}  // namespace
