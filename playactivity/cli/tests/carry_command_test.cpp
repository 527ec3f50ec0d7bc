// merge, move and import retroarch end to end: the program as a child process
// on the scratch card, other cards' databases and log folders made here.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "internal/schema.h"
#include "json_document.h"
#include "process.h"
#include "scratch.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

namespace ts = testing_support;
using ts::ProcessResult;

// The other card is just a folder inside the scratch card, so both can be looked at with the same
// helpers.
const std::string kOtherCard = CARD_ROOT "/Other";
const std::string kOtherDatabase = kOtherCard + "/game_logs.sqlite";
const std::string kLogs = CARD_ROOT "/RetroArch/playlists/logs";

ProcessResult playactivity(const std::vector<std::string>& args) {
  // Runtime logs hold local times; the tests read them in UTC.
  return ts::runProgram(PLAYACTIVITY_BINARY, args, {{"TZ", "UTC"}});
}

// Statements on a database file other than the card's.
void execOn(const std::string& path, const std::string& sql) {
  // sqlite3_open creates a file that is not there, which lets a test build another card's database
  // from nothing. A failed ASSERT leaves only this helper, not the calling test, though the test
  // is still marked as failed.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // Several statements may be given in one string; sqlite3_exec stops at the first that fails.
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// Every session as "path start length" (length "open" while open), sorted.
std::multiset<std::string> sessionsOf(const std::string& sql =
                                          "SELECT r.file_path, p.created_at, p.play_time FROM "
                                          "play_activity p LEFT JOIN rom r ON r.id = p.rom_id") {
  // A multiset and not a set, so that a session stored twice shows up as two equal lines and fails
  // the comparison.
  std::multiset<std::string> out;
  for (const Row& row : queryRows(sql)) {
    // "(none)" stands both for an orphan row, which has no path, and for a session whose rom row
    // is absent, as the LEFT JOIN keeps such sessions.
    out.insert(row[0].value_or("(none)") + " " + row[1].value_or("-") + " " +
               row[2].value_or("open"));
  }
  return out;
}

// Open sessions have a NULL play time, which sum() passes over; with no rows at all sum() is NULL,
// hence the coalesce to 0.
long long totalSeconds() { return queryInt("SELECT coalesce(sum(play_time), 0) FROM play_activity"); }

// Starts each test with an empty database on the card. Most tests fill it, copy the file elsewhere
// as the other card's, run the program and then read the card's tables directly.
class CarryCommand : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    createDatabase();
  }

  // The name is the file name without folder or extension: in "GB/Block.gb" the slash is at 2 and
  // the dot at 8, so 5 characters from 3 give "Block". The path goes into the SQL as it is, so it
  // must not hold a single quote.
  static void addGame(int id, const std::string& path) {
    execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(" + std::to_string(id) +
            ", '', '" + path.substr(path.rfind('/') + 1, path.rfind('.') - path.rfind('/') - 1) +
            "', '" + path + "', '')");
  }
  // Without a play time the session is open: both play_time and updated_at are NULL. With one,
  // updated_at is the end, so start 1000 and 60 seconds give 1060. On an empty table the sessions
  // get the row ids 1, 2, 3 in the order they are added, which the trim and forget tests use as
  // session numbers.
  static void addSession(int romId, long long start, std::optional<long long> playTime) {
    execSql("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) VALUES(" +
            std::to_string(romId) + ", " + (playTime ? std::to_string(*playTime) : "NULL") + ", " +
            std::to_string(start) + ", " +
            (playTime ? std::to_string(start + *playTime) : "NULL") + ")");
  }

  // The card's database as it stands becomes the other card's; this card
  // starts again with an empty database made by the library.
  static void moveDatabaseToOtherCard() {
    // The copy must be taken before the rows are deleted. The tables themselves stay on this card,
    // only emptied.
    ts::makeDirs(kOtherCard);
    ts::writeFile(kOtherDatabase, ts::readFileOrDie(kDatabaseFile));
    execSql("DELETE FROM play_activity; DELETE FROM rom;");
  }

  // The other card: Block (3 sessions, one open), Racer (1), and an orphan
  // row with a session; this card: Block with one of the same sessions.
  static void twoCards() {
    // Block is row 1 there and row 7 here, so a merge that matched by id would go wrong. The other
    // card's closed sessions make 60 + 120 + 300 + 30 = 510 seconds; the 60 at start 1000 is here
    // already, which leaves 3 sessions and 450 seconds to add.
    addGame(1, "GB/Block.gb");
    addSession(1, 1000, 60);
    addSession(1, 2000, 120);
    addSession(1, 3000, std::nullopt);
    addGame(2, "GBA/Racer.gba");
    addSession(2, 5000, 300);
    execSql("INSERT INTO rom(id, type, name) VALUES(3, 'ORPHAN', 'Lost')");
    addSession(3, 7000, 30);
    moveDatabaseToOtherCard();
    addGame(7, "GB/Block.gb");
    addSession(7, 1000, 60);
    addSession(7, 9000, 10);
  }
};

TEST_F(CarryCommand, MergeAddsTheOtherCardsGamesAndClosedSessionsOnceAndLeavesItsFileAsItWas) {
  twoCards();
  // The bytes and the folder's list are both taken before the run: the first shows a write to the
  // source, the second a journal or other file left beside it.
  const std::string sourceBytes = ts::readFileOrDie(kOtherDatabase);
  const std::set<std::string> besideSource = ts::folderEntries(kOtherCard);
  const long long before = totalSeconds();

  const ProcessResult merged = playactivity({"merge", kOtherDatabase});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  // Racer and the orphan are new; Block is matched by its path.
  EXPECT_EQ(merged.out,
            "added 2 games, 3 sessions, 450 seconds (7m 30s)\n"
            "skipped 1 open session (merge again once it is closed)\n");
  // Two sessions of this card and three that came over. The open one at 3000 is absent, and 1000
  // 60 appears once although both cards had it.
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1000 60", "GB/Block.gb 2000 120",
                                                     "GB/Block.gb 9000 10", "GBA/Racer.gba 5000 300",
                                                     "(none) 7000 30"}));
  EXPECT_EQ(totalSeconds(), before + 450);
  EXPECT_EQ(queryInt("SELECT count(*) FROM rom WHERE file_path = 'GB/Block.gb'"), 1);
  EXPECT_EQ(queryInt("SELECT count(*) FROM rom WHERE type = 'ORPHAN' AND name = 'Lost'"), 1);

  // Again: nothing is counted twice.
  const ProcessResult again = playactivity({"merge", "--json", kOtherDatabase});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // A second merge has to recognise the sessions that the first one added, including the orphan's,
  // which has no path to be matched by.
  const strict_json::Value report = json(again.out);
  EXPECT_EQ(report["sessions_added"].integer(), 0);
  EXPECT_EQ(report["games_added"].integer(), 0);
  EXPECT_EQ(report["open_sessions_skipped"].integer(), 1);
  EXPECT_EQ(totalSeconds(), before + 450);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 5);

  // Compared after both merges, so neither of them may have touched the source.
  EXPECT_EQ(ts::readFileOrDie(kOtherDatabase), sourceBytes);
  EXPECT_EQ(ts::folderEntries(kOtherCard), besideSource);
}

TEST_F(CarryCommand, MergeAdoptsAnOrphanNamedLikeTheGameAsTheLibraryDoes) {
  addGame(1, "GB/Block.gb");
  addSession(1, 1000, 60);
  moveDatabaseToOtherCard();
  execSql("INSERT INTO rom(id, type, name) VALUES(4, 'ORPHAN', 'Block')");
  addSession(4, 500, 5);

  // The card knows Block only as orphan row 4. The merge gives that row its path and clears its
  // type instead of adding a second row, so the session at 500 that was recorded under the orphan
  // now belongs to the game as well.
  ASSERT_EQ(playactivity({"merge", kOtherDatabase}).exitStatus, 0);
  EXPECT_EQ(queryRows("SELECT id, type, file_path FROM rom"), (std::vector<Row>{{"4", "", "GB/Block.gb"}}));
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 500 5", "GB/Block.gb 1000 60"}));
}

