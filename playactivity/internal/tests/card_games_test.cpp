// The one lookup of a game by its path on this card, for runs and dry runs:
// moved games through chains of moves, and a dry run's stand-ins for the
// entries a run would add.
#include <gtest/gtest.h>

#include <string>

#include "carry/card_database.h"
#include "carry/move_game.h"
#include "fixture.h"
#include "scratch.h"

namespace playactivity {
namespace {

using playactivity_test::execSql;
using playactivity_test::gamePath;
using playactivity_test::makeGame;
using playactivity_test::queryInt;
using playactivity_test::queryRows;
using playactivity_test::Row;
namespace ts = testing_support;

class CardGames : public playactivity_test::PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }

  static void addGame(int id, const std::string& type, const std::string& name, const std::string& path) {
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) + ", '" +
            type + "', '" + name + "', " + (path.empty() ? "NULL" : "'" + path + "'") + ", '')");
  }

  static void move(const std::string& from, const std::string& to) {
    MoveRequest request;
    request.from = from.c_str();
    request.to = to.c_str();
    MoveResult result;
    Problem problem;
    ASSERT_TRUE(moveGame(request, result, problem)) << problem.text;
  }
};

// One carry's card, open with its transaction begun.
class Card {
 public:
  explicit Card(bool dryRun) : card_(dryRun, problem_) {
    EXPECT_TRUE(card_.open(CardDatabase::Writes::InPlace) && card_.begin()) << problem_.text;
  }
  ~Card() { EXPECT_TRUE(card_.commit()) << problem_.text; }

  FoundGame find(const std::string& relative, Lookup lookup) {
    CardGame game;
    gameAtRelativePath(game, relative.c_str());
    FoundGame found;
    EXPECT_TRUE(findCardGame(card_, game, lookup, found)) << problem_.text;
    return found;
  }
  FoundGame orphan(const char* name) {
    FoundGame found;
    EXPECT_TRUE(findOrphan(card_, name, found)) << problem_.text;
    return found;
  }

 private:
  Problem problem_;
  CardDatabase card_;
};

TEST_F(CardGames, AGameMovedTwiceIsFoundWhereItsSessionsWentUntilThatEntryIsGone) {
  addGame(1, "", "A", "GB/A.gb");
  execSql("INSERT INTO play_activity(rom_id, play_time, created_at) VALUES(1, 60, 1000)");
  move("GB/A.gb", makeGame("GB/B.gb"));
  move("GB/B.gb", makeGame("GBC/C.gbc"));
  const long long c = queryInt("SELECT id FROM rom WHERE file_path = 'GBC/C.gbc'");
  EXPECT_EQ(queryRows("SELECT old_path, rom_id FROM play_activity_moved ORDER BY old_path"),
            (std::vector<Row>{{"GB/A.gb", std::to_string(c)}, {"GB/B.gb", std::to_string(c)}}));

  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    Card card(dryRun);
    for (const char* path : {"GB/A.gb", "GB/B.gb", "GBC/C.gbc"}) {
      EXPECT_EQ(card.find(path, Lookup::Known).id, c) << path;
      EXPECT_EQ(card.find(path, Lookup::Carried).id, c) << path;
    }
    // Where a person names a game to move, the moves are not followed.
    EXPECT_EQ(card.find("GB/A.gb", Lookup::OwnEntry).id, -1);
  }
  EXPECT_TRUE(Card(true).find("GB/A.gb", Lookup::MoveTarget).added);

  // The game's own entry, once it has one again, comes first.
  addGame(9, "", "A", "GB/A.gb");
  EXPECT_EQ(Card(true).find("GB/A.gb", Lookup::Known).id, 9);

  // An entry removed since leads nowhere: the game is registered again.
  execSql("DELETE FROM rom WHERE id = " + std::to_string(c));
  EXPECT_EQ(Card(true).find("GB/B.gb", Lookup::Known).id, -1);
  const FoundGame again = Card(false).find("GB/B.gb", Lookup::Carried);
  EXPECT_TRUE(again.added);
  EXPECT_EQ(queryInt("SELECT id FROM rom WHERE file_path = 'GB/B.gb'"), again.id);
}

TEST_F(CardGames, ADryRunFindsWhatTheRunWouldAndOneStandInPerNewGame) {
  addGame(1, "", "Block", "GB/Block.gb");
  addGame(2, "ORPHAN", "Racer", "");
  addGame(3, "ORPHAN", "Lost", "");
  const std::string before = ts::readFileOrDie(playactivity_test::kDatabaseFile);
  {
    Card dry(true);
    EXPECT_EQ(dry.find("GB/Block.gb", Lookup::Carried).id, 1);
    const FoundGame orphan = dry.find("GBA/Racer.gba", Lookup::Carried);
    EXPECT_EQ(orphan.id, 2);  // as the run adopts it
    EXPECT_FALSE(orphan.added);
    const FoundGame fresh = dry.find("GB/New.gb", Lookup::Carried);
    EXPECT_TRUE(fresh.added);
    EXPECT_LT(fresh.id, -1);
    EXPECT_EQ(dry.find("GB/New.gb", Lookup::MoveTarget).id, fresh.id);
    const FoundGame other = dry.find("GB/Other.gb", Lookup::Carried);
    EXPECT_LT(other.id, -1);
    EXPECT_NE(other.id, fresh.id);
    EXPECT_EQ(dry.orphan("Lost").id, 3);
    const FoundGame newOrphan = dry.orphan("Gone");
    EXPECT_TRUE(newOrphan.added);
    EXPECT_LT(newOrphan.id, -1);
    EXPECT_EQ(dry.orphan("Gone").id, newOrphan.id);
    EXPECT_NE(newOrphan.id, fresh.id);
    EXPECT_EQ(dry.find(std::string(600, 'x'), Lookup::Carried).id, -1);  // cannot be stored
  }
  EXPECT_TRUE(ts::readFileOrDie(playactivity_test::kDatabaseFile) == before) << "the card was written";

  Card run(false);
  EXPECT_FALSE(run.find("GBA/Racer.gba", Lookup::Carried).added);
  const FoundGame registered = run.find("GB/New.gb", Lookup::Carried);
  EXPECT_TRUE(registered.added);
  EXPECT_EQ(run.find("GB/New.gb", Lookup::Carried).id, registered.id);
  EXPECT_FALSE(run.find("GB/New.gb", Lookup::Carried).added);
  EXPECT_TRUE(run.orphan("Gone").added);
}

}  // namespace
}  // namespace playactivity
