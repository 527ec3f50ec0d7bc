// Total play time, the ranked list of played games, the report and releasing
// the list.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

extern "C" int header_check_list_count(void);  // header_check.c, compiled as C11

namespace playactivity_test {
namespace {

// Every test starts with the base fixture's SetUp followed by a fresh set of tables. The helpers
// write rows with plain SQL instead of running games, so ids, session lengths and timestamps are
// exact and the expected dates and averages can be worked out by hand.
class PlayStatisticsTest : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }
  // A game with closed sessions of the given lengths.
  static void addGame(int id, const std::string& type, const std::string& name,
                      const std::string& filePath, std::initializer_list<int> lengths) {
    // The texts are pasted between single quotes as they are, so a type, name or path given here
    // must not contain a single quote.
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) +
            ", '" + type + "', '" + name + "', '" + filePath + "', '')");
    // Each session gets created_at 1000, which is 16 minutes and 40 seconds after the epoch and
    // explains the 00:16:40 in the expected dates. An empty list leaves a game without sessions.
    for (int length : lengths) addSession(id, std::to_string(length), 1000);
  }
  // playTime is SQL text rather than a number, so that a test can pass NULL for a session that is
  // still open.
  static void addSession(int romId, const std::string& playTime, int createdAt) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at) VALUES(" +
            std::to_string(romId) + ", " + playTime + ", " + std::to_string(createdAt) + ")");
  }
  // The report goes to standard output, so it runs in a child process whose output comes back as a
  // string.
  static std::string report() {
    return testing_support::runInChild([] { play_activity_list_all(); }).out;
  }
};

TEST_F(PlayStatisticsTest, EmptyDatabase) {
  EXPECT_EQ(play_activity_get_total_play_time(), 0);
  // No games still means a list record with count 0; a null list would be a different answer, and
  // the C check at the end of this test expects the same 0.
  PlayActivityList* list = play_activity_find_all();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->play_time_total, 0);
  free_play_activities(list);  // the array and the record only
  free_play_activities(nullptr);
  EXPECT_EQ(report(), "\n\nTotal: 0s\n");
  EXPECT_EQ(header_check_list_count(), 0);
}

TEST_F(PlayStatisticsTest, TotalCountsOnlyGamesAboveSixtySeconds) {
  struct Case {
    std::vector<int> sums;
    int total;
  };
  // The bound is strict and games below it add nothing: sums of 40, 60, 61 and 100 give 61 + 100 =
  // 161, and the game with exactly 60 is left out.
  const Case cases[] = {
      {{40}, 0}, {{60}, 0}, {{61}, 61}, {{40, 60, 61, 100}, 161}, {{30, 31}, 0},
  };
  for (const auto& c : cases) {
    // The cases share one database, so both tables are emptied before the ids start at 1 again.
    execSql("DELETE FROM play_activity; DELETE FROM rom;");
    int id = 1;
    // A sum of 61 becomes sessions of 31 and 30. Neither is above sixty alone, so a bound applied
    // to single sessions would give 0 instead of 61.
    for (int sum : c.sums) {
      // Two sessions per game: the bound applies to each game's sum.
      addGame(id, "", "g" + std::to_string(id), "GB/g.gb", {sum - sum / 2, sum / 2});
      ++id;
    }
    EXPECT_EQ(play_activity_get_total_play_time(), c.total);
    PlayActivityList* list = play_activity_find_all();
    EXPECT_EQ(list->count, static_cast<int>(c.sums.size()));  // the list's bound is 0
    free_play_activities(list);
  }
}