// The card's rows of one path, and its orphans of one name, as an earlier
// firmware's repeated registrations left them: the merge's lookups find the
// first of each, as the library's do, and leave the card's schema as it was.
TEST_F(CarryCommand, MergeFindsTheFirstRowOfAPathAndOfAnOrphanAndKeepsTheSchema) {
  // These two games go to the other card; the card itself then gets doubled rows with ids in
  // falling order, 7 before 3 and 9 before 5. That tells the lowest id apart from the row inserted
  // first.
  addGame(1, "GB/Block.gb");
  addGame(2, "GBA/Racer.gba");
  addSession(1, 1000, 60);
  addSession(2, 2000, 70);
  moveDatabaseToOtherCard();
  execSql("INSERT INTO rom(id, type, name, file_path, image_path) VALUES"
          "(7, '', 'Block', 'GB/Block.gb', ''), (3, '', 'Block', 'GB/Block.gb', ''),"
          "(9, 'ORPHAN', 'Racer', NULL, NULL), (5, 'ORPHAN', 'Racer', NULL, NULL)");
  // Taken before the merge so that an index or table left behind by its lookups would show in the
  // comparison at the end.
  const std::vector<Row> schema = queryRows("SELECT type, name, sql FROM sqlite_master ORDER BY name");

  ASSERT_EQ(playactivity({"merge", kOtherDatabase}).exitStatus, 0);
  // Block's session lands on row 3, not 7, and Racer's on orphan 5, not 9. Row 5 then has its
  // path, while 9 stays an orphan.
  EXPECT_EQ(queryRows("SELECT rom_id, created_at FROM play_activity ORDER BY created_at"),
            (std::vector<Row>{{"3", "1000"}, {"5", "2000"}}));
  EXPECT_EQ(queryRows("SELECT id, type, file_path FROM rom WHERE id IN (5, 9) ORDER BY id"),
            (std::vector<Row>{{"5", "", "GBA/Racer.gba"}, {"9", "ORPHAN", std::nullopt}}));
  EXPECT_EQ(queryRows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
}

TEST_F(CarryCommand, MergingBothWaysAndDivergedCopiesCountsEachSessionOnce) {
  // One card, copied; then each copy went on. A session open when it was
  // copied was closed on the original; two sessions began in one second.
  addGame(1, "GB/Block.gb");
  // Both sessions begin at 1000 and differ only in length, so a start time alone cannot tell
  // closed sessions apart.
  addSession(1, 1000, 60);
  addSession(1, 1000, 5);
  addSession(1, 2000, std::nullopt);
  ts::makeDirs(kOtherCard);
  ts::writeFile(kOtherDatabase, ts::readFileOrDie(kDatabaseFile));
  // From here the two copies differ: the session at 2000 is closed with 700 seconds in the card's
  // file and still open in the other.
  execSql("UPDATE play_activity SET play_time = 700 WHERE created_at = 2000");
  addSession(1, 3000, 30);
  execOn(kOtherDatabase,
         "INSERT INTO rom(id, type, name, file_path) VALUES(2, '', 'Racer', 'GBA/Racer.gba');"
         "INSERT INTO play_activity VALUES(2, 40, 4000, 4040);"
         "INSERT INTO play_activity VALUES(1, 8, 1000, 1008);");

  // The copy into the original, then the original into the copy.
  ASSERT_EQ(playactivity({"merge", kOtherDatabase}).exitStatus, 0);
  // The copy brings 1000 8 and Racer's 4000 40. Its open session at 2000 is left out, and the
  // card's own closed one keeps its 700 seconds.
  const std::multiset<std::string> expected = {
      "GB/Block.gb 1000 60", "GB/Block.gb 1000 5", "GB/Block.gb 1000 8", "GB/Block.gb 2000 700",
      "GB/Block.gb 3000 30", "GBA/Racer.gba 4000 40"};
  EXPECT_EQ(sessionsOf(), expected);

  // The roles are swapped by swapping files: the merged original is set aside as the source, and
  // the diverged copy takes the card's place.
  const std::string original = CARD_ROOT "/Original.sqlite";
  ts::writeFile(original, ts::readFileOrDie(kDatabaseFile));
  ts::writeFile(kDatabaseFile, ts::readFileOrDie(kOtherDatabase));
  const ProcessResult back = playactivity({"merge", "--json", original});
  ASSERT_EQ(back.exitStatus, 0) << back.err;
  // The copy keeps its own open session; the original's closed one of that
  // second is the same session.
  std::multiset<std::string> copyExpected = expected;
  // Erasing through the iterator takes out one entry; erasing by value would take out all that are
  // equal.
  copyExpected.erase(copyExpected.find("GB/Block.gb 2000 700"));
  copyExpected.insert("GB/Block.gb 2000 open");
  // Of the six sessions in the source, four are in the copy already and 2000 700 is matched to its
  // open session, so only 3000 30 is new. The merge does not close the open one.
  EXPECT_EQ(sessionsOf(), copyExpected);
  EXPECT_EQ(json(back.out)["sessions_added"].integer(), 1);  // 3000 30
}

TEST_F(CarryCommand, DryRunReportsWhatARunAddsAndWritesNothing) {
  twoCards();
  const std::string cardBytes = ts::readFileOrDie(kDatabaseFile);
  const ProcessResult dry = playactivity({"merge", "--dry-run", kOtherDatabase});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  // Only the first line is compared here; it has the same counts as the real run with these two
  // cards, in the conditional.
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')), "would add 2 games, 3 sessions, 450 seconds (7m 30s)");
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), cardBytes);

  // Without a database on the card, everything is new and none is made.
  ts::removeAll(SHARED_USERDATA_DIR);
  const ProcessResult empty = playactivity({"merge", "--dry-run", "--json", kOtherDatabase});
  ASSERT_EQ(empty.exitStatus, 0) << empty.err;
  // With the card's database gone nothing can be matched, so all four closed sessions and all
  // three games count as new, even those that twoCards had put on both cards.
  EXPECT_EQ(json(empty.out)["sessions_added"].integer(), 4);
  EXPECT_EQ(json(empty.out)["games_added"].integer(), 3);
  // A dry run must not even make the folder that the database would live in.
  EXPECT_FALSE(ts::pathExists(SHARED_USERDATA_DIR));
}

// A card that has only its games: the dry run's promise is what the run
// then does, the run making the folders the database needs.
TEST_F(CarryCommand, OnACardWithOnlyItsGamesTheRunAddsWhatTheDryRunPromised) {
  twoCards();
  // Takes away more than the database's own folder: the run has to make every missing level above
  // the file.
  ts::removeAll(CARD_ROOT "/.userdata");
  const ProcessResult dry = playactivity({"merge", "--dry-run", kOtherDatabase});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_EQ(dry.out, "would add 3 games, 4 sessions, 510 seconds (8m 30s)\n"
                     "skipped 1 open session (merge again once it is closed)\n");
  EXPECT_FALSE(ts::pathExists(CARD_ROOT "/.userdata"));

  const ProcessResult merged = playactivity({"merge", kOtherDatabase});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  // sizeof counts the terminator, so 10 - 1 = 9 characters are cut off. The rest of the report,
  // counts and skipped lines alike, must be the same to the byte in both runs.
  EXPECT_EQ(merged.out, "added" + dry.out.substr(sizeof "would add" - 1));
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 4);
  EXPECT_EQ(queryInt("SELECT count(*) FROM rom"), 3);
}

