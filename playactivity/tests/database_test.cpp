// Opening, preparing, executing and closing game_logs.sqlite.
#include <sqlite3.h>

#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "fixture.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace playactivity_test {
namespace {

using testing_support::runInChild;

using DatabaseTest = PlayActivityTest;

// What lies in the shared user-data folder besides game_logs.sqlite and its
// journal (which the library keeps between transactions): the temporary
// file, lock or journal that a creation may leave.
std::set<std::string> leftovers() {
  std::set<std::string> names = testing_support::folderEntries(SHARED_USERDATA_DIR);
  names.erase("game_logs.sqlite");
  names.erase("game_logs.sqlite-journal");
  return names;
}

TEST_F(DatabaseTest, FirstOpenCreatesBothTablesAndIndexesAndLaterOpensKeepThem) {
  ASSERT_FALSE(testing_support::pathExists(kDatabaseFile));
  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(play_activity_db_close(db), SQLITE_OK);

  const std::vector<Row> expected = {
      {"index", "play_activity_rom_id_index",
       "CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id)"},
      {"index", "rom_id_index", "CREATE UNIQUE INDEX rom_id_index ON rom(id)"},
      {"table", "play_activity",
       "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER DEFAULT "
       "(strftime('%s', 'now')), updated_at INTEGER)"},
      {"table", "rom",
       "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, image_path "
       "TEXT, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER)"},
  };
  EXPECT_EQ(queryRows("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"), expected);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 0);

  // A second open must not run the DROP TABLE batches again.
  execSql("INSERT INTO rom(name) VALUES('kept');INSERT INTO play_activity(rom_id) VALUES(1);");
  play_activity_db_close(play_activity_db_open());
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 1);
}

// A creator killed half-way leaves only its temporary file of the running
// boot (and perhaps a journal of it), never a game_logs.sqlite without
// tables; the next open starts the creation afresh. What a creation of an
// earlier boot left may name clusters the card never allocated (a power cut):
// it is never touched.
TEST_F(DatabaseTest, LeftoversOfAnInterruptedCreationAreStartedAfresh) {
  const std::string boot = testing_support::readFileOrDie("/proc/sys/kernel/random/boot_id").substr(0, 8);
  const std::string temporary = SHARED_USERDATA_DIR "/.game_logs.sqlite." + boot + ".tmp";
  testing_support::writeFile(temporary, "half a database");
  testing_support::writeFile(temporary + "-journal", "half a journal");
  testing_support::writeFile(GAME_DATABASE_LOCK_FILE, "");
  const std::string earlierBoot = ".game_logs.sqlite." + std::string(boot == "00000001" ? "00000002" : "00000001") + ".tmp";
  testing_support::writeFile(SHARED_USERDATA_DIR "/" + earlierBoot, "left by a cut");

  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  play_activity_db_close(db);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 2);
  EXPECT_EQ(leftovers(), std::set<std::string>{earlierBoot});
  EXPECT_EQ(testing_support::readFileOrDie(SHARED_USERDATA_DIR "/" + earlierBoot), "left by a cut");
}

// A creator killed just after its database took its name leaves its lock
// file; the next open clears it and leaves the database as it is.
TEST_F(DatabaseTest, LockLeftBesideAnExistingDatabaseIsCleared) {
  createDatabase();
  execSql("INSERT INTO rom(name) VALUES('kept');");
  testing_support::writeFile(GAME_DATABASE_LOCK_FILE, "");

  play_activity_db_close(play_activity_db_open());
  EXPECT_EQ(leftovers(), std::set<std::string>{});
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom WHERE name = 'kept'"), 1);
}

