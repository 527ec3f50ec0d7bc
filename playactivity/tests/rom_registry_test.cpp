// From a game path to its rom row: relative paths, lookup, orphan adoption,
// registration and image paths.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "fixture.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace playactivity_test {
namespace {

using RomRegistryTest = PlayActivityTest;

// One input path and the relative path expected for it; the label names the case in a failure
// message.
struct RelPathCase {
  const char* label;
  std::string path;
  bool onCard;  // create the file first, so that the path resolves
  std::string expected;
};

TEST_F(RomRegistryTest, RelativeGamePaths) {
  const std::string cardRoot = CARD_ROOT;
  // A path that exists is resolved first, which folds .. away and gives a ../ result outside the
  // games root. A path that does not exist is handled as text: the root is cut out wherever it
  // occurs, or everything up to the first ../../Roms/ is dropped, and otherwise it stays as given.
  const RelPathCase cases[] = {
      {"resolved below the root", gamePath("Pocket Player (PP)/Block Drop (World).gb"), true,
       "Pocket Player (PP)/Block Drop (World).gb"},
      {"resolved outside the root", cardRoot + "/Emus/x.gb", true, "../Emus/x.gb"},
      {"resolved through ..", kGamesRoot + "/PP/../GB/x.gb", true, "GB/x.gb"},
      {"deleted game keeps its path", gamePath("PP/Gone.gb"), false, "PP/Gone.gb"},
      {"relative to a folder two levels down", "../../Roms/PP/Block Drop.gb", false,
       "PP/Block Drop.gb"},
      {"only the first ../../Roms/ counts", "x/../../Roms/a/../../Roms/b.gb", false,
       "a/../../Roms/b.gb"},
      {"already relative", "PP/Block Drop.gb", false, "PP/Block Drop.gb"},
      {"games root in other case stays", cardRoot + "/roms/PP/Block Drop.gb", false,
       cardRoot + "/roms/PP/Block Drop.gb"},
      {"every occurrence of the root is removed", gamePath("PP" + kGamesRoot + "/x.gb"), false,
       "PPx.gb"},
      {"quotes kept", gamePath("PP/O'Brien's \"Game\".gb"), false, "PP/O'Brien's \"Game\".gb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The file's content is irrelevant; it only has to exist for the path to resolve. The other
    // cases must stay absent, or they would no longer test the handling as text.
    if (c.onCard) testing_support::writeFile(c.path, "");
    char dst[PLAY_ACTIVITY_REL_PATH_SIZE];
    // Filling the buffer with x makes a result without its terminating NUL show up as trailing
    // characters.
    memset(dst, 'x', sizeof dst);
    EXPECT_TRUE(__ensure_rel_path(dst, c.path.c_str()));
    EXPECT_EQ(std::string(dst), c.expected);
  }
}

TEST_F(RomRegistryTest, RelativeGamePathThatDoesNotFitIsRefusedNotCut) {
  // Built by removing the games root (the path is not on the card), so the
  // relative path is exactly the tail.
  const std::string fits(PLAY_ACTIVITY_REL_PATH_SIZE - 1, 'a');
  // One character more than fits: the text alone would fill the buffer and leave no room for the
  // NUL.
  const std::string tooLong(PLAY_ACTIVITY_REL_PATH_SIZE, 'a');
  char dst[PLAY_ACTIVITY_REL_PATH_SIZE];
  EXPECT_TRUE(__ensure_rel_path(dst, gamePath(fits).c_str()));
  EXPECT_EQ(std::string(dst), fits);
  // dst still holds the text of the successful call above, so the empty string proves that a
  // refusal clears the buffer rather than leaving old or shortened text in it.
  EXPECT_FALSE(__ensure_rel_path(dst, gamePath(tooLong).c_str()));
  EXPECT_STREQ(dst, "");
  EXPECT_FALSE(__ensure_rel_path(dst, ("../../Roms/" + tooLong).c_str()));
  EXPECT_STREQ(dst, "");

  // Such a game is "no such game", and nothing is registered for it.
  createDatabase();
  // Creation is allowed here, and the answer is still -1 with no row added. A shortened path could
  // otherwise stand for a different game.
  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(gamePath(tooLong).c_str(), true), -1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 0);
}

TEST_F(RomRegistryTest, RegistersANewGameOnceAndFindsItAgainAfterItsFileIsGone) {
  const std::string game = makeGame("Pocket Player (PP)/Block Drop (World).gb");
  createDatabase();
  // With the create flag off, a miss must leave the table as it was.
  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(game.c_str(), false), -1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 0);

  const int id = play_activity_transaction_rom_find_by_file_path(game.c_str(), true);
  EXPECT_EQ(id, 1);
  // The name is the file name without folder and extension, and the path is stored relative to the
  // games root. The type and image path start as empty strings, while updated_at stays NULL.
  EXPECT_EQ(queryRows("SELECT id, type, name, file_path, image_path, updated_at FROM rom"),
            (std::vector<Row>{{"1", "", "Block Drop (World)",
                               "Pocket Player (PP)/Block Drop (World).gb", "", std::nullopt}}));
  // The two seconds allow for the clock moving on between the insert and this query.
  EXPECT_LE(queryInt("SELECT ABS(created_at - strftime('%s', 'now')) FROM rom"), 2);

  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(game.c_str(), true), id);
  // Once the file is gone its path can no longer be resolved, so the relative path comes from
  // cutting off the root as text. Both ways must give the same stored path, or the game would lose
  // its history.
  testing_support::removeAll(game);
  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(game.c_str(), false), id);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 1);
}