TEST_F(CarryCommand, BadOtherDatabasesAreNamedAndRefusedWithNothingWritten) {
  addGame(1, "GB/Block.gb");
  addSession(1, 1000, 60);
  moveDatabaseToOtherCard();
  // The intact bytes serve as the start of several cases, each of which writes them afresh and
  // then spoils one thing.
  const std::string good = ts::readFileOrDie(kOtherDatabase);
  const std::string bad = kOtherCard + "/bad.sqlite";
  // Asks SQLite where the table's tree begins, then spoils that page in a copy of the bytes, so
  // the file still opens as a database and only a read of the sessions meets the damage. Pages
  // count from 1 and are 4096 bytes here: page 3 is overwritten from byte 8200 up to 12287.
  const auto damaged = [&] {
    // The sessions table's root page overwritten with junk, past its header.
    sqlite3* db = nullptr;
    sqlite3_stmt* root = nullptr;
    size_t page = 0;
    if (sqlite3_open_v2(kOtherDatabase.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'play_activity'", -1,
                           &root, nullptr) == SQLITE_OK &&
        sqlite3_step(root) == SQLITE_ROW) {
      page = static_cast<size_t>(sqlite3_column_int(root, 0));
    }
    sqlite3_finalize(root);
    sqlite3_close(db);
    // Page 1 belongs to SQLite's own schema table, so a root page above 1 shows that the lookup
    // worked; 0 means that it did not.
    EXPECT_GT(page, 1u);
    std::string bytes = good;
    for (size_t i = (page - 1) * 4096 + 8; i < page * 4096 && i < bytes.size(); ++i) bytes[i] = '\xA5';
    return bytes;
  };
  // Each case makes the bad file and names a part of the message it must cause. An empty file is a
  // valid, empty database to SQLite, so it is refused for its schema and not its format. The view
  // has the right name and columns but is no table. The missing case makes nothing.
  const struct {
    const char* name;
    std::function<void()> make;
    const char* message;
  } kCases[] = {
      {"text", [&] { ts::writeFile(bad, "runtime: 1:00:00\n"); }, "not a database"},
      {"empty", [&] { ts::writeFile(bad, ""); }, "unknown schema"},
      {"damaged", [&] { ts::writeFile(bad, damaged()); }, "damaged"},
      {"newer", [&] { ts::writeFile(bad, good); execOn(bad, "PRAGMA user_version=3"); }, "newer"},
      {"no play_activity",
       [&] { ts::writeFile(bad, good); execOn(bad, "DROP TABLE play_activity"); }, "unknown schema"},
      {"a view in its place",
       [&] {
         ts::writeFile(bad, good);
         execOn(bad, "ALTER TABLE play_activity RENAME TO p; CREATE VIEW play_activity AS "
                     "SELECT rom_id, play_time, created_at, updated_at FROM p");
       },
       "unknown schema"},
      {"a folder", [&] { ts::makeDirs(bad); }, "not a database file"},
      {"missing", [] {}, "No such file"},
  };
  // The card gets a game of its own, so that the byte comparison in the loop has contents to
  // protect.
  addGame(5, "GB/Mine.gb");
  addSession(5, 1, 2);
  const std::string cardBytes = ts::readFileOrDie(kDatabaseFile);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // One case leaves a folder at this path and the others a file, so the path is cleared before
    // each.
    ts::removeAll(bad);
    c.make();
    const ProcessResult merged = playactivity({"merge", bad});
    EXPECT_EQ(merged.exitStatus, 1);
    EXPECT_EQ(merged.out, "");
    EXPECT_NE(merged.err.find("playactivity: " + bad + ": "), std::string::npos) << merged.err;
    EXPECT_NE(merged.err.find(c.message), std::string::npos) << merged.err;
    EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), cardBytes);
    // Opening a refused file must not leave a journal beside it either.
    EXPECT_FALSE(ts::pathExists(bad + "-journal"));
  }
}

// Another program holds the card's database for a while: the merge waits for
// it as the library's connections do, and then adds its sessions after that
// program's.
TEST_F(CarryCommand, MergeWaitsForAnotherProgramsLockOnTheCard) {
  twoCards();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(kDatabaseFile.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // The exclusive transaction keeps other connections from reading as well as writing, and its new
  // session cannot be seen until the commit.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO play_activity VALUES(7, 20, 9500, 9520);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The commit comes from a second thread because the main one is blocked waiting for the child.
  // The connection is not used by both at once: the main thread closes it only after the join.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  });
  const ProcessResult merged = playactivity({"merge", kOtherDatabase});
  release.join();
  sqlite3_close(holder);
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  // Two sessions were on the card, the holder added one and the merge three.
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 6);
}

TEST_F(CarryCommand, MoveJoinsTwoEntriesOfOneGameKeepingEverySession) {
  addGame(1, "GB/Block (v1).gb");
  addSession(1, 1000, 60);
  addSession(1, 2000, std::nullopt);
  addGame(2, "GB/Block (v2).gb");
  addSession(2, 3000, 40);
  // A clock record follows its session.
  execSql(std::string(playactivity::kClockSchema) +
          "INSERT INTO play_activity_clock SELECT rowid, rom_id, created_at, 'b', 0, 0, 0 FROM "
          "play_activity WHERE created_at = 2000;");
  // Three sessions, one of them open, and 60 + 40 = 100 seconds. Both figures must come out the
  // same after the move.
  const long long sessions = queryInt("SELECT count(*) FROM play_activity");
  const long long seconds = totalSeconds();
  // The old path is only named and has no file, as after a rename; the new one is a real file,
  // which move asks for.
  const std::string oldPath = gamePath("GB/Block (v1).gb");
  const std::string newPath = makeGame("GB/Block (v2).gb");

  const std::string before = ts::readFileOrDie(kDatabaseFile);
  const ProcessResult dry = playactivity({"move", "--dry-run", oldPath, newPath});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  // The open session is counted among the two but has no length yet, so only 60 seconds are
  // reported.
  EXPECT_EQ(dry.out, "would move 2 sessions, 60 seconds (1m 0s) from " + oldPath + " to " + newPath + "\n");
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);

  const ProcessResult moved = playactivity({"move", "--json", oldPath, newPath});
  ASSERT_EQ(moved.exitStatus, 0) << moved.err;
  EXPECT_EQ(json(moved.out)["sessions_moved"].integer(), 2);
  // The entry that was at the new path survives with its id 2, and the emptied old one is deleted.
  EXPECT_EQ(queryRows("SELECT id, file_path FROM rom"), (std::vector<Row>{{"2", "GB/Block (v2).gb"}}));
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE rom_id = 2"), sessions);
  EXPECT_EQ(totalSeconds(), seconds);
  // The clock record holds the game's id too, so it has to change along with the session it
  // belongs to.
  EXPECT_EQ(queryInt("SELECT rom_id FROM play_activity_clock"), 2);

  // Again: the old entry is gone, so nothing is written.
  const std::string after = ts::readFileOrDie(kDatabaseFile);
  // The first move deleted the old entry, so a repeat is an error with status 1 and not a silent
  // success; the bytes are compared to show that it writes nothing.
  const ProcessResult again = playactivity({"move", oldPath, newPath});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.err, "playactivity: " + oldPath + ": no such game in the play history\n");
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), after);
}

TEST_F(CarryCommand, MoveToAPathWithoutAnEntryRegistersTheGameThere) {
  addGame(1, "GB/Old Name.gb");
  addSession(1, 1000, 60);
  // The old game is given by its path below the games folder and the new one by its full path:
  // either form is accepted. The entry's name changes along with its path, to the new file's.
  const ProcessResult moved = playactivity({"move", "GB/Old Name.gb", makeGame("GBC/New Name.gbc")});
  ASSERT_EQ(moved.exitStatus, 0) << moved.err;
  EXPECT_EQ(queryRows("SELECT name, file_path FROM rom"), (std::vector<Row>{{"New Name", "GBC/New Name.gbc"}}));
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GBC/New Name.gbc 1000 60"}));
  // Both paths naming one game: nothing to do.
  const ProcessResult same = playactivity({"move", "GBC/New Name.gbc", gamePath("GBC/New Name.gbc")});
  // One path is relative and the other absolute, so they must be brought to one form before they
  // are compared. Finding nothing to do is a success.
  EXPECT_EQ(same.exitStatus, 0);
  EXPECT_EQ(same.out, "nothing to move: both paths name the same game\n");
}

// A typo, a folder, an image or a file outside the games would take every
// session of the game to a game that is not there: the new path must be a
// game file on the card, unless --force says otherwise.
TEST_F(CarryCommand, MoveTakesOnlyAGameFileOnTheCardUnlessForced) {
  addGame(1, "GB/Block.gb");
  addSession(1, 1000, 60);
  makeGame("GB/Block (v2).gb");
  makeGame("GB/.media/Block (v2).png");
  makeGame("Loose.gb");
  ts::writeFile(CARD_ROOT "/Emus/GB.pak/launch.sh", "");
  // Apart from the first, each path exists on the card, so a bare check for existence would let it
  // through.
  const std::string kCases[] = {
      gamePath("GB/Blokc (v2).gb"),         // a typo
      gamePath("GB"),                       // a folder
      gamePath("GB/.media/Block (v2).png"), // an image
      gamePath("Loose.gb"),                 // beside the systems' folders
      CARD_ROOT "/Emus/GB.pak/launch.sh",   // outside the games root
      "../Emus/GB.pak/launch.sh",           // outside, as a relative game path
  };
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  for (const std::string& to : kCases) {
    // A preview and a real run must refuse alike, and with --json too the error goes to standard
    // error and standard output stays empty.
    for (const char* dryRun : {"--dry-run", "--json"}) {
      SCOPED_TRACE(to + " " + dryRun);
      const ProcessResult refused = playactivity({"move", dryRun, "GB/Block.gb", to});
      EXPECT_EQ(refused.exitStatus, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(refused.err, "playactivity: " + to + ": no game file at this path under " + kGamesRoot +
                                 " (--force moves the history there all the same)\n");
    }
  }
  // One comparison covers all twelve refused runs.
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);

  // The same mistyped path as the first case: with --force the history goes there even though no
  // such file exists.
  const ProcessResult forced = playactivity({"move", "--force", "GB/Block.gb", gamePath("GB/Blokc (v2).gb")});
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Blokc (v2).gb 1000 60"}));
}

