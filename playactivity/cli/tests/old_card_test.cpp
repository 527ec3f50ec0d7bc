// The card a player already has: a game_logs.sqlite that the earlier
// firmware wrote for years with the plain statements alone (old_card.h),
// with sessions that boots left open when they ended. The programs meet it
// as they would on the handheld: the clock shim says this boot began ten
// minutes ago, whatever the machine's own uptime.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "clocks.h"
#include "fixture.h"
#include "internal/schema.h"
#include "old_card.h"
#include "strict_json.h"

namespace playactivity_test {
namespace {

constexpr long long kBootedAgo = 600;

// Every closed session's row as the earlier firmware stored it.
constexpr char kClosedRows[] =
    "SELECT rowid, rom_id, play_time, created_at, updated_at FROM play_activity "
    "WHERE play_time IS NOT NULL ORDER BY rowid";
constexpr char kOpenRowIds[] = "SELECT rowid FROM play_activity WHERE play_time IS NULL ORDER BY rowid";
// What the figures count: the closed sessions that have a start.
constexpr char kDatedClosedSeconds[] =
    "SELECT total(play_time) FROM play_activity WHERE play_time IS NOT NULL AND created_at IS NOT NULL";

// Every row of `before` (kClosedRows) is still there as it was, in order,
// among the closed sessions now (which may hold newly closed ones).
void expectEveryClosedRowKept(const std::vector<Row>& before) {
  const std::vector<Row> after = queryRows(kClosedRows);
  size_t kept = 0;
  for (const Row& row : after) {
    if (kept < before.size() && row == before[kept]) ++kept;
  }
  EXPECT_EQ(kept, before.size()) << "an old closed session changed or went";
}

class OldCard : public PlayActivityTest {
 protected:
  void SetUp() override {
    PlayActivityTest::SetUp();
    ts::makeDirs(CARD_ROOT "/.userdata/shared");
    testing_support::OldCardShape shape;
    shape.favouriteSessions = 600;
    shape.openSessions = 30;  // dozens: more than one close's journal holds
    facts = testing_support::makeOldCard(kDatabaseFile, shape);
    clocks.bootedAgo(kBootedAgo);
  }
  void TearDown() override { ts::removeAll(kClocksFile); }

  ts::ProcessResult playactivity(const std::vector<std::string>& args) const {
    return ts::runProgram(PLAYACTIVITY_BINARY, args, Clocks::env());
  }
  strict_json::Value jsonOf(const std::vector<std::string>& args) const {
    const ts::ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 0) << args[0] << ": " << r.err;
    std::string error;
    const auto doc = strict_json::parse(r.out, &error);
    EXPECT_TRUE(doc) << args[0] << ": " << error;
    return doc ? *doc : strict_json::Value{};
  }
  // The game with the most sessions left open, as a path the programs take
  // (its file made on the card).
  std::string gameWithOpenSessions(long long& romId) const {
    romId = queryInt(
        "SELECT rom_id FROM play_activity WHERE play_time IS NULL AND rom_id IS NOT NULL "
        "GROUP BY rom_id ORDER BY count(*) DESC, rom_id LIMIT 1");
    return makeGame(queryRows("SELECT file_path FROM rom WHERE id = " + std::to_string(romId))[0][0].value());
  }

