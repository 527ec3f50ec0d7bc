// Titles: the files of one game (its discs, its region copies, its
// revisions) grouped by cleaned title within their system folder, a demo or
// prototype apart, straight on a table of games; and the title of real
// names, one case a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_titles.h"
#include "play_activity.h"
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

std::string titleOf(const char* name, const char* path) {
  playactivity::GameNames game;
  game.known = true;
  game.hasName = name != nullptr;
  game.hasPath = path != nullptr;
  if (name != nullptr) game.name = name;
  if (path != nullptr) game.filePath = path;
  char title[PLAY_ACTIVITY_PATH_SIZE];
  playactivity::titleOf(game, title);
  return title;
}

// Names as the DAT files of No-Intro and Redump (and a few of TOSEC and
// GoodTools) give them, as players keep them.
TEST(GameTitle, IsTheCleanedNameWithItsPrereleaseTagsAndOneExtension) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      // A PICO-8 cart saved as an image is the cart.
      {"PICO/Jet Pig.p8.png", "Jet Pig"},
      {"PICO/Jet Pig.p8", "Jet Pig"},
      {"PICO/porklike-2.P8.PNG", "porklike-2"},
      {"PICO/Dr. Nova.p8.png", "Dr. Nova"},
      {"PICO/Title Screen.png", "Title Screen"},
      // A GameCube disc in NKit form is the disc.
      {"GC/Metroid Prime (USA).nkit.iso", "Metroid Prime"},
      {"GC/Dairantou Smash Brothers DX (Japan) (Taikenban).nkit.gcz", "Dairantou Smash Brothers DX (Taikenban)"},
      // Any other extension goes alone: a dot in a title stays.
      {"NES/Sky Racer Vol. 3.nes", "Sky Racer Vol. 3"},
      // Demos, samplers, kiosk discs, betas and prototypes keep their tag.
      {"PS/Final Fantasy VII (USA) (Interactive Sampler CD).chd", "Final Fantasy VII (Interactive Sampler CD)"},
      {"PS/Final Fantasy VII (USA) (Square Soft on PlayStation Previews).chd",
       "Final Fantasy VII (Square Soft on PlayStation Previews)"},
      {"GC/Metroid Prime (USA) (Demo).iso", "Metroid Prime (Demo)"},
      {"GC/Metroid Prime (Europe) (En,Fr,De) (Demo) (Rev 1).iso", "Metroid Prime (Demo)"},
      {"NDS/Mario Kart DS (USA) (Demo) (Kiosk).nds", "Mario Kart DS (Demo) (Kiosk)"},
      {"GBA/Legend of Zelda, The - The Minish Cap (USA) (Kiosk Demo).gba",
       "Legend of Zelda, The - The Minish Cap (Kiosk Demo)"},
      {"GBC/Pokemon Pinball (USA) (Sample).gbc", "Pokemon Pinball (Sample)"},
      {"SFC/Star Fox 2 (Japan) (Beta).sfc", "Star Fox 2 (Beta)"},
      {"SFC/Star Fox 2 (Japan) (Beta 2).sfc", "Star Fox 2 (Beta 2)"},
      {"SFC/Star_Fox_2_(Japan)_(Beta).sfc", "Star Fox 2 (Beta)"},
      {"MD/Sonic the Hedgehog (USA, Europe) (Proto).md", "Sonic the Hedgehog (Proto)"},
      {"MD/Sonic the Hedgehog (USA, Europe) (Proto 2).md", "Sonic the Hedgehog (Proto 2)"},
      {"MD/Sonic the Hedgehog (Japan) (Prototype).md", "Sonic the Hedgehog (Prototype)"},
      {"MD/Dragon's Lair (USA) (Proto) (June, 1994).md", "Dragon's Lair (Proto)"},
      {"NES/Drac's Night Out (USA) (Proto).nes", "Drac's Night Out (Proto)"},
      {"PS2/R-Type Final (Japan) (Taikenban).chd", "R-Type Final (Taikenban)"},
      {"PS/Parappa the Rapper (Japan) (Tentou-you Demo).chd", "Parappa the Rapper (Tentou-you Demo)"},
      {"MD/Sonic the Hedgehog (1991)(Sega)(demo-kiosk).md", "Sonic the Hedgehog (demo-kiosk)"},
      {"GB/(Demo).gb", ""},  // no title to keep it with
      // Discs, .m3u playlists, regions, languages, revisions and other tags
      // stay one title.
      {"PS/Final Fantasy VII (USA) (Disc 1).chd", "Final Fantasy VII"},
      {"PS/Final Fantasy VII (Europe) (Disc 2).chd", "Final Fantasy VII"},
      {"PS/Final Fantasy VII (USA).m3u", "Final Fantasy VII"},
      {"NES/Super Mario Bros. 3 (USA) (Rev 1).nes", "Super Mario Bros. 3"},
      {"MD/Sonic The Hedgehog 2 (World) (Rev A).md", "Sonic The Hedgehog 2"},
      {"PS/Tony Hawk's Pro Skater 2 (USA) (v1.1).chd", "Tony Hawk's Pro Skater 2"},
      {"SFC/Super Metroid (Japan, USA) (En,Ja).sfc", "Super Metroid"},
      {"GB/Pokemon - Red Version (USA, Europe) (SGB Enhanced).gb", "Pokemon - Red Version"},
      {"NES/Super Mario Bros. (World) [!].nes", "Super Mario Bros."},
      {"GBA/Mother 3 (J) [T+Eng1.3].gba", "Mother 3"},
      {"SFC/Demolition Man (USA).sfc", "Demolition Man"},
      {"GB/01. Block_Drop (World).gb", "Block Drop"},
      // Articles, apostrophes, ampersands, Japanese and accented names as
      // cleanName gives them.
      {"SFC/Legend of Zelda, The - A Link to the Past (USA).sfc", "Legend of Zelda, The - A Link to the Past"},
      {"GB/Kirby's Dream Land (USA, Europe).gb", "Kirby's Dream Land"},
      {"GBA/Mario & Luigi - Superstar Saga (USA).gba", "Mario & Luigi - Superstar Saga"},
      {"PCE/Ys I & II (Japan).chd", "Ys I & II"},
      {"SFC/ドラゴンクエストV 天空の花嫁 (Japan).sfc", "ドラゴンクエストV 天空の花嫁"},
      {"SFC/ドラゴンクエストVI 幻の大地 (Japan) (Beta).sfc", "ドラゴンクエストVI 幻の大地 (Beta)"},
      {"GBC/Pokémon - Version Cristal (France).gbc", "Pokémon - Version Cristal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(titleOf("stored name", c.path), c.title);
  }
}