TEST_F(CarryCommand, MergeAfterAMoveFindsTheMovedGameThroughEveryLaterMove) {
  addGame(1, "GB/Game 1.gb");
  // Starts from 1000 to 2900 in steps of 100, 50 seconds each: 20 sessions and 1000 seconds in
  // all.
  for (int i = 0; i < 20; ++i) addSession(1, 1000 + 100 * i, 50);
  moveDatabaseToOtherCard();
  ASSERT_EQ(playactivity({"merge", kOtherDatabase}).exitStatus, 0);
  ASSERT_EQ(playactivity({"move", "GB/Game 1.gb", makeGame("GB/Renamed.gb")}).exitStatus, 0);
  // Two moves in a row, so that the old path leads to the game only by following both steps: Game
  // 1 to Renamed, Renamed to Final.
  ASSERT_EQ(playactivity({"move", "GB/Renamed.gb", makeGame("GBC/Final.gbc")}).exitStatus, 0);
  const std::multiset<std::string> moved = sessionsOf();
  ASSERT_EQ(moved.size(), 20u);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity p JOIN rom r ON r.id = p.rom_id "
                     "WHERE r.file_path = 'GBC/Final.gbc'"),
            20);

  // The dry run goes first, while the card is certainly as the moves left it; both must find the
  // 20 sessions under the final name and report nothing new.
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    const ProcessResult again = playactivity(dryRun ? std::vector<std::string>{"merge", "--dry-run", "--json", kOtherDatabase}
                                                    : std::vector<std::string>{"merge", "--json", kOtherDatabase});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(json(again.out)["sessions_added"].integer(), 0);
    EXPECT_EQ(json(again.out)["games_added"].integer(), 0);
  }
  EXPECT_EQ(sessionsOf(), moved);
  EXPECT_EQ(queryInt("SELECT count(*) FROM rom"), 1);

  // An entry that another program removed leads nowhere: the game comes
  // back at its own path.
  execSql("DELETE FROM play_activity; DELETE FROM rom;");
  // The rows of the moved game are gone from both tables, so the source's game counts as new and
  // all 20 sessions are added again, under the path the source has for it.
  const ProcessResult afterRemoval = playactivity({"merge", kOtherDatabase});
  ASSERT_EQ(afterRemoval.exitStatus, 0) << afterRemoval.err;
  EXPECT_EQ(afterRemoval.out, "added 1 game, 20 sessions, 1000 seconds (16m 40s)\n");
  EXPECT_EQ(queryRows("SELECT file_path FROM rom"), (std::vector<Row>{{"GB/Game 1.gb"}}));
}

TEST_F(CarryCommand, MergingBothWaysAfterAMoveOnOneCardAddsNothing) {
  // Card A and card B each played Block; B's history then moves to a new
  // name on B only.
  addGame(1, "GB/Block.gb");
  addSession(1, 1000, 60);
  moveDatabaseToOtherCard();  // A
  addGame(5, "GB/Block.gb");
  addSession(5, 2000, 30);    // B, the card
  // A goes into B before the move, so that B holds both sessions, 1000 60 and 2000 30, when its
  // game is renamed.
  ASSERT_EQ(playactivity({"merge", kOtherDatabase}).exitStatus, 0);
  ASSERT_EQ(playactivity({"move", "GB/Block.gb", makeGame("GB/Block (rev 1).gb")}).exitStatus, 0);
  const std::multiset<std::string> onB = {"GB/Block (rev 1).gb 1000 60", "GB/Block (rev 1).gb 2000 30"};
  ASSERT_EQ(sessionsOf(), onB);

  // B into A: A's Block is the game B renamed.
  const std::string cardB = CARD_ROOT "/B.sqlite";
  // Only B's database has seen the move. B is set aside as the source and A's untouched file
  // becomes the card.
  ts::writeFile(cardB, ts::readFileOrDie(kDatabaseFile));
  ts::writeFile(kDatabaseFile, ts::readFileOrDie(kOtherDatabase));
  const ProcessResult intoA = playactivity({"merge", cardB});
  ASSERT_EQ(intoA.exitStatus, 0) << intoA.err;
  // The source calls the game "GB/Block (rev 1).gb", a path that A does not have. It is still
  // matched to A's Block: no game is added, and only B's own 30 second session is.
  EXPECT_EQ(intoA.out, "added 0 games, 1 session, 30 seconds (30s)\n");
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1000 60", "GB/Block.gb 2000 30"}));
  const ProcessResult intoAAgain = playactivity({"merge", cardB});
  EXPECT_EQ(intoAAgain.out, "added 0 games, 0 sessions, 0 seconds (0s)\n");

  // A into B again: B finds Block under its new name.
  ts::writeFile(kOtherDatabase, ts::readFileOrDie(kDatabaseFile));
  // Now B is the card again and A, with its two sessions under the old name, is the source.
  ts::writeFile(kDatabaseFile, ts::readFileOrDie(cardB));
  const ProcessResult intoB = playactivity({"merge", kOtherDatabase});
  ASSERT_EQ(intoB.exitStatus, 0) << intoB.err;
  EXPECT_EQ(intoB.out, "added 0 games, 0 sessions, 0 seconds (0s)\n");
  EXPECT_EQ(sessionsOf(), onB);
}

