// Opening and closing sessions, resuming from the launch-command file, and one
// game's play time.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace playactivity_test {
namespace {

using testing_support::runInChild;

class PlaySessionsTest : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }
  static void writeLaunchCommand(const std::string& text) {
    testing_support::writeFile(LAUNCH_COMMAND_FILE, text);
  }
  static std::string launchCommandFor(const std::string& game) {
    return "'" + kGamesRoot + "/.system/launch.sh' '" + game + "'\n";
  }
};

TEST_F(PlaySessionsTest, StartRegistersAndOpensAndStopClosesWithTheElapsedSeconds) {
  const std::string game = makeGame("PP/Block Drop.gb");
  play_activity_start(game.c_str());
  EXPECT_EQ(queryRows("SELECT id, file_path FROM rom"), (std::vector<Row>{{"1", "PP/Block Drop.gb"}}));
  EXPECT_EQ(queryRows("SELECT rom_id, play_time, updated_at FROM play_activity"),
            (std::vector<Row>{{"1", std::nullopt, std::nullopt}}));

  execSql("UPDATE play_activity SET created_at = created_at - 90");
  play_activity_stop(game.c_str());
  // The clock may tick between the backdating and the stop.
  const int64_t length = queryInt("SELECT play_time FROM play_activity");
  EXPECT_GE(length, 90);
  EXPECT_LE(length, 92);
  EXPECT_EQ(queryInt("SELECT updated_at - created_at - play_time FROM play_activity"), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 1);
}

TEST_F(PlaySessionsTest, TwoStartsAndOneStopCloseBothSessionsEachWithItsOwnLength) {
  const std::string game = makeGame("PP/Block Drop.gb");
  play_activity_start(game.c_str());
  execSql("UPDATE play_activity SET created_at = created_at - 100");
  play_activity_start(game.c_str());
  execSql("UPDATE play_activity SET created_at = created_at - 40 WHERE play_time IS NULL AND ROWID = 2");
  play_activity_stop(game.c_str());
  const std::vector<Row> lengths =
      queryRows("SELECT play_time >= 100 AND play_time <= 102, play_time >= 40 AND play_time <= 42 "
                "FROM play_activity ORDER BY ROWID");
  EXPECT_EQ(lengths, (std::vector<Row>{{"1", "0"}, {"0", "1"}}));
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL"), 0);
}

TEST_F(PlaySessionsTest, StopOfAGameWithoutOpenSessionChangesNothing) {
  const std::string game = makeGame("PP/Block Drop.gb");
  execSql("INSERT INTO rom(type, name, file_path, image_path) VALUES('', 'Block Drop', 'PP/Block Drop.gb', '');"
          "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(1, 30, 100, 130);");
  play_activity_stop(game.c_str());
  EXPECT_EQ(queryRows("SELECT rom_id, play_time, created_at, updated_at FROM play_activity"),
            (std::vector<Row>{{"1", "30", "100", "130"}}));
}

TEST_F(PlaySessionsTest, UnresolvableGamesEndTheProcessWithStatusOneSilently) {
  execSql("INSERT INTO rom(type, name, file_path) VALUES('', 'Other', 'GB/Other.gb');"
          "INSERT INTO play_activity(rom_id) VALUES(1);");
  auto stop = runInChild([] { play_activity_stop(gamePath("PP/Unknown.gb").c_str()); });
  EXPECT_EQ(stop.exitStatus, 1);
  EXPECT_EQ(stop.out, "");
  EXPECT_EQ(stop.err, "");
  EXPECT_EQ(queryRows("SELECT id FROM rom"), (std::vector<Row>{{"1"}}));
  EXPECT_EQ(queryRows("SELECT rom_id, play_time FROM play_activity"),
            (std::vector<Row>{{"1", std::nullopt}}));

  // A start that cannot register: the tables are missing.
  execSql("DROP TABLE rom");
  auto start = runInChild([] { play_activity_start(gamePath("PP/New.gb").c_str()); });
  EXPECT_EQ(start.exitStatus, 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 1);
}

// A game that is found but whose session cannot be written (here another
// program's trigger refuses it) is a failed start: the process ends with
// status 1 rather than going on as if the game were recorded.
TEST_F(PlaySessionsTest, StartThatCannotWriteTheSessionEndsTheProcess) {
  const std::string game = makeGame("PP/Block Drop.gb");
  play_activity_start(game.c_str());
  play_activity_stop(game.c_str());
  execSql("CREATE TRIGGER no_sessions BEFORE INSERT ON play_activity BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto start = runInChild([&] {
    play_activity_start(game.c_str());
    printf("returned");
  });
  EXPECT_EQ(start.exitStatus, 1);
  EXPECT_EQ(start.out.find("returned"), std::string::npos) << start.out;
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 1);
}