  testing_support::OldCardFacts facts;
  Clocks clocks;
};

TEST_F(OldCard, TheFiguresCountOnlyTheClosedSessions) {
  const long long closed = queryInt(kDatedClosedSeconds);
  ASSERT_GT(facts.openSessions, 0);
  EXPECT_EQ(jsonOf({"stats", "--json"})["play_time_total"].integer(), closed);
  EXPECT_EQ(jsonOf({"stats", "--json", "--by", "year"})["play_time_total"].integer(), closed);
  EXPECT_EQ(jsonOf({"stats", "--json"})["interrupted_sessions"].integer(), facts.openSessions);

  long long romId = 0;
  const std::string game = gameWithOpenSessions(romId);
  const strict_json::Value story = jsonOf({"game", game, "--json"});
  // The title's files (its discs, regions and revisions), each by plain SQL.
  long long ofFiles = 0;
  for (const strict_json::Value& file : story["files"].items) {
    EXPECT_EQ(file["play_time"].integer(),
              queryInt("SELECT total(play_time) FROM play_activity WHERE created_at IS NOT NULL AND rom_id = " +
                       std::to_string(file["game_id"].integer())));
    ofFiles += file["play_time"].integer();
  }
  EXPECT_EQ(story["play_time_total"].integer(), ofFiles);
  EXPECT_GT(story["interrupted_sessions"].integer(), 0);
  // Never "played until now": the last session played ended before this boot.
  EXPECT_LT(story["last_played_unix"].integer(), queryInt("SELECT strftime('%s', 'now')") - kBootedAgo);

  // history shows them as the next close stores them: interrupted, no time.
  long long open = 0;
  const strict_json::Value history = jsonOf({"history", "--json"});
  for (const strict_json::Value& s : history["sessions"].items) {
    EXPECT_FALSE(s["open"].boolean);
    if (s["interrupted"].boolean) {
      ++open;
      EXPECT_EQ(s["play_time"].integer(), 0);
    }
  }
  EXPECT_EQ(open, facts.openSessions);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL"), facts.openSessions)
      << "reading writes nothing";
}

// The library's own figures, through the command, on the old card: each
// equal to plain SQL over the closed sessions, and no row changed (the
// library's open gives the file its room on the way).
TEST_F(OldCard, TheLibrarysFiguresEqualPlainSql) {
  long long romId = 0;
  const std::string game = gameWithOpenSessions(romId);
  const std::vector<Row> before = queryRows("SELECT rowid, * FROM play_activity ORDER BY rowid");
  const auto out = [&](const std::vector<std::string>& args) {
    const ts::ProcessResult r = playactivity(args);
    EXPECT_EQ(r.exitStatus, 0) << args[0] << ": " << r.err;
    return r.out;
  };
  const std::string gameSum =
      "SELECT coalesce(sum(play_time), 0) FROM play_activity WHERE rom_id = " + std::to_string(romId);
  const std::string total =
      "SELECT coalesce(sum(s), 0) FROM (SELECT sum(play_time) AS s FROM play_activity GROUP BY rom_id) WHERE s > 60";
  EXPECT_EQ(out({"time", game}), std::to_string(queryInt(gameSum)) + "\n");
  EXPECT_EQ(out({"total"}), std::to_string(queryInt(total)) + "\n");

  std::string error;
  const auto list = strict_json::parse(out({"list", "--json"}), &error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ((*list)["count"].integer(),
            queryInt("SELECT count(*) FROM (SELECT rom.id FROM rom JOIN play_activity ON rom.id = rom_id "
                     "GROUP BY rom.id HAVING sum(play_time) > 0)"));
  for (const strict_json::Value& entry : (*list)["games"].items) {
    EXPECT_EQ(entry["play_time_total"].integer(),
              queryInt("SELECT sum(play_time) FROM play_activity WHERE rom_id = " +
                       std::to_string(entry["id"].integer())));
  }
  const std::string report = out({"list"});
  EXPECT_NE(report.find("\nTotal: "), std::string::npos) << report;
  EXPECT_TRUE(queryRows("SELECT rowid, * FROM play_activity ORDER BY rowid") == before) << "a session changed";
}

// Every way a session is closed, on a game with sessions left open for
// years: they are closed with no time, marked interrupted, and only this
// boot's play is added; every other row stays as it was.
TEST_F(OldCard, ClosingSessionsLeftOpenByEarlierBootsAddsOnlyThisBootsTime) {
  const std::vector<std::vector<std::string>> closes = {
      {"stop", "GAME"}, {"stop-all"}, {"run", "GAME", "--", "true"}};
  // The boot line's check first: the old card is sound as it is.
  ASSERT_EQ(playactivity({"check"}).exitStatus, 0);
  for (const std::vector<std::string>& close : closes) {
    SCOPED_TRACE(close[0]);
    SetUp();
    long long romId = 0;
    const std::string game = gameWithOpenSessions(romId);
    const std::string ofGame = " WHERE rom_id = " + std::to_string(romId);
    const long long before = queryInt("SELECT total(play_time) FROM play_activity" + ofGame);
    const std::vector<Row> closedRows = queryRows(kClosedRows);
    const std::vector<Row> openRows = queryRows(kOpenRowIds);
    const long long openOfGame =
        queryInt("SELECT count(*) FROM play_activity" + ofGame + " AND play_time IS NULL");
    ASSERT_GT(openOfGame, 0);

    std::vector<std::string> args = close;
    for (std::string& arg : args) {
      if (arg == "GAME") arg = game;
    }
    const ts::ProcessResult r = playactivity(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    expectEveryClosedRowKept(closedRows);
    // At most the few seconds the command itself took.
    EXPECT_LE(queryInt("SELECT total(play_time) FROM play_activity" + ofGame), before + 5);
    EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity_clock AS c JOIN play_activity AS p ON "
                       PLAY_ACTIVITY_CLOCK_MATCHES_OF("c", "p") " WHERE c.interrupted = 1 AND p.play_time = 0 AND p.rom_id = " + std::to_string(romId)),
              openOfGame);
    if (close[0] == "stop-all") {
      EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL"), 0);
      EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), facts.sessions) << "no session deleted";
    } else {
      // The other games' open sessions wait for their own close.
      EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL AND rom_id <> " +
                         std::to_string(romId)),
                static_cast<long long>(openRows.size()) - openOfGame);
    }
    EXPECT_EQ(jsonOf({"stats", "--json"})["play_time_total"].integer(), queryInt(kDatedClosedSeconds));
  }
}