// An earlier firmware's card, written with the two plain tables alone: what
// merge leaves behind is each in its own line and member, with what it
// lacks, and counted once; what this card has already is no loss and is
// not listed.
TEST_F(CarryCommand, MergeListsEverySessionItLeavesBehindWithWhatItLacks) {
  addGame(1, "PS/Final Fantasy VII (USA) (Disc 1).chd");
  addSession(1, 1600000000, 3600);
  // The state of the card before the merge: its sessions, its game rows in full and the names of
  // its tables, each compared again once the merge is done.
  const std::multiset<std::string> sessionsBefore = sessionsOf();
  const std::vector<Row> gamesBefore = queryRows("SELECT * FROM rom ORDER BY id");
  const std::vector<Row> tablesBefore = queryRows("SELECT name FROM sqlite_master ORDER BY name");

  ts::makeDirs(kOtherCard);
  // The file does not exist yet, so this statement creates it with the two tables only. Row 4 has
  // neither type, name nor path, so nothing of it could be registered on this card.
  execOn(kOtherDatabase,
         std::string(playactivity::kRomSchema) + playactivity::kPlayActivitySchema +
             "INSERT INTO rom(id, type, name, file_path, image_path) VALUES"
             "(1, '', 'Final Fantasy VII (USA) (Disc 1)', 'PS/Final Fantasy VII (USA) (Disc 1).chd', ''),"
             "(2, '', 'Final Fantasy VII (USA) (Disc 2)', 'PS/Final Fantasy VII (USA) (Disc 2).chd', ''),"
             "(3, 'ORPHAN', 'Castlevania - Symphony of the Night (USA)', NULL, NULL),"
             "(4, NULL, NULL, NULL, NULL),"
             "(5, '', 'ドラゴンクエストV 天空の花嫁 (Japan)', 'SFC/ドラゴンクエストV 天空の花嫁 (Japan).sfc', '');");
  // The values are text because they are put into the SQL as written, which allows NULL and
  // fractions. Each session has one outcome even when it lacks several things: being open is
  // looked at first, then a missing start, then the game and the length.
  const struct {
    const char* romId;
    const char* playTime;
    const char* createdAt;
    const char* outcome;
  } kIncoming[] = {
      {"1", "3600", "1600000000", "here already"},
      {"1", "5400", "1600100000", "added"},
      {"1", "1200", "NULL", "without start"},
      {"2", "2700", "1600200000", "added"},
      {"2", "NULL", "1600300000", "open"},  // its game still running there
      {"2", "NULL", "NULL", "open"},        // open counts first
      {"NULL", "600", "1600400000", "without game"},
      {"99", "900", "1600500000", "without game"},  // its game's row removed
      {"1.5", "300", "1601200000", "without game"},  // no game is 1.5
      {"NULL", "700", "NULL", "without start"},     // counted once, for its start
      {"NULL", "NULL", "1601000000", "open"},
      {"3", "1800", "1600600000", "added"},  // an orphan row comes as one
      {"4", "300", "1600700000", "game skipped"},
      {"5", "-40", "1600800000", "without length"},  // the clock ran back
      {"5", "12.5", "1600900000", "without length"},
      {"5", "0", "1601100000", "added"},
  };
  std::map<std::string, long long> outcomes;
  for (const auto& s : kIncoming) {
    // Counting the outcomes here lets the JSON checks below follow the table when a row is added
    // to it. updated_at is computed by SQLite, so a NULL start or length makes it NULL as well.
    ++outcomes[s.outcome];
    execOn(kOtherDatabase, std::string("INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) "
                                       "VALUES(") + s.romId + ", " + s.playTime + ", " + s.createdAt +
                               ", " + s.createdAt + " + " + s.playTime + ")");
  }
  const std::string otherBytes = ts::readFileOrDie(kOtherDatabase);
  // Kept in one string, since the dry run and the repeated merge must print these same lines: what
  // stays behind does not change when the rest has come over.
  const std::string skippedLines =
      "skipped 3 open sessions (merge again once they are closed)\n"
      "skipped 1 game whose path cannot be stored\n"
      "skipped 2 sessions whose play time is not a length in seconds\n"
      "skipped 2 sessions without a start time\n"
      "skipped 3 sessions without a game\n";

  const std::string cardBytes = ts::readFileOrDie(kDatabaseFile);
  const ProcessResult dry = playactivity({"merge", "--dry-run", kOtherDatabase});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  // The added sessions make 5400 + 2700 + 1800 + 0 = 9900 seconds. The three games are Disc 2, the
  // orphan and the Japanese title; Disc 1 is on the card and row 4 is skipped.
  EXPECT_EQ(dry.out, "would add 3 games, 4 sessions, 9900 seconds (2h 45m)\n" + skippedLines);
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), cardBytes);

  const ProcessResult merged = playactivity({"merge", "--json", kOtherDatabase});
  ASSERT_EQ(merged.exitStatus, 0) << merged.err;
  const strict_json::Value report = json(merged.out);
  EXPECT_EQ(report["sessions_added"].integer(), outcomes["added"]);
  EXPECT_EQ(report["open_sessions_skipped"].integer(), outcomes["open"]);
  EXPECT_EQ(report["games_skipped"].integer(), outcomes["game skipped"]);
  EXPECT_EQ(report["sessions_without_length_skipped"].integer(), outcomes["without length"]);
  EXPECT_EQ(report["sessions_without_start_skipped"].integer(), outcomes["without start"]);
  EXPECT_EQ(report["sessions_without_game_skipped"].integer(), outcomes["without game"]);

  // The card has what it had and the four sessions added, nothing more.
  std::multiset<std::string> sessionsAfter = sessionsBefore;
  // A session of 0 seconds counts as one with a length and comes over; only negative and
  // fractional lengths are left behind.
  sessionsAfter.insert({"PS/Final Fantasy VII (USA) (Disc 1).chd 1600100000 5400",
                        "PS/Final Fantasy VII (USA) (Disc 2).chd 1600200000 2700",
                        "(none) 1600600000 1800",
                        "SFC/ドラゴンクエストV 天空の花嫁 (Japan).sfc 1601100000 0"});
  EXPECT_EQ(sessionsOf(), sessionsAfter);
  // The card's own rows keep their ids and every column: the merge adds after them and does not
  // rewrite them.
  EXPECT_EQ(queryRows("SELECT * FROM rom ORDER BY id LIMIT " + std::to_string(gamesBefore.size())),
            gamesBefore);
  // This card has just the plain tables, and the merge must not add one of its own to them.
  EXPECT_EQ(queryRows("SELECT name FROM sqlite_master ORDER BY name"), tablesBefore);
  // SQLite takes OFFSET only after a LIMIT, and -1 means no limit: these are all the rows that the
  // merge added.
  EXPECT_EQ(queryRows("SELECT type, name, file_path FROM rom ORDER BY id LIMIT -1 OFFSET " +
                      std::to_string(gamesBefore.size())),
            (std::vector<Row>{{"", "Final Fantasy VII (USA) (Disc 2)", "PS/Final Fantasy VII (USA) (Disc 2).chd"},
                              {"ORPHAN", "Castlevania - Symphony of the Night (USA)", std::nullopt},
                              {"", "ドラゴンクエストV 天空の花嫁 (Japan)", "SFC/ドラゴンクエストV 天空の花嫁 (Japan).sfc"}}));

  // Again: what came over is here already; what stays behind is listed again.
  const ProcessResult again = playactivity({"merge", kOtherDatabase});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, "added 0 games, 0 sessions, 0 seconds (0s)\n" + skippedLines);
  EXPECT_EQ(sessionsOf(), sessionsAfter);
  EXPECT_EQ(ts::readFileOrDie(kOtherDatabase), otherBytes);

  // Without such sessions, the report is what it always was, to the byte.
  execOn(kOtherDatabase, "DELETE FROM play_activity WHERE rom_id IS NOT 1 OR created_at IS NULL");
  // IS NOT also holds for a NULL rom_id, so what is left is Disc 1's two sessions with a start,
  // both on the card by now. The three counts of sessions without length, start or game are absent
  // rather than 0, and game row 4, now without sessions, is no longer counted as skipped.
  const ProcessResult plain = playactivity({"merge", "--json", kOtherDatabase});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(plain.out, "{\"source\":\"" + kOtherDatabase +
                           "\",\"dry_run\":false,\"games_added\":0,\"sessions_added\":0,"
                           "\"seconds_added\":0,\"open_sessions_skipped\":0,\"games_skipped\":0}\n");
}

// ---- RetroArch's runtime logs ---------------------------------------------------

std::string runtimeLog(const std::string& runtime, const std::string& lastPlayed) {
  // Laid out over several lines, like a file on disk, not as compact JSON. Neither value is
  // checked here, so tests can pass in wrong ones.
  return "{\n  \"version\": \"1.0\",\n  \"runtime\": \"" + runtime + "\",\n  \"last_played\": \"" +
         lastPlayed + "\"\n}\n";
}

// Adds game files for the logs to be matched with by name. Twin exists in two systems and is
// ambiguous on purpose; the image named Block must not count as a second Block.
class ImportRetroarch : public CarryCommand {
 protected:
  void SetUp() override {
    CarryCommand::SetUp();
    makeGame("GB/Block.gb");
    makeGame("GBA/Racer.gba");
    makeGame("GB/Twin.gb");
    makeGame("GBC/Twin.gbc");
    makeGame("GB/.media/Block.png");
  }
};

TEST_F(ImportRetroarch, EachLogOfBothLayoutsBecomesOneClosedSessionEndingAtItsLastPlay) {
  // One log lies in a core's folder and the other directly in the logs folder. 120:00:00 also
  // shows that the hours may have more than two digits and pass a day.
  ts::writeFile(kLogs + "/Gambatte/Block.lrtl", runtimeLog("1:02:03", "2024-05-01 12:00:00"));
  ts::writeFile(kLogs + "/Racer.lrtl", runtimeLog("120:00:00", "2024-06-01 00:00:00"));
  const long long before = totalSeconds();

  const ProcessResult imported = playactivity({"import", "retroarch", kLogs});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(imported.out, "read 2 logs, skipped 0\nadded 2 games, 2 sessions, 435723 seconds (121h 2m)\n");
  // 2024-05-01 12:00:00 UTC is 1714564800; 2024-06-01 is 1717200000.
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1714561077 3723",
                                                     "GBA/Racer.gba 1716768000 432000"}));
  EXPECT_EQ(queryInt("SELECT updated_at FROM play_activity WHERE play_time = 3723"), 1714564800);
  EXPECT_EQ(totalSeconds(), before + 435723);

  const ProcessResult again = playactivity({"import", "retroarch", "--json", kLogs});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  // The same logs with the same totals have nothing new to give.
  EXPECT_EQ(json(again.out)["sessions_added"].integer(), 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 2);
}