// Processes that find no database at the same moment create it once: none
// of them drops the tables under another one's rows.
TEST_F(DatabaseTest, SimultaneousFirstOpensCreateTheSchemaOnce) {
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    children.push_back(testing_support::startChild([] {
      sqlite3* db = play_activity_db_open();
      const bool ok = db != nullptr &&
                      sqlite3_exec(db, "INSERT INTO rom(name) VALUES('mine')", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
      play_activity_db_close(db);
      return ok ? 0 : 1;
    }));
  }
  for (const pid_t pid : children) EXPECT_EQ(testing_support::reap(pid).exitStatus, 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom WHERE name = 'mine'"), kProcesses);
}

TEST_F(DatabaseTest, ColumnDefaultsAreDatabaseUnixSeconds) {
  createDatabase();
  execSql("INSERT INTO play_activity(rom_id) VALUES(7)");
  EXPECT_LE(queryInt("SELECT ABS(created_at - strftime('%s', 'now')) FROM play_activity"), 2);
  EXPECT_EQ(queryRows("SELECT play_time, updated_at FROM play_activity"),
            (std::vector<Row>{{std::nullopt, std::nullopt}}));
}

TEST_F(DatabaseTest, ZeroByteFileIsOpenedWithoutSchemaAndLookupsFindNothing) {
  testing_support::writeFile(kDatabaseFile, "");
  const std::string game = makeGame("PP/Block Drop.gb");

  auto result = runInChild([&] {
    sqlite3* db = play_activity_db_open();
    printf("open:%s\n", db ? "handle" : "null");
    play_activity_db_close(db);
    printf("id:%d\n", play_activity_transaction_rom_find_by_file_path(game.c_str(), true));
    printf("time:%d\n", play_activity_get_play_time(game.c_str()));
    printf("total:%d\n", play_activity_get_total_play_time());
    PlayActivityList* list = play_activity_find_all();
    printf("count:%d\n", list->count);
    free_play_activities(list);
  });
  const std::string lookup = "no such table: rom: SELECT id FROM rom WHERE file_path='PP/Block Drop.gb' LIMIT 1;\n";
  const std::string orphan =
      "no such table: rom: SELECT id FROM rom WHERE (name='Block Drop' OR name='Block Drop.gb') "
      "AND type='ORPHAN' LIMIT 1;\n";
  const std::string readBack = "no such table: rom: SELECT id FROM rom WHERE ROWID = last_insert_rowid()\n";
  const std::string total =
      "no such table: play_activity: SELECT SUM(play_time_total) FROM (SELECT SUM(play_time) AS "
      "play_time_total FROM play_activity GROUP BY rom_id) WHERE play_time_total > 60;\n";
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "open:handle\n" + lookup + orphan + readBack + "id:-1\n" + lookup + orphan +
                            "time:0\n" + total + "total:0\n" + "no such table: rom: " +
                            kStatisticsQuery + "\ncount:0\n");
  EXPECT_EQ(testing_support::readFileOrDie(kDatabaseFile).size(), 0u);
}

TEST_F(DatabaseTest, PrepareReportsMissingHandleAndBadStatements) {
  createDatabase();
  auto result = runInChild([] {
    sqlite3_stmt* none = play_activity_db_prepare(nullptr, "SELECT 1");
    printf("|%s|", none ? "statement" : "null");
    sqlite3* db = play_activity_db_open();
    sqlite3_stmt* bad = play_activity_db_prepare(db, "SELECT * FROM missing_table");
    printf("%s\n", bad ? "statement" : "null");
    play_activity_db_close(db);
  });
  EXPECT_EQ(result.out,
            "DB is not open|null|no such table: missing_table: SELECT * FROM missing_table\nnull\n");
}

TEST_F(DatabaseTest, PrepareCompilesOnlyTheFirstStatementOfAText) {
  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  sqlite3_stmt* stmt = play_activity_db_prepare(db, "SELECT 1; SELECT 2;");
  ASSERT_NE(stmt, nullptr);
  EXPECT_STREQ(sqlite3_sql(stmt), "SELECT 1;");
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  play_activity_db_close(db);
}

TEST_F(DatabaseTest, ExecuteStopsAtTheFirstFailingStatementAndKeepsEarlierOnes) {
  createDatabase();
  auto result = runInChild([] {
    printf("%d", play_activity_db_execute("INSERT INTO rom(name) VALUES('first');"
                                          "INSERT INTO nothing VALUES(1);"
                                          "INSERT INTO rom(name) VALUES('third');"));
  });
  EXPECT_EQ(result.out, std::to_string(SQLITE_ERROR));  // and nothing printed besides
  EXPECT_EQ(queryRows("SELECT name FROM rom"), (std::vector<Row>{{"first"}}));
  EXPECT_EQ(play_activity_db_execute("INSERT INTO rom(name) VALUES('a');INSERT INTO rom(name) VALUES('b');"),
            SQLITE_OK);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 3);
}