// A session that another program opened in this boot, with the plain
// statement, keeps the rule it has always had: its close takes the time
// since its start.
TEST_F(OldCard, ASessionOpenedInThisBootWithoutARecordTakesTheTimeSinceItsStart) {
  long long romId = 0;
  const std::string game = gameWithOpenSessions(romId);
  execSql("INSERT INTO play_activity(rom_id, created_at) VALUES(" + std::to_string(romId) +
          ", strftime('%s', 'now') - 120);");
  const long long rowid = queryInt("SELECT max(rowid) FROM play_activity");
  const strict_json::Value sessions = jsonOf({"history", "--json"})["sessions"];
  ASSERT_FALSE(sessions.items.empty());
  EXPECT_TRUE(sessions.items.back()["open"].boolean) << "the newest session is still being played";

  ASSERT_EQ(playactivity({"stop", game}).exitStatus, 0);
  const long long length = queryInt("SELECT play_time FROM play_activity WHERE rowid = " + std::to_string(rowid));
  EXPECT_GE(length, 120);
  EXPECT_LE(length, 125);
  EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE play_time IS NULL AND rom_id = " +
                     std::to_string(romId)),
            0);
}

// The first start of this firmware on the old card, as it was left (the
// earlier firmware's journal mode, no journal kept, no free pages), and with
// a journal that a killed writer of the earlier firmware left hot: every old
// row stays as it was committed, and the file gets its room (free pages, a
// whole journal) in one replacement.
TEST_F(OldCard, TheFirstStartKeepsEveryCommittedRowAndGivesTheFileItsRoom) {
  for (const bool hot : {false, true}) {
    SCOPED_TRACE(hot ? "hot journal" : "no journal");
    PlayActivityTest::SetUp();
    ts::makeDirs(CARD_ROOT "/.userdata/shared");
    testing_support::OldCardShape shape;
    shape.hotJournal = false;
    facts = testing_support::makeOldCard(kDatabaseFile, shape);
    const std::vector<Row> committed = queryRows(kClosedRows);
    if (hot) {
      // The same card again, this time with the killed writer.
      ts::removeAll(kDatabaseFile);
      shape.hotJournal = true;
      testing_support::makeOldCard(kDatabaseFile, shape);
      ASSERT_TRUE(ts::pathExists(kDatabaseFile + "-journal"));
      // Read without its journal, the file holds some of the killed change.
      const std::string alone = CARD_ROOT "/../without_journal.sqlite";
      ts::writeFile(alone, ts::readFileOrDie(kDatabaseFile));
      EXPECT_NE(testing_support::TestDatabase(alone).integer("SELECT total(play_time) FROM play_activity"),
                facts.closedSeconds);
      ts::removeAll(alone);
    }
    clocks.bootedAgo(kBootedAgo);
    struct stat hotJournal {};
    if (hot) {
      ASSERT_EQ(stat((kDatabaseFile + "-journal").c_str(), &hotJournal), 0);
    }

    const std::string game = makeGame("Game Boy (GB)/Tetris (World) (Rev 1).gb");
    const ts::ProcessResult r = playactivity({"start", game});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    expectEveryClosedRowKept(committed);
    EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity"), facts.sessions + 1);
    EXPECT_GE(queryInt("PRAGMA freelist_count"), 64);
    std::string journal;
    ASSERT_TRUE(ts::readFile(kDatabaseFile + "-journal", &journal));
    EXPECT_GE(journal.size(), 64u * 1024);
    EXPECT_EQ(journal[0], '\0') << "the journal is spent";
    if (hot) {
      // Played back, the hot journal is the same file, never deleted: a cut
      // in a deletion on FAT leaves its entry naming freed clusters.
      struct stat after {};
      ASSERT_EQ(stat((kDatabaseFile + "-journal").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, hotJournal.st_ino);
    }
    EXPECT_EQ(queryRows("PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
  }
}

// A move of a game with more sessions than one transaction's journal holds,
// on the old card (its favourite, played for years) and on a card this
// library made (20 games played in turn, 100 rounds): the dry run and the
// move say the same, and every session moves.
TEST_F(OldCard, MovingAGameWithMoreSessionsThanTheJournalHoldsMovesThemAll) {
  struct Card {
    const char* what;
    bool madeHere;
  };
  for (const Card& card : {Card{"old card", false}, Card{"card made here", true}}) {
    SCOPED_TRACE(card.what);
    SetUp();
    std::string from = gamePath(facts.favouritePath);
    long long romId = facts.favouriteId;
    if (card.madeHere) {
      ts::removeAll(kDatabaseFile);
      createDatabase();
      for (int game = 0; game < 20; ++game) {
        const std::string path = makeGame("Game Boy Advance (GBA)/Game " + std::to_string(game) + " (USA).gba");
        ASSERT_EQ(playactivity({"start", path}).exitStatus, 0);
        ASSERT_EQ(playactivity({"stop", path}).exitStatus, 0);
      }
      // The other 99 rounds as the library writes them, in turn.
      execSql("WITH RECURSIVE round(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM round WHERE n < 99) "
              "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) "
              "SELECT rom.id, 1800, 1700000000 + n * 86400 + rom.id, 1700001800 + n * 86400 + rom.id "
              "FROM round, rom ORDER BY n, rom.id;");
      romId = 7;
      from = gamePath(queryRows("SELECT file_path FROM rom WHERE id = 7")[0][0].value());
    }
    const long long sessions = queryInt("SELECT count(*) FROM play_activity WHERE rom_id = " + std::to_string(romId));
    ASSERT_GE(sessions, 100);
    const std::string to = makeGame("Moved/Favourite (Rev 1).gba");

    const strict_json::Value dry = jsonOf({"move", from, to, "--dry-run", "--json"});
    EXPECT_EQ(dry["sessions_moved"].integer(), sessions);
    const strict_json::Value moved = jsonOf({"move", from, to, "--json"});
    EXPECT_EQ(moved["sessions_moved"].integer(), sessions);
    EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity WHERE rom_id = " + std::to_string(romId)), 0);
    EXPECT_EQ(queryInt("SELECT count(*) FROM play_activity JOIN rom ON rom.id = play_activity.rom_id "
                       "WHERE rom.file_path = 'Moved/Favourite (Rev 1).gba'"),
              sessions);
    EXPECT_EQ(queryRows("PRAGMA integrity_check"), (std::vector<Row>{{"ok"}}));
  }
}

}  // namespace
}  // namespace playactivity_test
