// A title's story read from a card's database: every file of the title (its
// discs and region copies) and none of another system's, months in the
// local time of two timezones, interrupted and undated sessions apart.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "schema.h"
#include "game_story.h"
#include "report_data.h"
#include "title_stories.h"
#include "scratch.h"
#include "timezone.h"

namespace playactivity {
namespace {

using playactivity_test::execSql;
using playactivity_test::sqlText;

// 2025-01-01T00:00:00Z: every session below lies before it.
constexpr long long kNow = 1735689600;
constexpr long long kMay10 = 1715335200;       // 2024-05-10T10:00:00Z
constexpr long long kMay31Late = 1717198200;   // 2024-05-31T23:30:00Z: June in Berlin, May in New York
constexpr long long kJune10 = 1718020800;      // 2024-06-10T12:00:00Z
constexpr long long kJuly1 = 1719828000;       // 2024-07-01T10:00:00Z

class GameStoryOnCard : public playactivity_test::PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
    addGame(1, "PS/Final Fantasy VII (USA) (Disc 1).chd");
    addGame(2, "PS/Final Fantasy VII (USA) (Disc 2).chd");
    addGame(3, "PS/Final Fantasy VII (Europe).chd");
    addGame(4, "PC/Final Fantasy VII (Steam).exe");
    addSession(1, kMay31Late, 3600);
    addSession(1, kMay10, 1800);
    addSession(2, kJune10, 7200);  // rowid 3: interrupted below
    addSession(3, 100, 600);       // undated: the clock was not set
    addSession(4, kMay10, 500);    // the same title in another system
    addSession(1, kJuly1, 7200);   // rowid 6: imported below
    addSession(2, kJuly1, 60);     // rowid 7: its mark names another start
    execSql(
        std::string(playactivity::kClockSchema) +
        "INSERT INTO play_activity_clock VALUES(3, 2, " + std::to_string(kJune10) + ", 'b', 0, 7200, 1);"
        + playactivity::kImportedSessionsSchema +
        "INSERT INTO play_activity_imported_session VALUES(6, " + std::to_string(kJuly1) + ");"
        "INSERT INTO play_activity_imported_session VALUES(7, 0);");
  }
  static void addGame(int id, const std::string& path) {
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) + ", '', " +
            sqlText(path.substr(path.find('/') + 1, path.rfind('.') - path.find('/') - 1)) + ", " + sqlText(path) +
            ", '')");
  }
  static void addSession(int romId, long long start, long long playTime) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
            std::to_string(romId) + ", " + std::to_string(playTime) + ", " + std::to_string(start) + ", " +
            std::to_string(start + playTime) + ")");
  }

  StoryLookup read(const char* pathOrTitle, GameStory& story, Text& systems) {
    EXPECT_EQ(record_.open(), Opening::Opened);
    return readGameStory(record_, pathOrTitle, kNow, story, systems);
  }

  PlayRecord record_;
};

using Months = std::vector<std::pair<long long, long long>>;  // play time, sessions

Months monthsOf(const GameStory& story) {
  Months months;
  for (const Period& month : story.months.periods) months.emplace_back(month.playTime, month.sessions);
  return months;
}