TEST(GameTitle, OfARomNameWithoutAPathFollowsTheSameRule) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"Jet Pig.p8", "Jet Pig"},
      {"Star Fox 2 (Japan) (Beta)", "Star Fox 2 (Beta)"},
      {"Final Fantasy VII (USA) (Disc 1)", "Final Fantasy VII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(titleOf(c.name, nullptr), c.title);
  }
}

// A title is longer than its name by a space per tag written without one:
// the tags that no longer fit are left off, and the title stays within its
// buffer.
TEST(GameTitle, ALongNameKeepsItsTitleWithinTheBuffer) {
  std::string name(200, 'x'), kept(200, 'x');
  for (int i = 0; i < 9; ++i) name += "(Demo)";
  for (int i = 0; i < 7; ++i) kept += " (Demo)";
  ASSERT_LT(name.size(), size_t{PLAY_ACTIVITY_PATH_SIZE});
  EXPECT_EQ(titleOf(name.c_str(), nullptr), kept);
}

TEST_F(GameTitles, ADemoIsATitleOfItsOwnWhileAGamesDiscsAndCopiesStayOne) {
  build({
      {1, "Final Fantasy VII (USA) (Disc 1)", "PS/Final Fantasy VII (USA) (Disc 1).chd"},
      {2, "Final Fantasy VII (USA) (Interactive Sampler CD)", "PS/Final Fantasy VII (USA) (Interactive Sampler CD).chd"},
      {3, "Final Fantasy VII (USA)", "PS/Final Fantasy VII (USA).m3u"},
      {4, "Final Fantasy VII (Europe) (Disc 2)", "PS/Final Fantasy VII (Europe) (Disc 2).chd"},
      {5, "Metroid Prime (USA) (Demo)", "GC/Metroid Prime (USA) (Demo).iso"},
      {6, "Metroid Prime (Europe) (En,Fr,De) (Demo)", "GC/Metroid Prime (Europe) (En,Fr,De) (Demo).iso"},
      {7, "Metroid Prime (USA) (Rev 1)", "GC/Metroid Prime (USA) (Rev 1).iso"},
      {8, "Jet Pig.p8", "PICO/Jet Pig.p8.png"},
      {9, "Jet Pig.p8", "PICO/Jet Pig.p8"},
  });
  EXPECT_EQ(gamesOf(1), (std::vector<long long>{1, 3, 4}));
  EXPECT_EQ(gamesOf(2), (std::vector<long long>{2}));
  EXPECT_EQ(gamesOf(5), (std::vector<long long>{5, 6}));
  EXPECT_EQ(gamesOf(7), (std::vector<long long>{7}));
  EXPECT_EQ(gamesOf(8), (std::vector<long long>{8, 9}));
  EXPECT_EQ(byTitle("final fantasy vii"), (std::vector<long long>{1}));
  EXPECT_EQ(byTitle("final fantasy vii (interactive sampler cd)"), (std::vector<long long>{2}));
  EXPECT_EQ(byTitle("Metroid Prime (Demo)"), (std::vector<long long>{5}));
  EXPECT_EQ(byTitle("jet pig"), (std::vector<long long>{8}));
}

}  // namespace
}  // namespace playactivity_test