TEST_F(ImportRetroarch, ALogThatGrewAddsOnlyItsNewTimeWhereverTheGameMoved) {
  const std::string log = kLogs + "/Gambatte/Block.lrtl";
  const std::string otherCore = kLogs + "/mGBA/Block.lrtl";
  ts::writeFile(log, runtimeLog("1:00:00", "2024-05-01 12:00:00"));
  ASSERT_EQ(playactivity({"import", "retroarch", kLogs}).exitStatus, 0);
  // 2024-05-01 12:00:00 UTC is 1714564800.
  std::multiset<std::string> expected = {"GB/Block.gb 1714561200 3600"};
  ASSERT_EQ(sessionsOf(), expected);

  // Each step: the logs as RetroArch left them, what the import adds.
  const struct {
    const char* step;
    std::string gambatte;
    std::string mgba;  // empty: no log
    const char* added;
    const char* session;  // null: none
  } kSteps[] = {
      {"played on", runtimeLog("1:10:00", "2024-05-02 12:00:00"), "",
       "added 0 games, 1 session, 600 seconds (10m 0s)\n", "GB/Block.gb 1714650600 600"},
      {"not played", runtimeLog("1:10:00", "2024-05-02 12:00:00"), "",
       "added 0 games, 0 sessions, 0 seconds (0s)\n", nullptr},
      {"a log begun again", runtimeLog("0:05:00", "2024-05-03 12:00:00"), "",
       "added 0 games, 0 sessions, 0 seconds (0s)\n", nullptr},
      {"another core's log", runtimeLog("0:05:00", "2024-05-03 12:00:00"),
       runtimeLog("0:02:00", "2024-05-04 12:00:00"), "added 0 games, 1 session, 120 seconds (2m 0s)\n",
       "GB/Block.gb 1714823880 120"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.step);
    ts::writeFile(log, step.gambatte);
    if (!step.mgba.empty()) ts::writeFile(otherCore, step.mgba);
    const ProcessResult dry = playactivity({"import", "retroarch", "--dry-run", kLogs});
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    // Adding 5 to the pointer skips the word "added", so the dry run's line is made from the same
    // expected text as the real one's.
    EXPECT_EQ(dry.out, std::string("read ") + (step.mgba.empty() ? "1 log" : "2 logs") + ", skipped 0\nwould add" +
                           (step.added + 5));
    const ProcessResult imported = playactivity({"import", "retroarch", kLogs});
    ASSERT_EQ(imported.exitStatus, 0) << imported.err;
    // The first line, with the number of logs read, is cut off; the dry run's check above has
    // covered it.
    EXPECT_EQ(imported.out.substr(imported.out.find('\n') + 1), step.added);
    if (step.session) expected.insert(step.session);
    EXPECT_EQ(sessionsOf(), expected);
  }

  // The game's file moved to another folder and its history with it: what
  // the logs gave follows it, so only the log's new time comes.
  makeGame("GBC/Block.gbc");
  // The new file must be there before the move accepts it. The old one is removed afterwards,
  // leaving a single game named Block for the log to match.
  ASSERT_EQ(playactivity({"move", "GB/Block.gb", gamePath("GBC/Block.gbc")}).exitStatus, 0);
  ts::removeAll(kGamesRoot + "/GB/Block.gb");
  ts::writeFile(log, runtimeLog("1:10:30", "2024-05-05 12:00:00"));
  const ProcessResult moved = playactivity({"import", "retroarch", kLogs});
  ASSERT_EQ(moved.exitStatus, 0) << moved.err;
  // The log now says 1:10:30. The 30 seconds are measured from 1:10:00, the highest total taken so
  // far, not from the 0:05:00 it fell to in between. The start is 1714910400 - 30 = 1714910370.
  EXPECT_EQ(moved.out, "read 2 logs, skipped 0\nadded 0 games, 1 session, 30 seconds (30s)\n");
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity p JOIN rom r ON r.id = p.rom_id "
                     "WHERE r.file_path = 'GBC/Block.gbc' AND p.created_at = 1714910370"),
            1);
}

TEST_F(ImportRetroarch, SeveralOrNoGamesOfTheNameAreListedAndSkippedUnlessTheFolderIsNamed) {
  ts::writeFile(kLogs + "/Gambatte/Twin.lrtl", runtimeLog("0:10:00", "2024-05-01 12:00:00"));
  ts::writeFile(kLogs + "/Gambatte/Gone.lrtl", runtimeLog("0:10:00", "2024-05-01 12:00:00"));
  const ProcessResult skipped = playactivity({"import", "retroarch", kLogs});
  ASSERT_EQ(skipped.exitStatus, 0) << skipped.err;
  // Gone is listed before Twin although Twin was written first, so the output does not hang on the
  // order in which files were made. A skipped log is no failure: the status stays 0.
  EXPECT_EQ(skipped.out,
            "skipped " + kLogs + "/Gambatte/Gone.lrtl: no game of that name on the card\n"
            "skipped " + kLogs + "/Gambatte/Twin.lrtl: several games of that name (choose the folder "
            "with --system): GB/Twin.gb, GBC/Twin.gbc\n"
            "read 2 logs, skipped 2\nadded 0 games, 0 sessions, 0 seconds (0s)\n");
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 0);

  // --system settles which Twin is meant but cannot help Gone, which has no game in any folder, so
  // one log is still skipped.
  const ProcessResult chosen = playactivity({"import", "retroarch", "--system", "GBC", "--json", kLogs});
  ASSERT_EQ(chosen.exitStatus, 0) << chosen.err;
  const strict_json::Value report = json(chosen.out);
  EXPECT_EQ(report["sessions_added"].integer(), 1);
  EXPECT_EQ(report["logs_skipped"].integer(), 1);
  EXPECT_EQ(report["skipped"].items.at(0)["log"].string(), kLogs + "/Gambatte/Gone.lrtl");
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GBC/Twin.gbc 1714564200 600"}));
}

// The preview is where the list of what would be skipped matters most.
TEST_F(ImportRetroarch, ADryRunListsTheLogsItWouldSkipAsTheRunDoes) {
  ts::writeFile(kLogs + "/Gambatte/Twin.lrtl", runtimeLog("0:10:00", "2024-05-01 12:00:00"));
  ts::writeFile(kLogs + "/Gambatte/Gone.lrtl", runtimeLog("0:10:00", "2024-05-01 12:00:00"));
  ts::writeFile(kLogs + "/Gambatte/Racer.lrtl", "runtime=0:10:00");
  // Of the four logs only Block can be imported; the others fail for three different reasons: no
  // game, no JSON, and several games.
  ts::writeFile(kLogs + "/Gambatte/Block.lrtl", runtimeLog("0:10:00", "2024-05-01 12:00:00"));

  const ProcessResult dryJson = playactivity({"import", "retroarch", "--dry-run", "--json", kLogs});
  ASSERT_EQ(dryJson.exitStatus, 0) << dryJson.err;
  const strict_json::Value report = json(dryJson.out);
  EXPECT_EQ(report["logs_skipped"].integer(), 3);
  ASSERT_EQ(report["skipped"].items.size(), 3u);
  // The list is in order of path: Gone, Racer, Twin. That is why the last entry is the one that
  // names several games.
  EXPECT_EQ(report["skipped"].items[0]["log"].string(), kLogs + "/Gambatte/Gone.lrtl");
  EXPECT_EQ(report["skipped"].items[2]["games"].string(), "GB/Twin.gb, GBC/Twin.gbc");

  const ProcessResult dry = playactivity({"import", "retroarch", "--dry-run", kLogs});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  const ProcessResult imported = playactivity({"import", "retroarch", kLogs});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  EXPECT_EQ(imported.out,
            "skipped " + kLogs + "/Gambatte/Gone.lrtl: no game of that name on the card\n"
            "skipped " + kLogs + "/Gambatte/Racer.lrtl: not JSON\n"
            "skipped " + kLogs + "/Gambatte/Twin.lrtl: several games of that name (choose the folder "
            "with --system): GB/Twin.gb, GBC/Twin.gbc\n"
            "read 4 logs, skipped 3\nadded 1 game, 1 session, 600 seconds (10m 0s)\n");
  // The last "added" is the one in the totals line. Swapping it for "would add" must turn the
  // run's whole output into the dry run's, list of skipped logs included.
  const size_t totals = imported.out.rfind("added");
  EXPECT_EQ(dry.out, imported.out.substr(0, totals) + "would add" + imported.out.substr(totals + 5));
}