TEST_F(GameStoryOnCard, EveryDiscAndRegionCopyMakesTheStoryAndMonthsAreLocal) {
  const struct {
    const char* timezone;
    Months months;
  } cases[] = {
      // The imported session is in no month, July's minute in July.
      {playactivity_test::kCentralEurope, {{1800, 1}, {3600 + 7200, 2}, {60, 1}}},
      {playactivity_test::kEastern, {{1800 + 3600, 2}, {7200, 1}, {60, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timezone);
    playactivity_test::InTimezone zone(c.timezone);
    GameStory story;
    Text systems;
    const std::string disc2 = playactivity_test::gamePath("PS/Final Fantasy VII (USA) (Disc 2).chd");
    PlayRecord record;
    ASSERT_EQ(record.open(), Opening::Opened);
    ASSERT_EQ(readGameStory(record, disc2.c_str(), kNow, story, systems), StoryLookup::Found);
    EXPECT_EQ(story.names.title, "Final Fantasy VII");
    EXPECT_EQ(story.names.system, "PS");
    // The imported session is in the totals, and apart; the undated one apart only.
    EXPECT_EQ(story.sessions, 5);
    EXPECT_EQ(story.playTime, 3600 + 1800 + 7200 + 60 + 7200);
    EXPECT_EQ(story.apart.imported.sessions, 1);
    EXPECT_EQ(story.apart.imported.playTime, 7200);
    EXPECT_EQ(story.apart.interrupted, 1);
    EXPECT_EQ(story.apart.undated.sessions, 1);
    EXPECT_EQ(story.apart.undated.playTime, 600);
    ASSERT_TRUE(story.played);
    EXPECT_EQ(story.firstPlayed, kMay10);
    EXPECT_EQ(story.lastPlayed, kJuly1 + 60);
    EXPECT_EQ(story.longestSession, 7200);
    EXPECT_EQ(story.averageSession, (3600 + 1800 + 7200 + 60) / 4);
    EXPECT_EQ(monthsOf(story), c.months);
    ASSERT_EQ(story.files.size(), 3u);
    const long long files[][3] = {{1, 3600 + 1800 + 7200, 3}, {2, 7200 + 60, 2}, {3, 0, 0}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(story.files[i].id, files[i][0]);
      EXPECT_EQ(story.files[i].playTime, files[i][1]);
      EXPECT_EQ(story.files[i].sessions, files[i][2]);
    }
  }
}

// The report tells every title's story in its one pass: each says what the
// story of that title alone says (in two timezones, with a session still
// open and one that ends after now), and lists its sessions newest first,
// then the undated, then the imported.
TEST_F(GameStoryOnCard, EveryTitlesStoryInTheReportTellsWhatItsOwnStoryTells) {
  addSession(4, kNow - 600, 0);
  execSql("UPDATE play_activity SET play_time = NULL WHERE rowid = 8");  // open for ten minutes
  addSession(3, kNow - 60, 3600);                                       // rowid 9: past now
  const struct {
    const char* path;
    std::vector<long long> numbers;  // the sessions as listed
  } titles[] = {
      {"PS/Final Fantasy VII (USA) (Disc 1).chd", {9, 7, 3, 1, 2, 4, 6}},
      {"PC/Final Fantasy VII (Steam).exe", {8, 5}},
  };
  for (const char* timezone : {playactivity_test::kCentralEurope, playactivity_test::kEastern}) {
    SCOPED_TRACE(timezone);
    playactivity_test::InTimezone zone(timezone);
    ReportData data;
    Games games;
    Titles titleIndex;
    TitleStories stories;
    PlayRecord all;
    ASSERT_EQ(all.open(), Opening::Opened);
    ASSERT_TRUE(tallyTitleReport(all, ReportScope{}, kNow, games, titleIndex, data, &stories));
    ASSERT_EQ(stories.titles.size(), 2u);
    for (const auto& title : titles) {
      SCOPED_TRACE(title.path);
      GameStory alone;
      Text systems;
      const std::string path = playactivity_test::gamePath(title.path);
      PlayRecord record;
      ASSERT_EQ(record.open(), Opening::Opened);
      ASSERT_EQ(readGameStory(record, path.c_str(), kNow, alone, systems), StoryLookup::Found);
      const TitleStory* told = stories.find(alone.titleId);
      ASSERT_NE(told, nullptr);
      EXPECT_EQ(told->playTime, alone.playTime);
      EXPECT_EQ(told->sessions, alone.sessions);
      EXPECT_EQ(told->apart.imported.playTime, alone.apart.imported.playTime);
      EXPECT_EQ(told->apart.interrupted, alone.apart.interrupted);
      EXPECT_EQ(told->apart.undated.sessions, alone.apart.undated.sessions);
      EXPECT_EQ(told->apart.undated.playTime, alone.apart.undated.playTime);
      EXPECT_EQ(told->played, alone.played);
      EXPECT_EQ(told->firstPlayed, alone.firstPlayed);
      EXPECT_EQ(told->lastPlayed, alone.lastPlayed);
      EXPECT_EQ(told->longestSession, alone.longestSession);
      EXPECT_EQ(told->averageSession, alone.averageSession);
      ASSERT_EQ(told->monthCount, alone.months.periods.size());
      for (size_t i = 0; i < told->monthCount; ++i) {
        const Period& month = stories.months[told->firstMonth + i].period;
        EXPECT_EQ(month.start, alone.months.periods[i].start);
        EXPECT_EQ(month.playTime, alone.months.periods[i].playTime);
        EXPECT_EQ(month.sessions, alone.months.periods[i].sessions);
      }
      ASSERT_EQ(told->fileCount, alone.files.size());
      for (size_t i = 0; i < told->fileCount; ++i) {
        const TitleFile& file = stories.files[told->firstFile + i];
        EXPECT_EQ(file.id, alone.files[i].id);
        EXPECT_EQ(file.playTime, alone.files[i].playTime);
        EXPECT_EQ(file.sessions, alone.files[i].sessions);
        EXPECT_EQ(file.names.filePath, alone.files[i].names.filePath);
      }
      std::vector<long long> numbers;
      for (size_t i = 0; i < told->sessionCount; ++i) {
        numbers.push_back(stories.sessions[told->firstSession + i].number);
      }
      EXPECT_EQ(numbers, title.numbers);
    }
  }
  // Keeping the newest two of each: those two listed, the totals and the
  // files' parts still of every session.
  ReportData data;
  Games games;
  Titles titleIndex;
  TitleStories kept;
  kept.sessionsKept = 2;
  PlayRecord all;
  ASSERT_EQ(all.open(), Opening::Opened);
  ASSERT_TRUE(tallyTitleReport(all, ReportScope{}, kNow, games, titleIndex, data, &kept));
  const TitleStory* ps = kept.find(1);
  ASSERT_NE(ps, nullptr);
  ASSERT_EQ(ps->sessionCount, 2u);
  EXPECT_EQ(kept.sessions[ps->firstSession].number, 9);
  EXPECT_EQ(kept.sessions[ps->firstSession + 1].number, 7);
  EXPECT_EQ(ps->allSessions(), 7);
  EXPECT_EQ(kept.files[ps->firstFile].sessions, 3);
}

TEST_F(GameStoryOnCard, ATitleNamesOneSystemOrIsAmbiguousOrUnknown) {
  {
    GameStory story;
    Text systems;
    EXPECT_EQ(read("final fantasy vii", story, systems), StoryLookup::Ambiguous);
    EXPECT_EQ(systems.view(), "PS, PC");  // by their lowest id
  }
  {
    GameStory story;
    Text systems;
    PlayRecord record;
    ASSERT_EQ(record.open(), Opening::Opened);
    const std::string steam = playactivity_test::gamePath("PC/Final Fantasy VII (Steam).exe");
    ASSERT_EQ(readGameStory(record, steam.c_str(), kNow, story, systems), StoryLookup::Found);
    EXPECT_EQ(story.names.system, "PC");
    EXPECT_EQ(story.playTime, 500);
    EXPECT_EQ(story.files.size(), 1u);
  }
  {
    GameStory story;
    Text systems;
    PlayRecord record;
    ASSERT_EQ(record.open(), Opening::Opened);
    EXPECT_EQ(readGameStory(record, "Final Fantasy", kNow, story, systems), StoryLookup::Unknown);
  }
}

}  // namespace
}  // namespace playactivity
