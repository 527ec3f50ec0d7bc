// Another card's file is untrusted: files made to harm that only the
// armour of the connection refuses, each otherwise a play database that a
// merge would take.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "carry/merge_database.h"
#include "fixture.h"
#include "scratch.h"

namespace playactivity {
namespace {

using playactivity_test::execSql;
using playactivity_test::queryInt;
namespace ts = testing_support;

const std::string kOther = CARD_ROOT "/Other/game_logs.sqlite";

void execOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// `text` `times` times, joined by `between`; "#" in `text` becomes the count.
std::string repeated(const std::string& text, int times, const std::string& between) {
  std::string out;
  for (int i = 1; i <= times; ++i) {
    std::string one = text;
    if (const size_t at = one.find('#'); at != std::string::npos) one.replace(at, 1, std::to_string(i));
    out += (i > 1 ? between : "") + one;
  }
  return out;
}

class UntrustedDatabase : public playactivity_test::PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
    ts::makeDirs(CARD_ROOT "/Other");
    // The library's own schema, with one game and one closed session.
    execOn(kOther,
           "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, "
           "image_path TEXT, created_at INTEGER, updated_at INTEGER);"
           "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER, "
           "updated_at INTEGER);"
           "INSERT INTO rom VALUES(1, '', 'Block', 'GB/Block.gb', '', 0, NULL);"
           "INSERT INTO play_activity VALUES(1, 60, 1000, 1060);");
  }
};

TEST_F(UntrustedDatabase, FilesMadeToHarmAreRefusedWithNothingWritten) {
  const struct {
    const char* name;
    std::string sql;
  } kHostile[] = {
      // 2 MB in a name that a merge would copy to this card's orphan row.
      {"a huge name",
       "INSERT INTO rom VALUES(2, 'ORPHAN', zeroblob(2000000) || 'x', NULL, '', 0, NULL);"
       "INSERT INTO play_activity VALUES(2, 30, 2000, 2030);"},
      {"an expression 300 deep",
       "CREATE TABLE deep(x CHECK (x < " + repeated("1", 300, " + ") + "));"},
      {"a table of 150 columns", "CREATE TABLE wide(" + repeated("c#", 150, ", ") + ");"},
      {"a view of ten selects", "CREATE VIEW many AS " + repeated("SELECT 1", 10, " UNION ALL ") + ";"},
      {"a function of nine arguments",
       "CREATE TABLE calls(x DEFAULT (printf('%d%d%d%d%d%d%d%d', 1, 2, 3, 4, 5, 6, 7, 8)));"},
      {"a schema statement of 200 KB",
       "CREATE TABLE long(x CHECK (x <> '" + std::string(200000, 'x') + "'));"},
  };
  const std::string good = ts::readFileOrDie(kOther);
  const std::string card = ts::readFileOrDie(playactivity_test::kDatabaseFile);
  for (const auto& hostile : kHostile) {
    SCOPED_TRACE(hostile.name);
    ts::writeFile(kOther, good);
    execOn(kOther, hostile.sql);
    for (const bool dryRun : {true, false}) {
      MergeRequest request;
      request.source = kOther.c_str();
      request.dryRun = dryRun;
      MergeResult result;
      Problem problem;
      EXPECT_FALSE(mergeDatabase(request, result, problem)) << dryRun;
      EXPECT_EQ(std::string(problem.text).rfind(kOther + ": ", 0), 0u) << problem.text;
    }
    EXPECT_TRUE(ts::readFileOrDie(playactivity_test::kDatabaseFile) == card) << "the card was written";
  }

  // The file as it was is merged.
  ts::writeFile(kOther, good);
  MergeRequest request;
  request.source = kOther.c_str();
  MergeResult result;
  Problem problem;
  ASSERT_TRUE(mergeDatabase(request, result, problem)) << problem.text;
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 1);
}

}  // namespace
}  // namespace playactivity