// RetroArch keeps its logs in playlists/logs below its own folder; a person
// who names the folder itself is shown where they are.
TEST_F(ImportRetroarch, TheRetroarchFolderItselfGetsAHintToItsLogsAndNothingIsWritten) {
  ts::writeFile(kLogs + "/Block.lrtl", runtimeLog("0:01:00", "2024-05-01 12:00:00"));
  const std::string retroarch = CARD_ROOT "/RetroArch";
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  // With and without a trailing slash: the message repeats the path as it was given, but the
  // folder it suggests is the same.
  for (const std::string& given : {retroarch, retroarch + "/"}) {
    for (const char* dryRun : {"--dry-run", "--json"}) {
      SCOPED_TRACE(given + " " + dryRun);
      const ProcessResult refused = playactivity({"import", "retroarch", dryRun, given});
      EXPECT_EQ(refused.exitStatus, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(refused.err, "playactivity: no runtime logs under " + given + "; try " + kLogs + "\n");
    }
  }
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);

  // A folder with neither logs nor RetroArch's folder of them has nothing to
  // import, and says so.
  ts::makeDirs(CARD_ROOT "/Empty");
  // Without a logs folder to point at, an empty folder is an import of nothing, with status 0.
  const ProcessResult empty = playactivity({"import", "retroarch", CARD_ROOT "/Empty"});
  EXPECT_EQ(empty.exitStatus, 0) << empty.err;
  EXPECT_EQ(empty.out, "read 0 logs, skipped 0\nadded 0 games, 0 sessions, 0 seconds (0s)\n");
}

TEST_F(ImportRetroarch, DamagedEmptyOrOddLogsAreReportedAndSkippedAndTheRestImported) {
  // Each case is wrong in one way, with the reason expected for it. Cut ends inside the "runtime"
  // key, 30 bytes in. 1:60:00 has too many minutes and 1:0:00 too few digits. Huge is a good log
  // behind 70000 spaces, which JSON allows, so only its size can be the reason.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"Empty", "", "the file is empty"},
      {"Text", "runtime=1:00:00", "not JSON"},
      {"Array", "[\"1:00:00\"]", "not a JSON object"},
      {"Cut", runtimeLog("1:00:00", "2024-05-01 12:00:00").substr(0, 30), "not JSON"},
      {"NoRuntime", "{\"last_played\":\"2024-05-01 12:00:00\"}", "no \"runtime\" text"},
      {"NumberRuntime", "{\"runtime\":3600,\"last_played\":\"2024-05-01 12:00:00\"}", "no \"runtime\" text"},
      {"BadRuntime", runtimeLog("1:60:00", "2024-05-01 12:00:00"), "\"runtime\" is not H:MM:SS"},
      {"ShortRuntime", runtimeLog("1:0:00", "2024-05-01 12:00:00"), "\"runtime\" is not H:MM:SS"},
      {"NoLastPlayed", "{\"runtime\":\"1:00:00\"}", "no \"last_played\" text"},
      {"NoSuchDay", runtimeLog("1:00:00", "2024-02-30 12:00:00"), "\"last_played\" is not a time"},
      {"IsoDate", runtimeLog("1:00:00", "2024-05-01T12:00:00"), "\"last_played\" is not a time"},
      {"Zero", runtimeLog("0:00:00", "2024-05-01 12:00:00"), "no play time"},
      {"Huge", std::string(70000, ' ') + runtimeLog("1:00:00", "2024-05-01 12:00:00"), "too large"},
  };
  std::string expected;
  for (const auto& c : kCases) {
    // Every log gets a game of its name, so that a skip can only come from what is in the log.
    makeGame(std::string("GB/") + c.name + ".gb");
    ts::writeFile(kLogs + "/core/" + c.name + ".lrtl", c.bytes);
  }
  // A folder whose name ends like a log's is not a log: it appears neither among the logs read nor
  // among those skipped.
  ts::makeDirs(kLogs + "/core/Folder.lrtl");
  ts::writeFile(kLogs + "/core/Block.lrtl", runtimeLog("0:00:01", "2024-05-01 12:00:00"));
  const ProcessResult imported = playactivity({"import", "retroarch", "--json", kLogs});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  const strict_json::Value report = json(imported.out);
  EXPECT_EQ(report["sessions_added"].integer(), 1);
  // All the cases and the one good log, Block.
  EXPECT_EQ(report["logs_read"].integer(), static_cast<long long>(std::size(kCases)) + 1);
  ASSERT_EQ(report["skipped"].items.size(), std::size(kCases));
  for (const strict_json::Value& skipped : report["skipped"].items) {
    const std::string log = skipped["log"].string();
    // 6 is the slash and the 5 characters of ".lrtl": in "/core/Cut.lrtl" the last slash is at 5
    // and the size is 14, so 14 - 5 - 6 = 3 characters give "Cut".
    const std::string name = log.substr(log.rfind('/') + 1, log.size() - log.rfind('/') - 6);
    SCOPED_TRACE(name);
    bool found = false;
    for (const auto& c : kCases) {
      if (name != c.name) continue;
      found = true;
      EXPECT_NE(skipped["reason"].string().find(c.reason), std::string::npos) << skipped["reason"].string();
    }
    // Without this a skipped log that matches no case would pass unnoticed, since the loop above
    // would check nothing.
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1714564799 1"}));
}

TEST_F(ImportRetroarch, LastPlayedIsReadInTheHandheldsLocalTime) {
  ts::writeFile(kLogs + "/Block.lrtl", runtimeLog("0:01:00", "2024-07-01 12:00:00"));
  const ProcessResult imported =
      ts::runProgram(PLAYACTIVITY_BINARY, {"import", "retroarch", kLogs},
                     {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  // Central European time, as a POSIX rule (no time-zone files needed): 12:00
  // in its summer time is 10:00 UTC, 1719828000.
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1719827940 60"}));
}

TEST_F(ImportRetroarch, OnACardWithOnlyItsGamesImportMakesTheDatabaseAndMoveMakesNothing) {
  ts::removeAll(CARD_ROOT "/.userdata");
  // The new path has no file either, but the error is about the old one: with no history there is
  // nothing to move, and looking for it must not create the folders.
  const ProcessResult moved = playactivity({"move", "GB/Block.gb", "GB/Other.gb"});
  EXPECT_EQ(moved.exitStatus, 1);
  EXPECT_EQ(moved.err, "playactivity: GB/Block.gb: no such game in the play history\n");
  EXPECT_FALSE(ts::pathExists(CARD_ROOT "/.userdata"));

  ts::writeFile(kLogs + "/Block.lrtl", runtimeLog("0:01:00", "2024-05-01 12:00:00"));
  const ProcessResult imported = playactivity({"import", "retroarch", kLogs});
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  // The import, unlike the move, has something to store, so it makes the folders and the database
  // itself.
  EXPECT_EQ(sessionsOf(), (std::multiset<std::string>{"GB/Block.gb 1714564740 60"}));
}

// A card whose database cannot be opened (a folder in its place): each
// carry, run or dry run, fails with one line that names the file and the
// system's reason, and nothing else on either stream.
TEST_F(ImportRetroarch, ACardDatabaseThatCannotBeOpenedIsNamedWithTheSystemsReason) {
  ts::makeDirs(kOtherCard);
  // The source is copied while the card's database is still a file, so the merge has a good source
  // and can fail only on the card's side.
  ts::writeFile(kOtherDatabase, ts::readFileOrDie(kDatabaseFile));
  ts::writeFile(kLogs + "/Block.lrtl", runtimeLog("0:01:00", "2024-05-01 12:00:00"));
  ts::removeAll(kDatabaseFile);
  ts::makeDirs(kDatabaseFile);
  const std::vector<std::string> kCarries[] = {
      {"merge", kOtherDatabase},
      {"move", "--force", "GB/Block.gb", "GB/Other.gb"},
      {"import", "retroarch", kLogs},
  };
  for (const auto& carry : kCarries) {
    for (const bool dryRun : {false, true}) {
      std::vector<std::string> args = carry;
      // The option goes after the command's own words: at 1 for merge and move, and at 2 for
      // import, whose second word is "retroarch".
      if (dryRun) args.insert(args.begin() + (args[0] == "import" ? 2 : 1), "--dry-run");
      SCOPED_TRACE(args[0] + (dryRun ? " --dry-run" : ""));
      const ProcessResult failed = playactivity(args);
      EXPECT_EQ(failed.exitStatus, 1);
      EXPECT_EQ(failed.out, "");
      EXPECT_EQ(failed.err, "playactivity: cannot open " + kDatabaseFile + ": Is a directory\n");
    }
  }
  // No run may have put anything into the folder that stands in for the database.
  EXPECT_EQ(ts::folderEntries(kDatabaseFile), std::set<std::string>{});
  // The scratch card's next user finds a card, not a folder in its database's place.
  ts::removeAll(kDatabaseFile);
}

TEST_F(ImportRetroarch, AFolderThatIsNotThereFailsWithNothingWritten) {
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  // The fixture makes games but no logs folder, so the path is simply not there. Unlike an
  // existing empty folder, this is an error.
  const ProcessResult failed = playactivity({"import", "retroarch", kLogs});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.err, "playactivity: " + kLogs + ": not a folder of runtime logs\n");
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);
}