TEST_F(PlayStatisticsTest, FindAllRanksGamesWithCountsAveragesDatesAndImages) {
  addGame(1, "", "Two Hundred", "GB/Two Hundred.gb", {150, 50});
  addGame(2, "ORPHAN", "Three Hundred", "PP/Block Drop.gb", {300});
  addGame(3, "", "Only Open", "GB/Only Open.gb", {});
  addSession(3, "NULL", 5000);
  addGame(4, "", "Half Open", "P8/Moon.p8", {});
  // Timestamp 0 has to come back as a real date, not be taken for a missing one.
  addSession(4, "100", 0);     // the Unix epoch
  addSession(4, "NULL", 86461);  // one day, one minute and one second later
  // Rows written by other programs may lack texts.
  execSql("INSERT INTO rom(id) VALUES(5)");
  addSession(5, "20", 1000);
  addGame(6, "", "Played Nothing", "GB/x.gb", {0});

  PlayActivityList* list = play_activity_find_all();
  ASSERT_NE(list, nullptr);
  // Six games go in and four come out: game 3 has only an open session and game 6 has a sum of 0,
  // so neither is above the list's bound.
  ASSERT_EQ(list->count, 4);
  // 300 + 200 + 100 + 20; the open sessions add nothing.
  EXPECT_EQ(list->play_time_total, 620);

  // A null filePath marks the row that was inserted without texts. Its type and name are expected
  // as empty strings, while its file and image paths stay null.
  struct Expected {
    int id;
    const char* type;
    const char* name;
    const char* filePath;
    std::string imagePath;
    int count, total, average;
    const char* first;
    const char* last;
  };
  // Ordered by total time, longest first. For game 4 the open session counts as a play and
  // supplies the last date, but adds no time: two plays, 100 seconds, average 50.
  const Expected expected[] = {
      {2, "ORPHAN", "Three Hundred", "PP/Block Drop.gb", kGamesRoot + "/PP/.media/Block Drop.png",
       1, 300, 300, "1970-01-01 00:16:40", "1970-01-01 00:16:40"},
      {1, "", "Two Hundred", "GB/Two Hundred.gb", kGamesRoot + "/GB/.media/Two Hundred.png", 2,
       200, 100, "1970-01-01 00:16:40", "1970-01-01 00:16:40"},
      {4, "", "Half Open", "P8/Moon.p8", kGamesRoot + "/P8/Moon.p8", 2, 100, 50,
       "1970-01-01 00:00:00", "1970-01-02 00:01:01"},
      {5, "", "", nullptr, "", 1, 20, 20, "1970-01-01 00:16:40", "1970-01-01 00:16:40"},
  };
  for (int i = 0; i < list->count; ++i) {
    SCOPED_TRACE(i);
    const PlayActivity* entry = list->entries[i];
    const Expected& e = expected[i];
    ASSERT_NE(entry->rom, nullptr);
    EXPECT_EQ(entry->rom->id, e.id);
    EXPECT_STREQ(entry->rom->type, e.type);
    EXPECT_STREQ(entry->rom->name, e.name);
    // A std::string cannot be built from a null image_path, so the row without a path needs its
    // own branch.
    if (e.filePath) {
      EXPECT_STREQ(entry->rom->file_path, e.filePath);
      EXPECT_EQ(std::string(entry->rom->image_path), e.imagePath);
    } else {
      EXPECT_EQ(entry->rom->file_path, nullptr);
      EXPECT_EQ(entry->rom->image_path, nullptr);
    }
    EXPECT_EQ(entry->play_count_total, e.count);
    EXPECT_EQ(entry->play_time_total, e.total);
    EXPECT_EQ(entry->play_time_average, e.average);
    EXPECT_STREQ(entry->first_played_at, e.first);
    EXPECT_STREQ(entry->last_played_at, e.last);
  }
  free_play_activities(list);
}

TEST_F(PlayStatisticsTest, ReportPrintsRankedLinesAndTheTotalOfGamesAboveAMinute) {
  addGame(1, "", "Block Drop (World)", "PP/Block Drop (World).gb", {3000, 720});
  addGame(2, "ORPHAN", "01. Star_Quest [!]", "GB/01. Star_Quest [!].gb", {75});
  addGame(3, "", "Moon Jump.p8", "P8/Moon Jump.p8.png", {10});
  // 3000 + 720 is 3720 seconds, or 1h 2m, and the total of 3795 seconds prints as 1h 3m because
  // seconds are dropped once there are hours. The names are shown without the leading number, the
  // bracketed tags and the .p8 ending, and with underscores as spaces.
  EXPECT_EQ(report(),
            "\n"
            "001: Block Drop (1h 2m) []\n"
            "002: Star Quest (1m 15s) [ORPHAN]\n"
            "003: Moon Jump (10s) []\n"
            "\n"
            "Total: 1h 3m\n");
}


// Another program truncates the database (or the card fails) while the list
// is being read: the read fails as an error, with an empty or partial list,
// and never as a signal that ends the calling program.
TEST_F(PlayStatisticsTest, DatabaseTruncatedDuringTheReadGivesAShortListNotASignal) {
  // Enough sessions that the statistics read takes a while.
  execSql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO rom(id, type, name, file_path, image_path) "
      "SELECT i, '', 'Game ' || i, 'PP/Game ' || i || '.gb', '' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO play_activity(rom_id, play_time, created_at) "
      "SELECT 1 + (i * 7919) % 2000, 60, i FROM n;");
  // The full file is kept in memory because each round cuts the database to nothing and the next
  // one needs it whole again.
  const std::string pristine = testing_support::readFileOrDie(kDatabaseFile);

  // The delays are spread out so that the cut can land at different stages of the read; where
  // exactly depends on the machine, so the checks below accept any count from 0 to 2000.
  for (const int delayMs : {0, 2, 10, 30, 60}) {
    SCOPED_TRACE("truncated after " + std::to_string(delayMs) + " ms");
    testing_support::writeFile(kDatabaseFile, pristine);
    // A signal would end the whole process, so the read runs in a child and the parent looks at
    // how that child ended.
    auto result = testing_support::runInChild([delayMs] {
      int count = -1;
      // The read needs its own thread so that this one can truncate the file while it is going on.
      // A null list leaves count at -1, which the parent's lower bound rejects.
      std::thread reader([&count] {
        PlayActivityList* list = play_activity_find_all();
        count = list ? list->count : -1;
        free_play_activities(list);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      truncate(kDatabaseFile.c_str(), 0);
      // The join must come before count is printed, since the reader thread writes it.
      reader.join();
      printf("count:%d\n", count);
    });
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    int count = -1;
    // Parsing starts at the last count: in the output, so messages printed before it do not
    // matter.
    ASSERT_EQ(sscanf(result.out.c_str() + result.out.rfind("count:"), "count:%d", &count), 1)
        << result.out;
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 2000);
  }
}

}  // namespace
}  // namespace playactivity_test