TEST_F(RomRegistryTest, LookupIsExactAndCaseSensitive) {
  createDatabase();
  execSql("INSERT INTO rom(type, name, file_path, image_path) VALUES('', 'Block Drop', 'PP/Block Drop.gb', '')");
  sqlite3* db = play_activity_db_open();
  // Absolute and relative spellings are reduced to the same relative path before the comparison. A
  // difference in case or one missing character at the end is a miss.
  EXPECT_EQ(__db_get_rom_id_by_path(db, gamePath("PP/Block Drop.gb").c_str()), 1);
  EXPECT_EQ(__db_get_rom_id_by_path(db, "PP/Block Drop.gb"), 1);
  EXPECT_EQ(__db_get_rom_id_by_path(db, gamePath("pp/block drop.gb").c_str()), -1);
  EXPECT_EQ(__db_get_rom_id_by_path(db, gamePath("PP/Block Drop.g").c_str()), -1);
  play_activity_db_close(db);
}

struct OrphanCase {
  const char* label;
  const char* orphanName;
  const char* orphanType;
  bool adopted;
};

// The create flag is off in every case, so an id can only come from taking over the orphan row,
// and the game's file is never put on the card.
TEST_F(RomRegistryTest, OrphanRowsAreAdoptedByFileNameEvenWithoutCreate) {
  const OrphanCase cases[] = {
      {"name without extension", "Block Drop", "ORPHAN", true},
      {"name with extension", "Block Drop.gb", "ORPHAN", true},
      {"not an orphan", "Block Drop", "", false},
      {"type differs in case", "Block Drop", "orphan", false},
      {"other name", "Block Drop 2", "ORPHAN", false},
  };
  const std::string game = gamePath("PP/Block Drop.gb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case left its database behind, so the card is emptied and then the folder and
    // the tables are made again, in that order.
    testing_support::resetCard();
    testing_support::makeDirs(CARD_ROOT "/.userdata");
    createDatabase();
    // The orphan's sessions must become the game's once it is adopted.
    execSql(std::string("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(5, '") +
            c.orphanType + "', '" + c.orphanName + "', 'lost/" + c.orphanName + "', 'old.png');"
            "INSERT INTO play_activity(rom_id, play_time) VALUES(5, 30);");

    const int id = play_activity_transaction_rom_find_by_file_path(game.c_str(), false);
    if (c.adopted) {
      EXPECT_EQ(id, 5);
      // Adoption rewrites the row in place: id 5 stays, the ORPHAN type and the old image path are
      // cleared, and the name loses its extension if it had one. Sessions refer to the game by id,
      // so the 30 seconds follow without being touched.
      EXPECT_EQ(queryRows("SELECT id, type, name, file_path, image_path FROM rom"),
                (std::vector<Row>{{"5", "", "Block Drop", "PP/Block Drop.gb", ""}}));
      EXPECT_EQ(play_activity_get_play_time(game.c_str()), 30);
      sqlite3* db = play_activity_db_open();
      // The row now carries the game's path, so the plain path lookup finds it without the orphan
      // step.
      EXPECT_EQ(__db_get_rom_id_by_path(db, game.c_str()), 5);
      play_activity_db_close(db);
    } else {
      EXPECT_EQ(id, -1);
      // A row that does not qualify must keep its type and name.
      EXPECT_EQ(queryRows("SELECT id, type, name FROM rom"),
                (std::vector<Row>{{"5", c.orphanType, c.orphanName}}));
    }
  }
}

TEST_F(RomRegistryTest, QuotesInGamePathsAreStoredVerbatimAndNeverBreakAStatement) {
  // The name closes a quoted SQL text and then a statement, so it would drop the table if it were
  // pasted into the SQL. It has to arrive in the row as plain characters.
  const std::string game = makeGame("PP/O'Brien's Quest'); DROP TABLE rom; --.gb");
  createDatabase();
  const int id = play_activity_transaction_rom_find_by_file_path(game.c_str(), true);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(queryRows("SELECT name, file_path FROM rom"),
            (std::vector<Row>{{"O'Brien's Quest'); DROP TABLE rom; --",
                               "PP/O'Brien's Quest'); DROP TABLE rom; --.gb"}}));
  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(game.c_str(), false), id);

  // An orphan whose name has quotes is found and adopted as well.
  execSql("INSERT INTO rom(id, type, name) VALUES(9, 'ORPHAN', 'It''s Here')");
  // The doubled quote in the insert above is SQL's way of writing one, so the stored name is It's
  // Here and matches this file name.
  EXPECT_EQ(play_activity_transaction_rom_find_by_file_path(gamePath("GB/It's Here.gb").c_str(), false), 9);
  // The first game and the adopted orphan: adoption added no third row.
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 2);
}