// A new game's registration and its first session are one change: a start
// whose session cannot be written leaves no game registered without it.
TEST_F(PlaySessionsTest, AStartThatCannotRecordItsSessionRegistersNothing) {
  createDatabase();
  execSql("CREATE TRIGGER no_sessions BEFORE INSERT ON play_activity BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const std::string game = makeGame("GBA/Golden Sun (USA, Europe).gba");
  const auto start = runInChild([&] { play_activity_start(game.c_str()); });
  EXPECT_EQ(start.exitStatus, 1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 0);
}

TEST_F(PlaySessionsTest, StopAllClosesEveryOpenSessionAndDeletesNegativeOnes) {
  execSql("INSERT INTO play_activity(rom_id, created_at) VALUES(1, strftime('%s', 'now') - 50);"
          "INSERT INTO play_activity(rom_id, created_at) VALUES(2, strftime('%s', 'now') + 1000);"
          "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(3, 20, 10, 30);");
  EXPECT_EQ(play_activity_stop_all(), SQLITE_OK);
  EXPECT_EQ(queryRows("SELECT rom_id, play_time >= 50 AND play_time <= 52, updated_at IS NOT NULL "
                      "FROM play_activity ORDER BY rom_id"),
            (std::vector<Row>{{"1", "1", "1"}, {"3", "0", "1"}}));
  EXPECT_EQ(queryInt("SELECT play_time FROM play_activity WHERE rom_id = 3"), 20);
}

TEST_F(PlaySessionsTest, ActiveGamePathIsTheLastQuotedPartOfTheLaunchCommand) {
  struct Case {
    const char* label;
    std::optional<std::string> file;  // nullopt: no launch-command file
    std::optional<std::string> path;  // nullopt: no active game
  };
  const std::string longTail = "'" + std::string(300, 'x') + "'";
  const Case cases[] = {
      {"command with line feeds", "'/x/launch.sh' '/Roms/PP/Block Drop.gb'\n\n", "/Roms/PP/Block Drop.gb"},
      {"bare quoted path", "'a b'", "a b"},
      {"empty quotes", "run ''", ""},
      {"quote inside the game path", "'/x/launch.sh' '/Roms/PP/O'Brien.gb'", "Brien.gb"},
      {"missing file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"only line feeds", "\n\n", std::nullopt},
      {"no quote", "launch game", std::nullopt},
      {"one quote", "launch 'game", std::nullopt},
      // Only the first 255 bytes are searched.
      {"closing quote beyond the first 255 bytes", "launch " + longTail, std::nullopt},
      {"earlier quotes taken instead", "'near' " + longTail, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing_support::removeAll(LAUNCH_COMMAND_FILE);
    if (c.file) writeLaunchCommand(*c.file);
    char dst[PLAY_ACTIVITY_PATH_SIZE];
    memset(dst, 'z', sizeof dst);
    const bool found = _get_active_rom_path(dst);
    EXPECT_EQ(found, c.path.has_value());
    if (found && c.path) {
      EXPECT_EQ(std::string(dst), *c.path);
    }
  }
}

TEST_F(PlaySessionsTest, ResumeOpensASessionOnlyForAKnownGameWithoutOneOpen) {
  const std::string game = makeGame("PP/Block Drop.gb");
  const std::string unknown = gamePath("PP/Unknown.gb");
  const std::string noActiveRom = "Error: no active rom\n";
  auto resume = [] { return runInChild([] { play_activity_resume(); }); };

  // Nothing to resume: no file, no game, an unknown game.
  for (const std::optional<std::string>& file :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("launch 'x"), std::optional<std::string>(launchCommandFor(unknown))}) {
    testing_support::removeAll(LAUNCH_COMMAND_FILE);
    if (file) writeLaunchCommand(*file);
    auto result = resume();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, noActiveRom);
  }
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 0);

  writeLaunchCommand(launchCommandFor(game));
  play_activity_start(game.c_str());
  auto whileOpen = resume();
  EXPECT_EQ(whileOpen.exitStatus, 1);
  EXPECT_EQ(whileOpen.out, noActiveRom);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity"), 1);

  EXPECT_EQ(play_activity_stop_all(), SQLITE_OK);
  auto afterStopAll = resume();
  EXPECT_EQ(afterStopAll.exitStatus, 0);
  EXPECT_EQ(afterStopAll.out, "");
  EXPECT_EQ(queryRows("SELECT rom_id, play_time IS NULL FROM play_activity ORDER BY ROWID"),
            (std::vector<Row>{{"1", "0"}, {"1", "1"}}));
}

TEST_F(PlaySessionsTest, ResumeAdoptsAnOrphanNamedLikeTheActiveGame) {
  const std::string game = gamePath("PP/Block Drop.gb");
  execSql("INSERT INTO rom(id, type, name) VALUES(4, 'ORPHAN', 'Block Drop')");
  writeLaunchCommand(launchCommandFor(game));
  auto result = runInChild([] { play_activity_resume(); });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(queryRows("SELECT rom_id, play_time FROM play_activity"),
            (std::vector<Row>{{"4", std::nullopt}}));
  EXPECT_EQ(queryRows("SELECT type, file_path FROM rom"), (std::vector<Row>{{"", "PP/Block Drop.gb"}}));
}

TEST_F(PlaySessionsTest, PlayTimeAddsClosedSessionsOnly) {
  const std::string game = makeGame("PP/Block Drop.gb");
  execSql("INSERT INTO rom(type, name, file_path) VALUES('', 'Block Drop', 'PP/Block Drop.gb');"
          "INSERT INTO rom(type, name, file_path) VALUES('', 'Open', 'PP/Open.gb');"
          "INSERT INTO play_activity(rom_id, play_time) VALUES(1, 30);"
          "INSERT INTO play_activity(rom_id, play_time) VALUES(1, 45);"
          "INSERT INTO play_activity(rom_id) VALUES(1);"
          "INSERT INTO play_activity(rom_id, play_time) VALUES(3, 500);"
          "INSERT INTO play_activity(rom_id) VALUES(2);");
  EXPECT_EQ(play_activity_get_play_time(game.c_str()), 75);
  EXPECT_EQ(play_activity_get_play_time(gamePath("PP/Open.gb").c_str()), 0);
  EXPECT_EQ(play_activity_get_play_time(gamePath("PP/Unknown.gb").c_str()), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 2);
}

}  // namespace
}  // namespace playactivity_test
