// Titles: the files of one game (its discs, its region copies) grouped by
// cleaned title within their system folder, straight on a table of games.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_titles.h"
#include "play_record.h"

namespace playactivity_test {
namespace {

using playactivity::Games;
using playactivity::HeapArray;
using playactivity::Titles;

struct GameRow {
  long long id;
  const char* name;  // null: NULL
  const char* path;  // null: NULL
};

class GameTitles : public ::testing::Test {
 protected:
  void build(const std::vector<GameRow>& rows) {
    for (const GameRow& row : rows) {
      const std::string name = row.name ? row.name : "";
      const std::string path = row.path ? row.path : "";
      ASSERT_TRUE(games_.add(row.id, row.name ? name.data() : nullptr, name.size(), row.path ? path.data() : nullptr,
                             path.size()));
    }
    games_.finish();
    ASSERT_TRUE(titles_.build(games_));
  }
  std::vector<long long> byTitle(const char* title) {
    HeapArray<long long> found;
    EXPECT_TRUE(titles_.findByTitle(title, found));
    return std::vector<long long>(found.begin(), found.end());
  }
  std::vector<long long> gamesOf(long long titleId) {
    HeapArray<long long> ids;
    EXPECT_TRUE(titles_.gamesOf(titleId, ids));
    return std::vector<long long>(ids.begin(), ids.end());
  }

  Games games_;
  Titles titles_;
};

const std::vector<GameRow> kCard = {
    {7, "Final Fantasy VII (USA) (Disc 2)", "PS/Final Fantasy VII (USA) (Disc 2).chd"},
    {3, "Final Fantasy VII (USA) (Disc 1)", "PS/Final Fantasy VII (USA) (Disc 1).chd"},
    {9, "Final Fantasy VII (Europe)", "PS/Final Fantasy VII (Europe).chd"},
    {4, "Final Fantasy VII", "PC/Final Fantasy VII (Steam).exe"},
    {5, "Final Fantasy IX (USA)", "PS/Final Fantasy IX (USA) (Disc 1).chd"},
    {6, "Block Drop", "GB/01. Block_Drop (World).gb"},
    {8, "Tetris (World)", nullptr},  // an orphan: no path, its rom name
    {10, nullptr, nullptr},
    {11, nullptr, nullptr},
    {12, "Sub", "PS/Final Fantasy VII/Final Fantasy VII (USA) (Disc 3).chd"},  // a folder per game
};

TEST_F(GameTitles, DiscsAndRegionCopiesOfOneSystemAreOneTitleStandingForItsLowestId) {
  build(kCard);
  const struct {
    long long id;
    long long titleId;
    const char* title;
    const char* system;
  } cases[] = {
      {3, 3, "Final Fantasy VII", "PS"},       {7, 3, "Final Fantasy VII", "PS"},
      {9, 3, "Final Fantasy VII", "PS"},       {12, 3, "Final Fantasy VII", "PS"},
      {4, 4, "Final Fantasy VII", "PC"},       {5, 5, "Final Fantasy IX", "PS"},
      {6, 6, "Block Drop", "GB"},              {8, 8, "Tetris", ""},
      {10, 10, "", ""},                        {11, 11, "", ""},  // no name: never grouped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(titles_.titleIdOf(c.id), c.titleId);
    const playactivity::TitleNames names = titles_.namesOf(c.titleId);
    EXPECT_TRUE(names.known);
    EXPECT_EQ(names.title, c.title);
    EXPECT_EQ(names.system, c.system);
  }
  EXPECT_EQ(gamesOf(3), (std::vector<long long>{3, 7, 9, 12}));
  // An id that no rom row has, and sessions without a game, stand for themselves.
  EXPECT_EQ(titles_.titleIdOf(99), 99);
  EXPECT_FALSE(titles_.namesOf(99).known);
  EXPECT_EQ(titles_.titleIdOf(playactivity::kNoGame), playactivity::kNoGame);
}

TEST_F(GameTitles, ATitleIsFoundIgnoringCaseOncePerSystem) {
  build(kCard);
  EXPECT_EQ(byTitle("final fantasy vii"), (std::vector<long long>{3, 4}));
  EXPECT_EQ(byTitle("FINAL FANTASY IX"), (std::vector<long long>{5}));
  EXPECT_EQ(byTitle("tetris"), (std::vector<long long>{8}));
  // Only whole titles, never the tags or an untitled game.
  EXPECT_TRUE(byTitle("Final Fantasy VII (USA)").empty());
  EXPECT_TRUE(byTitle("Final Fantasy").empty());
  EXPECT_TRUE(byTitle("").empty());
}

}  // namespace
}  // namespace playactivity_test