TEST_F(RomRegistryTest, HandleOperationsInsertUpdateAndReadBack) {
  createDatabase();
  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  // The insert returns the new row's id. It takes an absolute path here and a relative one below,
  // and the update takes one starting with ../../Roms/; all are stored relative to the games root.
  EXPECT_EQ(__db_insert_rom(db, "T", "Name", gamePath("PP/a.gb").c_str(), "img"), 1);
  EXPECT_EQ(__db_insert_rom(db, nullptr, "Other", "GB/b.gb", ""), 2);
  __db_update_rom(db, 1, "", "Renamed", "../../Roms/GB/c.gb", "");
  // A null type is stored as SQL NULL, which is distinct from the empty string in row 1.
  EXPECT_EQ(queryRows("SELECT id, type, name, file_path, image_path FROM rom ORDER BY id"),
            (std::vector<Row>{{"1", "", "Renamed", "GB/c.gb", ""},
                              {"2", std::nullopt, "Other", "GB/b.gb", ""}}));
  EXPECT_EQ(__db_rom_find_by_file_path(db, gamePath("GB/c.gb").c_str(), false), 1);
  EXPECT_EQ(__db_rom_find_by_file_path(db, gamePath("GB/new.gb").c_str(), false), -1);
  EXPECT_EQ(__db_rom_find_by_file_path(db, gamePath("GB/new.gb").c_str(), true), 3);
  play_activity_db_close(db);
}

TEST_F(RomRegistryTest, FailedInsertGivesNoIdEvenAfterAnEarlierInsertOnTheSameHandle) {
  createDatabase();
  // The trigger makes SQLite reject one particular name, which gives a failing insert on a handle
  // that otherwise works.
  execSql("CREATE TRIGGER refuse BEFORE INSERT ON rom WHEN NEW.name = 'refused' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  sqlite3* db = play_activity_db_open();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(__db_insert_rom(db, "", "accepted", "GB/a.gb", ""), 1);
  // SQLite's last insert id on this handle is still 1 from the accepted row. Returning it without
  // checking the statement's result would credit the play time to the wrong game.
  EXPECT_EQ(__db_insert_rom(db, "", "refused", "GB/b.gb", ""), -1);
  // The name is derived from the file name, so this path runs into the same trigger through lookup
  // and creation.
  EXPECT_EQ(__db_rom_find_by_file_path(db, "GB/refused.gb", true), -1);
  play_activity_db_close(db);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom"), 1);
}

TEST_F(RomRegistryTest, NullHandlePrintsForEveryStatementOnOneLine) {
  auto result = testing_support::runInChild([] {
    printf("[%d]", __db_rom_find_by_file_path(nullptr, "GB/a.gb", false));
    printf("[%d]", __db_rom_find_by_file_path(nullptr, "GB/a.gb", true));
  });
  // The lookup alone prints the message twice, and creation adds a third. No message ends in a
  // line feed, and both calls return -1.
  EXPECT_EQ(result.out,
            "DB is not openDB is not open[-1]DB is not openDB is not openDB is not open[-1]");
}

// An empty expected text means that no image path is given because a length bound was exceeded.
struct ImageCase {
  const char* label;
  std::string relPath;
  std::string expected;
};

TEST_F(RomRegistryTest, ImagePaths) {
  const std::string root = kGamesRoot + "/";
  // The longest image path that fits the 255-byte bound has 254 characters.
  const size_t room = 254 - root.size() - strlen("F/.media/.png");
  const std::string longest(room, 'n');
  // The longest name is 254 characters less the root and the fixed parts around it, so its image
  // path has exactly 254 and one more n makes 255, which is refused. The last case has 251 + 5 =
  // 256 characters in the relative path alone. Without a folder the folder part is empty, hence
  // the double slash.
  const ImageCase cases[] = {
      {"media folder beside the game", "Pocket Player (PP)/Block Drop (World).gb",
       root + "Pocket Player (PP)/.media/Block Drop (World).png"},
      {"pico-8 cartridge image", "P8/Moon Jump.p8.png", root + "P8/Moon Jump.p8.png"},
      {"pico-8 cartridge, case ignored", "P8/MOON JUMP.P8", root + "P8/MOON JUMP.P8"},
      {"no folder", "Block Drop.gb", root + "/.media/Block Drop.png"},
      {"exactly fits", "F/" + longest + ".gb", root + "F/.media/" + longest + ".png"},
      {"one byte too long", "F/" + longest + "n.gb", ""},
      {"own image too long", "P8/" + std::string(260 - root.size(), 'p') + ".p8", ""},
      {"relative path of 256 bytes", std::string(251, 'd') + "/x.gb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    char out[PLAY_ACTIVITY_PATH_SIZE];
    // The x filling shows whether a refused path really leaves an empty string in the buffer.
    memset(out, 'x', sizeof out);
    get_rom_image_path(c.relPath.c_str(), out);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

}  // namespace
}  // namespace playactivity_test