TEST_F(CarryCommand, WrongCommandLinesEndWithStatus2AndTouchNothing) {
  // Too few or too many words, a repeated option, an option that belongs to another command, an
  // unknown source, a missing value and an unknown option.
  const std::vector<std::string> kLines[] = {
      {"merge"},
      {"merge", "a", "b"},
      {"merge", "--dry-run", "--dry-run", "a"},
      {"merge", "--system", "GB", "a"},
      {"move", "a"},
      {"move", ""},
      {"import"},
      {"import", "lutris", "dir"},
      {"import", "retroarch"},
      {"import", "retroarch", "--system"},
      {"import", "retroarch", "--bogus", "dir"},
  };
  const std::string before = ts::readFileOrDie(kDatabaseFile);
  for (const auto& line : kLines) {
    const ProcessResult result = playactivity(line);
    // Status 2 is for a command line that cannot be understood; one that is understood but cannot
    // be carried out ends with 1.
    EXPECT_EQ(result.exitStatus, 2) << line.size();
    EXPECT_NE(result.err.find("usage: playactivity"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ts::readFileOrDie(kDatabaseFile), before);
  // A path that begins with '-' after "--".
  EXPECT_EQ(playactivity({"move", "--", "-old.gb", "new.gb"}).exitStatus, 1);
}

// ---- Sessions put right: forget and trim -----------------------------------------

TEST_F(CarryCommand, TrimShortensASessionAndHistoryShowsItEdited) {
  addGame(1, "GB/Block Drop.gb");
  // 1714557600 is 2024-05-01 10:00 UTC, the time that the messages below must show.
  addSession(1, 1714557600, 18000);  // left running for 5 hours
  addSession(1, 1714657600, 600);
  const strict_json::Value before = json(playactivity({"history", "--json"}).out);
  ASSERT_EQ(before["sessions"].items.size(), 2u);
  // A session's number is its row id, which is what trim and forget take.
  EXPECT_EQ(before["sessions"].items[0]["session"].integer(), 1);
  EXPECT_EQ(before["sessions"].items[1]["session"].integer(), 2);

  const ProcessResult dry = playactivity({"trim", "1", "1h", "--dry-run"});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_EQ(dry.out, "would trim session 1 (GB/Block Drop.gb, 2024-05-01 10:00 +00:00) from 5h 0m to 1h 0m\n");
  EXPECT_EQ(totalSeconds(), 18600) << "a dry run writes nothing";

  const ProcessResult trimmed = playactivity({"trim", "1", "1h", "--json"});
  ASSERT_EQ(trimmed.exitStatus, 0) << trimmed.err;
  // 18000 - 3600 = 14400 seconds go, so the total falls from 18600 to 4200.
  EXPECT_EQ(json(trimmed.out)["seconds_removed"].integer(), 14400);
  EXPECT_EQ(totalSeconds(), 4200);
  // The end has to move along with the length: the start stays, and updated_at becomes the start
  // plus one hour.
  EXPECT_EQ(queryInt("SELECT updated_at - created_at FROM play_activity WHERE rowid = 1"), 3600);
  EXPECT_EQ(queryInt("SELECT play_time FROM play_activity_edit WHERE session = 1 AND kind = 'trim'"), 18000)
      << "the edit keeps the session as it was";
  const strict_json::Value after = json(playactivity({"history", "--json"}).out);
  EXPECT_TRUE(after["sessions"].items[0]["edited"].boolean);
  EXPECT_FALSE(after["sessions"].items[1]["edited"].boolean);
  EXPECT_NE(playactivity({"history"}).out.find("1h 0m     GB/Block Drop.gb (edited)\n"), std::string::npos);
}

TEST_F(CarryCommand, ForgetAndTrimChangeAllTheSessionsAskedOrNone) {
  addGame(1, "GB/Block Drop.gb");
  addSession(1, 1714557600, 600);
  addSession(1, 1714657600, 1200);
  addSession(1, 1714757600, std::nullopt);  // left open by a boot long ago
  // Two open sessions that differ in age: the one from 2024 is refused with a hint to stop-all,
  // and the one that starts now as a game in progress.
  addSession(1, std::time(nullptr), std::nullopt);  // being played
  const auto everything = [] { return sessionsOf(); };
  const std::multiset<std::string> asItWas = everything();
  // In several cases a valid session is named together with a wrong one, so the sessions are
  // compared after each refusal to show that the valid one was not changed on its own. Session 2
  // lasts exactly 1200 seconds, and trimming to the same length is refused too.
  const struct {
    std::vector<std::string> args;
    const char* why;
  } refused[] = {
      {{"forget", "1", "99"}, "session 99: no such session"},
      {{"forget", "3"}, "session 3: still open, left by an earlier boot (playactivity stop-all closes it)"},
      {{"forget", "4"}, "session 4: still open: its game is being played"},
      {{"forget", "2", "1", "2"}, "session 2: named twice"},
      {{"trim", "2", "1200"}, "session 2: not longer than the new length"},
      {{"trim", "3", "5"}, "session 3: still open"},
  };
  for (const auto& c : refused) {
    const ProcessResult r = playactivity(c.args);
    EXPECT_EQ(r.exitStatus, 1) << c.args[1];
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(everything(), asItWas) << c.args[1];
  }
  const ProcessResult bad = playactivity({"trim", "1", "1h30"});
  // "1h30" has no unit after the 30, so the line itself is wrong and ends with 2, not with the 1
  // of the refusals above.
  EXPECT_EQ(bad.exitStatus, 2) << bad.err;

  const ProcessResult forgot = playactivity({"forget", "1", "2"});
  ASSERT_EQ(forgot.exitStatus, 0) << forgot.err;
  EXPECT_EQ(forgot.out,
            "forgot session 1: GB/Block Drop.gb, 2024-05-01 10:00 +00:00, 10m 0s\n"
            "forgot session 2: GB/Block Drop.gb, 2024-05-02 13:46 +00:00, 20m 0s\n");
  // The two open sessions remain, and each forgotten one has left a record of the edit.
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), 2);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_edit WHERE kind = 'forget'"), 2);
}

// A forgotten session's row id may be taken again by the next session (SQLite
// gives the highest id plus one): that session is not the one edited, and
// inherits no import mark.
TEST_F(CarryCommand, ASessionThatTakesAForgottenNumberIsItsOwn) {
  addGame(1, "GB/Block Drop.gb");
  addSession(1, 1714557600, 600);
  addSession(1, 1714657600, 1200);
  execSql(std::string(playactivity::kImportedSessionsSchema) +
          "INSERT INTO play_activity_imported_session VALUES(2, 1714657600);");
  // Trimmed and then forgotten, so number 2 has edit records of both kinds behind it when the next
  // session takes it over.
  ASSERT_EQ(playactivity({"trim", "2", "60"}).exitStatus, 0);
  ASSERT_EQ(playactivity({"forget", "2"}).exitStatus, 0);
  // The import mark goes with the session it was for; left in place, it would be taken for the
  // next session numbered 2.
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_imported_session"), 0);
  addSession(1, 1714757600, 300);
  // The rest of the test only means something if the number really was reused: the highest id left
  // was 1, so the new session got 2.
  ASSERT_EQ(queryInt("SELECT max(rowid) FROM play_activity"), 2);
  const strict_json::Value history = json(playactivity({"history", "--json"}).out);
  ASSERT_EQ(history["sessions"].items.size(), 2u);
  EXPECT_EQ(history["sessions"].items[1]["session"].integer(), 2);
  // The edit records of the old number 2 must not mark the new session as edited, so the number
  // alone is not enough to match them.
  EXPECT_FALSE(history["sessions"].items[1]["edited"].boolean);
  EXPECT_FALSE(history["sessions"].items[1]["imported"].boolean);
}

}  // namespace
}  // namespace playactivity_test