// A caller's statement may touch any number of pages, more than a
// transaction's journal holds or the file keeps free: it still runs whole,
// once, and the statements before it stay done once.
TEST_F(DatabaseTest, ExecuteRunsAStatementOfAnySizeOnce) {
  createDatabase();
  const char* kBulk =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO play_activity(rom_id, play_time, created_at) SELECT i % 300, 1800, 1500000000 + i * 3600 FROM n;";
  EXPECT_EQ(play_activity_db_execute((std::string("INSERT INTO rom(name) VALUES('first');") + kBulk +
                                      "INSERT INTO rom(name) VALUES('last');")
                                         .c_str()),
            SQLITE_OK);
  EXPECT_EQ(queryRows("SELECT name FROM rom ORDER BY id"), (std::vector<Row>{{"first"}, {"last"}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 20000);
  // Every page of the table changes: far more than the journal holds.
  EXPECT_EQ(play_activity_db_execute("UPDATE play_activity SET play_time = play_time + 1;"), SQLITE_OK);
  EXPECT_EQ(queryInt("SELECT total(play_time) FROM play_activity"), 20000 * 1801);
  EXPECT_EQ(queryRows("PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
}

TEST_F(DatabaseTest, TransactionReturnsTheOperationsResultAndLeavesTheHandleOpen) {
  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(play_activity_db_transaction(db, [](sqlite3*) { return -1; }), -1);
  EXPECT_EQ(play_activity_db_transaction(db, [](sqlite3* handle) {
              return sqlite3_exec(handle, "INSERT INTO rom(name) VALUES('x')", nullptr, nullptr,
                                  nullptr) == SQLITE_OK ? 42 : 0;
            }),
            42);
  // Still usable, and the statement committed by itself.
  sqlite3_stmt* stmt = play_activity_db_prepare(db, "SELECT COUNT(*) FROM rom");
  ASSERT_NE(stmt, nullptr);
  sqlite3_finalize(stmt);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 1);
  EXPECT_EQ(play_activity_db_close(db), SQLITE_OK);
}

TEST_F(DatabaseTest, MissingUserDataFolderReportsAndEverythingAfterFailsHarmlessly) {
  testing_support::removeAll(CARD_ROOT "/.userdata");
  auto result = runInChild([] {
    sqlite3* db = play_activity_db_open();
    printf("open:%s\n", db ? "handle" : "null");
    printf("close:%d\n", play_activity_db_close(db));
    printf("execute:%d\n", play_activity_db_execute("SELECT 1"));
    printf("stop-all:%d\n", play_activity_stop_all());
  });
  EXPECT_EQ(result.out,
            "unable to open database file\nopen:null\nclose:0\n"
            "unable to open database file\nexecute:21\n"
            "unable to open database file\nstop-all:21\n");
  EXPECT_FALSE(testing_support::pathExists(CARD_ROOT "/.userdata"));
}

// Without a database the game lookups still run, on the null handle, each
// reporting "DB is not open" (no line end) before start and stop give up.
TEST_F(DatabaseTest, OperationsOnAnUnopenableDatabaseReportEachLookup) {
  testing_support::removeAll(CARD_ROOT "/.userdata");
  const std::string game = gamePath("PP/Block Drop.gb");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"start", [&] { play_activity_start(game.c_str()); },
       "unable to open database file\nDB is not openDB is not openDB is not open", 1},
      {"stop", [&] { play_activity_stop(game.c_str()); },
       "unable to open database file\nDB is not openDB is not open", 1},
      {"play time",
       [&] { printf("[%d]", play_activity_get_play_time(game.c_str())); },
       "unable to open database file\nDB is not openDB is not open[0]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = runInChild(c.call);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.signal, 0);
  }
  EXPECT_FALSE(testing_support::pathExists(CARD_ROOT "/.userdata"));
}

// A card that fills up while the schema is laid down: no database file is
// left (not even an empty one), the open reports the failure, and the next
// open with room to spare creates the database whole.
TEST_F(DatabaseTest, SchemaThatCannotBeWrittenLeavesNoDatabase) {
  auto result = runInChild([] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};  // less than the first page of the schema
    setrlimit(RLIMIT_FSIZE, &limit);
    sqlite3* db = play_activity_db_open();
    printf("open:%s\n", db ? "handle" : "null");
    play_activity_db_close(db);
  });
  EXPECT_EQ(result.out, "unable to open database file\nopen:null\n");
  EXPECT_FALSE(testing_support::pathExists(kDatabaseFile));
  EXPECT_EQ(leftovers(), std::set<std::string>{});

  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  play_activity_db_close(db);
  EXPECT_EQ(queryRows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<Row>{{"play_activity"}, {"rom"}}));
}

}  // namespace
}  // namespace playactivity_test
