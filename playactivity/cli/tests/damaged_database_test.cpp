// A damaged game_logs.sqlite, as a bad card leaves it: every command stops
// at it with one line and leaves its bytes alone; check tells it; repair
// saves every row that is not on a damaged page.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "process.h"
#include "scratch.h"
#include "test_database.h"

namespace playactivity_test {
namespace {

namespace ts = testing_support;

const std::string kDamagedCopy = kDatabaseFile + ".damaged";
constexpr int kPageSize = 4096;
constexpr int kSessions = 3000;  // several leaf pages under an interior root
constexpr int kGames = 3;

ts::ProcessResult playactivity(const std::vector<std::string>& args) {
  return ts::runProgram(PLAYACTIVITY_BINARY, args);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<int64_t> column(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<int64_t> values;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) values.push_back(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return values;
}

uint32_t bigEndian(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// SQLite's variable-length integer at `at`; `at` moves past it.
int64_t varint(const std::string& bytes, size_t& at) {
  uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
    if (i == 8) return static_cast<int64_t>(value << 8 | byte);
    value = value << 7 | (byte & 0x7f);
    if ((byte & 0x80) == 0) break;
  }
  return static_cast<int64_t>(value);
}

std::string page(const std::string& file, uint32_t number) {
  return file.substr(static_cast<size_t>(number - 1) * kPageSize, kPageSize);
}

// The page number of a table's or an index's root.
uint32_t rootOf(const std::string& name) {
  return static_cast<uint32_t>(
      column(kDatabaseFile, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'").at(0));
}

// The second child of an interior table page: a leaf with rows on both sides.
uint32_t middleLeafOf(uint32_t root, const std::string& file) {
  const std::string interior = page(file, root);
  EXPECT_EQ(interior[0], 0x05) << "the table's root is not an interior page";
  const size_t cell = bigEndian(interior, 12 + 2, 2);
  return bigEndian(interior, cell, 4);
}

// The row ids stored on a leaf table page.
std::set<int64_t> rowIdsOn(const std::string& leaf) {
  EXPECT_EQ(leaf[0], 0x0d) << "not a leaf table page";
  std::set<int64_t> ids;
  const uint32_t cells = bigEndian(leaf, 3, 2);
  for (uint32_t i = 0; i < cells; ++i) {
    size_t at = bigEndian(leaf, 8 + 2 * i, 2);
    varint(leaf, at);  // the payload's size
    ids.insert(varint(leaf, at));
  }
  return ids;
}

void overwritePage(uint32_t number) {
  std::string bytes = readBytes(kDatabaseFile);
  bytes.replace(static_cast<size_t>(number - 1) * kPageSize, kPageSize, std::string(kPageSize, '\xA5'));
  writeBytes(kDatabaseFile, bytes);
}

class DamagedDatabase : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    gameFile = makeGame("GB/Block Drop.gb");
    makeGame("GB/Moon Jump.gb");
    ASSERT_EQ(playactivity({"start", gameFile}).exitStatus, 0);
    ASSERT_EQ(playactivity({"stop", gameFile}).exitStatus, 0);
    std::string rows = "BEGIN;";
    for (int id = 2; id <= kGames; ++id) {
      rows += "INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) +
              ", '', 'Game " + std::to_string(id) + "', 'GB/Game " + std::to_string(id) + ".gb', '');";
    }
    for (int i = 0; i < kSessions; ++i) {
      rows += "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
              std::to_string(1 + i % kGames) + ", 60, " + std::to_string(1700000000 + i * 100) + ", " +
              std::to_string(1700000060 + i * 100) + ");";
    }
    ts::TestDatabase(kDatabaseFile).exec(rows + "COMMIT;");
    whole = readBytes(kDatabaseFile);
  }

  std::string gameFile;
  std::string whole;  // the file before any damage
};

struct Damage {
  const char* name;
  void (*apply)();
};

const Damage kDamages[] = {
    {"the rom table's root page", [] { overwritePage(rootOf("rom")); }},
    {"the sessions table's root page", [] { overwritePage(rootOf("play_activity")); }},
    {"an index page", [] { overwritePage(rootOf("play_activity_rom_id_index")); }},
    {"the header", [] {
       std::string bytes = readBytes(kDatabaseFile);
       bytes.replace(0, 100, std::string(100, '\x5a'));
       writeBytes(kDatabaseFile, bytes);
     }},
    {"a truncated file", [] { writeBytes(kDatabaseFile, readBytes(kDatabaseFile).substr(0, 3 * kPageSize)); }},
    {"a file of another kind", [] { writeBytes(kDatabaseFile, std::string(8192, 'x') + "\n"); }},
};

TEST_F(DamagedDatabase, EveryCommandStopsWithOneLineAndLeavesTheFileAsItWas) {
  const std::string other = std::string(CARD_ROOT) + "/other.sqlite";
  writeBytes(other, whole);
  const std::string logs = std::string(CARD_ROOT) + "/logs";
  ts::makeDirs(logs);
  const std::vector<std::vector<std::string>> commands = {
      {"start", gameFile},
      {"start", makeGame("GB/New Game.gb")},
      {"stop", gameFile},
      {"stop-all"},
      {"resume"},
      {"time", gameFile},
      {"total"},
      {"list"},
      {"list", "--json"},
      {"history"},
      {"stats"},
      {"report"},
      {"merge", other},
      {"move", gameFile, "GB/Moon Jump.gb"},
      {"import", "retroarch", logs},
      {"check"},
  };
  const std::string linePrefix = "playactivity: " + kDatabaseFile + " is damaged: ";
  const std::string lineEnd = " (run playactivity repair)\n";
  for (const Damage& damage : kDamages) {
    writeBytes(kDatabaseFile, whole);
    damage.apply();
    const std::string damaged = readBytes(kDatabaseFile);
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(damage.name) + ": " + args[0] + (args.size() > 1 ? " " + args[1] : ""));
      const ts::ProcessResult result = playactivity(args);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err.rfind(linePrefix, 0), 0u) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_TRUE(result.err.size() > lineEnd.size() &&
                  result.err.compare(result.err.size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0)
          << result.err;
      EXPECT_TRUE(readBytes(kDatabaseFile) == damaged) << "the file was written";
    }
    SCOPED_TRACE(std::string(damage.name) + ": run");
    // run says so and runs the game all the same, with the game's status.
    const ts::ProcessResult run = playactivity({"run", gameFile, "--", "sh", "-c", "exit 7"});
    EXPECT_EQ(run.exitStatus, 7);
    EXPECT_EQ(run.err.rfind(linePrefix, 0), 0u) << run.err;
    EXPECT_TRUE(readBytes(kDatabaseFile) == damaged) << "the file was written";
  }
}

TEST_F(DamagedDatabase, CheckSaysOkForAWholeFileAndNothingForAMissingOne) {
  const ts::ProcessResult ok = playactivity({"check"});
  EXPECT_EQ(ok.exitStatus, 0) << ok.err;
  EXPECT_EQ(ok.out, "ok\n");
  const ts::ProcessResult json = playactivity({"check", "--json"});
  EXPECT_EQ(json.exitStatus, 0);
  EXPECT_NE(json.out.find("\"status\":\"ok\""), std::string::npos) << json.out;

  overwritePage(rootOf("play_activity"));
  const ts::ProcessResult damaged = playactivity({"check", "--json"});
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_NE(damaged.out.find("\"status\":\"damaged\""), std::string::npos) << damaged.out;

  ASSERT_EQ(unlink(kDatabaseFile.c_str()), 0);
  const ts::ProcessResult missing = playactivity({"check"});
  EXPECT_EQ(missing.exitStatus, 0);
  EXPECT_EQ(missing.out, "no database at " + kDatabaseFile + ": nothing to check\n");
  EXPECT_NE(access(kDatabaseFile.c_str(), F_OK), 0) << "check made a database";
}

TEST_F(DamagedDatabase, RepairSavesEveryRowThatIsNotOnTheDamagedPage) {
  const std::vector<int64_t> sessionsBefore = column(kDatabaseFile, "SELECT rowid FROM play_activity ORDER BY rowid");
  ASSERT_EQ(sessionsBefore.size(), static_cast<size_t>(kSessions + 1));
  const std::set<int64_t> onLeaf = rowIdsOn(page(whole, middleLeafOf(rootOf("play_activity"), whole)));
  ASSERT_GT(onLeaf.size(), 10u);
  overwritePage(middleLeafOf(rootOf("play_activity"), whole));
  const std::string damaged = readBytes(kDatabaseFile);

  const ts::ProcessResult dryRun = playactivity({"repair", "--dry-run"});
  EXPECT_EQ(dryRun.exitStatus, 0) << dryRun.err;
  EXPECT_NE(dryRun.out.find("play_activity: would save " + std::to_string(sessionsBefore.size() - onLeaf.size())),
            std::string::npos)
      << dryRun.out;
  EXPECT_TRUE(readBytes(kDatabaseFile) == damaged) << "the dry run wrote";
  EXPECT_NE(access(kDamagedCopy.c_str(), F_OK), 0);

  const ts::ProcessResult repair = playactivity({"repair"});
  EXPECT_EQ(repair.exitStatus, 0) << repair.err;
  std::string saidBefore = dryRun.out;
  for (size_t at; (at = saidBefore.find("would save")) != std::string::npos;) saidBefore.replace(at, 10, "saved");
  EXPECT_EQ(repair.out, saidBefore + "kept the damaged file as " + kDamagedCopy + "\n");
  std::vector<int64_t> expected;
  for (const int64_t id : sessionsBefore) {
    if (onLeaf.count(id) == 0) expected.push_back(id);
  }
  EXPECT_EQ(column(kDatabaseFile, "SELECT rowid FROM play_activity ORDER BY rowid"), expected);
  EXPECT_EQ(column(kDatabaseFile, "SELECT count(*) FROM rom"), std::vector<int64_t>{kGames});
  EXPECT_TRUE(readBytes(kDamagedCopy) == damaged) << "the damaged file was not kept as it was";
  EXPECT_EQ(playactivity({"check"}).out, "ok\n");
  // The repaired file takes sessions again.
  EXPECT_EQ(playactivity({"start", gameFile}).exitStatus, 0);
}

TEST_F(DamagedDatabase, RepairOfAWholeFileLosesNothing) {
  const std::string everything = "SELECT rowid, rom_id, play_time, created_at, updated_at FROM play_activity";
  // An open session has its clock record, which comes over as well.
  ASSERT_EQ(playactivity({"start", gameFile}).exitStatus, 0);
  const std::vector<int64_t> clock = column(kDatabaseFile, "SELECT session FROM play_activity_clock");
  ASSERT_EQ(clock.size(), 1u);
  const std::vector<int64_t> before = column(kDatabaseFile, "SELECT sum(rowid * 7 + rom_id * 3 + created_at) FROM (" +
                                                                everything + ")");
  const ts::ProcessResult repair = playactivity({"repair", "--json"});
  EXPECT_EQ(repair.exitStatus, 0) << repair.err;
  EXPECT_NE(repair.out.find("{\"table\":\"play_activity\",\"saved\":" + std::to_string(kSessions + 2) +
                            ",\"lost_ranges\":0,"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(column(kDatabaseFile, "SELECT sum(rowid * 7 + rom_id * 3 + created_at) FROM (" + everything + ")"),
            before);
  EXPECT_EQ(column(kDatabaseFile, "SELECT session FROM play_activity_clock"), clock);
  // The repaired file has the reserve of a new one, so it never grows in
  // place (nor needs replacing again at the next open).
  const std::vector<int64_t> free = column(kDatabaseFile, "PRAGMA freelist_count");
  ASSERT_EQ(free.size(), 1u);
  EXPECT_GE(free[0], 256);
}

TEST_F(DamagedDatabase, RepairOfAFileOfAnotherKindSavesNothingAndSaysSo) {
  writeBytes(kDatabaseFile, "not a database\n");
  const ts::ProcessResult repair = playactivity({"repair"});
  EXPECT_EQ(repair.exitStatus, 1);
  EXPECT_EQ(repair.err, "playactivity: no row of " + kDatabaseFile + " could be saved\n");
  EXPECT_EQ(readBytes(kDamagedCopy), "not a database\n");
  EXPECT_EQ(playactivity({"check"}).out, "ok\n");
}

}  // namespace
}  // namespace playactivity_test
