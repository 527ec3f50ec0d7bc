#include "card_database.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "folder_room.h"
#include "play_tables.h"
#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

constexpr char kDatabasePath[] = GAME_DATABASE_FILE;

// The carry's own tables, for its small lists, live in memory: they are the
// carry's, never the card's. The card's 64 MiB page cache (a negative size
// is KiB) holds the pages that a merge of many sessions touches.
constexpr char kWorkSettings[] = "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536;";

enum StandInKind { kGameStandIn = 1, kOrphanStandIn = 2 };

// A game without a path (a row other programs left) comes over as such a
// row.
constexpr char kAddOrphan[] = "INSERT INTO rom(type, name, image_path) VALUES('ORPHAN', ?1, '');";

// The folders between the card root and the database, made as the library
// makes the last of them (mode 0777, less the umask): a card that has only
// its games gets them. The card root itself is never made: without it the
// card is not there.
void makeSharedFolders() {
  char folder[sizeof SHARED_USERDATA_DIR];
  std::memcpy(folder, SHARED_USERDATA_DIR, sizeof folder);
  for (size_t i = sizeof CARD_ROOT; i < sizeof folder; ++i) {
    if (folder[i] != '/' && folder[i] != '\0') continue;
    const char end = folder[i];
    folder[i] = '\0';
    // The last level holds the databases: made with room for their names.
    if (end == '\0') {
      fw::makeFolderWithRoom(folder, 0777);
    } else {
      mkdir(folder, 0777);
    }
    folder[i] = end;
  }
}

void resolveCardGame(CardGame& game, int written) {
  if (written >= 0 && static_cast<size_t>(written) < sizeof game.path) {
    resolveGame(game.game, game.path);
  } else {
    game.game = {game.path, "", false};
  }
}

}  // namespace

bool CardDatabase::openForWriting(Writes writes) {
  makeSharedFolders();
  db_.reset(openDatabase(kQuiet, writes == Writes::WholeStep ? fw::Growth::LeftToTheCaller : fw::Growth::AtOpen));
  if (db_) return true;
  // The system's reason (a folder or a file in the way, no permission) says
  // more than SQLite's "unable to open database file".
  problem_ = whyTheLibraryCannotOpen();
  return false;
}

bool CardDatabase::openReadOnly() {
  switch (openForReading(db_, problem_)) {
    case Opening::Opened:
      return true;
    case Opening::Missing:
      // Nothing to read: everything would be new. The stand-in lives in
      // memory.
      db_.reset(openInMemory());
      if (db_ && fw::execute(db_.get(), kRomSchema) == SQLITE_OK &&
          fw::execute(db_.get(), kPlayActivitySchema) == SQLITE_OK) {
        return true;
      }
      describeProblem(problem_, "%s: out of memory", kDatabasePath);
      return false;
    case Opening::Failed:
      break;
  }
  return false;
}

bool CardDatabase::open(Writes writes) {
  if (!(dryRun_ ? openReadOnly() : openForWriting(writes))) return false;
  return fw::execute(db_.get(), kWorkSettings) == SQLITE_OK || fail("cannot set up the connection");
}

namespace {

struct WholeStep {
  CardDatabase* card;
  bool (*work)(void*);
  void* context;
};

}  // namespace

bool CardDatabase::workOnCopy(sqlite3* copy, void* context) {
  const WholeStep& step = *static_cast<const WholeStep*>(context);
  CardDatabase& card = *step.card;
  card.working_ = copy;
  const bool done = fw::execute(copy, kWorkSettings) == SQLITE_OK && step.work(step.context);
  // The copy's connection closes once it is the card's database: nothing
  // of it may stay prepared.
  card.movedGame_.reset();
  card.movedGameLooked_ = false;
  card.standIn_.reset();
  card.working_ = nullptr;
  return done;
}

bool CardDatabase::runWhole(bool (*work)(void*), void* context) {
  if (dryRun_) return work(context);
  WholeStep step = {this, work, context};
  const fw::CopyFill fill = {workOnCopy, &step};
  switch (replaceDatabase(db_.get(), fill)) {
    case fw::Replacement::Replaced:
      return true;
    case fw::Replacement::FillFailed:
      return false;
    case fw::Replacement::Failed:
      break;
  }
  // The replacement leaves no SQLite error behind; the card's state says why.
  const int code = sqlite3_extended_errcode(db_.get());
  describeProblem(problem_, "%s: cannot replace the database with the result: %s", kDatabasePath,
                  writeFailureReason(code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code));
  return false;
}

bool CardDatabase::begin() {
  // A run takes the write lock before it reads anything it decides on; a
  // dry run reads one consistent state.
  if (fw::execute(get(), dryRun_ ? "BEGIN;" : "BEGIN IMMEDIATE;") != SQLITE_OK) {
    return fail("cannot begin the transaction");
  }
  const char* missing = nullptr;
  switch (checkPlayTables(get(), &missing)) {
    case PlayTables::Present:
      romRowsAtBegin_ = romRows();
      return romRowsAtBegin_ >= 0 || fail("cannot be read");
    case PlayTables::Missing:
      describeProblem(problem_, "%s: not a play-activity database: %s", kDatabasePath, missing);
      return false;
    case PlayTables::Unreadable:
      break;
  }
  return fail("cannot be read");
}

long long CardDatabase::romRows() const { return queryNumber(database(), "SELECT count(*) FROM main.rom;", -1); }

bool CardDatabase::commit() {
  if (dryRun_) {
    fw::execute(get(), "ROLLBACK;");
    return true;
  }
  if (fw::execute(get(), "COMMIT;") == SQLITE_OK) return true;
  fail("cannot commit");
  fw::execute(get(), "ROLLBACK;");
  return false;
}

bool CardDatabase::indexForLookups() {
  if (dryRun_) return true;
  return fw::execute(get(), "CREATE INDEX carry_lookup_path ON rom(file_path);"
                            "CREATE INDEX carry_lookup_type ON rom(type);") == SQLITE_OK ||
         fail("cannot index the games");
}

bool CardDatabase::dropLookupIndexes() {
  if (dryRun_) return true;
  return fw::execute(get(), "DROP INDEX carry_lookup_path; DROP INDEX carry_lookup_type;") == SQLITE_OK ||
         fail("cannot drop the games' index");
}

bool CardDatabase::fail(const char* step) const {
  failedCode_ = get() != nullptr ? sqlite3_extended_errcode(get()) : SQLITE_NOMEM;
  describeProblem(problem_, "%s: %s: %s", kDatabasePath, step,
                  get() != nullptr ? sqlite3_errmsg(get()) : "out of memory");
  return false;
}

bool CardDatabase::refuse(const char* subject, const char* what) const {
  describeProblem(problem_, "%s: %s", subject, what);
  return false;
}

bool CardDatabase::movedGame(const char* relativePath, long long& id) const {
  id = -1;
  if (!movedGameLooked_) {
    movedGameLooked_ = true;
    if (hasTable(get(), kMovedGamesTable)) {
      constexpr char kMovedGame[] =
          "SELECT m.rom_id FROM main.play_activity_moved m JOIN main.rom r ON r.id = m.rom_id "
          "WHERE m.old_path = ?1;";
      movedGame_ = prepare(database(), kMovedGame);
      if (!movedGame_) return fail("cannot read the moved games");
    }
  }
  sqlite3_stmt* stmt = movedGame_.get();
  if (stmt == nullptr) return true;
  sqlite3_reset(stmt);
  sqlite3_bind_text(stmt, 1, relativePath, -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) id = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  return rc == SQLITE_ROW || rc == SQLITE_DONE || fail("cannot read the moved games");
}

bool CardDatabase::standInId(int kind, const char* key, long long& id) const {
  if (!standIn_) {
    // A dry run's entries that the run would add, one per game (or orphan
    // name), so that a game met twice is counted once.
    constexpr char kStandInsTable[] =
        "CREATE TEMP TABLE IF NOT EXISTS carry_stand_ins(kind INTEGER NOT NULL, key TEXT NOT NULL, "
        "PRIMARY KEY(kind, key));";
    constexpr char kStandIn[] =
        "INSERT INTO temp.carry_stand_ins(kind, key) VALUES(?1, ?2) "
        "ON CONFLICT DO UPDATE SET kind = kind RETURNING rowid;";
    if (fw::execute(get(), kStandInsTable) != SQLITE_OK) return fail("cannot count the new games");
    standIn_ = prepare(database(), kStandIn);
    if (!standIn_) return fail("cannot count the new games");
  }
  sqlite3_stmt* stmt = standIn_.get();
  sqlite3_reset(stmt);
  sqlite3_bind_int(stmt, 1, kind);
  sqlite3_bind_text(stmt, 2, key, -1, SQLITE_TRANSIENT);
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  // Ids -1 and up belong to the card's own rows and to "none".
  if (found) id = -1 - sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  return found || fail("cannot count the new games");
}

void gameAtPath(CardGame& game, const char* path) {
  resolveCardGame(game, std::snprintf(game.path, sizeof game.path, "%s", path));
}

void gameAtRelativePath(CardGame& game, const char* relativePath) {
  // The library takes a game path as its callers give it; under the games
  // root it comes back to the same relative path.
  resolveCardGame(game, std::snprintf(game.path, sizeof game.path, "%s/%s", GAMES_ROOT, relativePath));
}

namespace {

// By the library's rules: its entry, an orphan named like it, else a new
// entry (a dry run: a stand-in).
bool registerGame(const CardDatabase& card, const CardGame& game, FoundGame& found) {
  sqlite3* db = card.get();
  const sqlite3_int64 lastInsert = sqlite3_last_insert_rowid(db);
  // A dry run's connection is read-only: the library's adoption of an
  // orphan is refused there, and the orphan's id comes back as the run
  // would get it.
  const int id = findOrRegister(card.database(), game.game,
                                card.dryRun() ? Registration::FindOnly : Registration::Register);
  if (id != -1) {
    found.id = id;
    found.added = sqlite3_last_insert_rowid(db) != lastInsert;
    return true;
  }
  // A path that fits is always registered by a run; -1 is a failure.
  if (!card.dryRun()) return card.fail("the library could not register a game");
  found.added = true;
  return card.standInId(kGameStandIn, game.game.relativePath, found.id);
}

}  // namespace

bool findCardGame(const CardDatabase& card, const CardGame& game, Lookup lookup, FoundGame& found) {
  found = {};
  if (!game.game.fits) return true;
  if (lookup == Lookup::OwnEntry) {
    found.id = findRomId(card.database(), game.game);
    return true;
  }
  if (lookup != Lookup::MoveTarget) {
    // The moved games are few: their table answers first, and the rom table
    // is scanned a second time only for a game that was moved (its own
    // entry, when it has one again, comes first).
    long long moved = -1;
    if (!card.movedGame(game.game.relativePath, moved)) return false;
    if (moved != -1 || lookup == Lookup::Known) {
      const int own = findRomId(card.database(), game.game);
      found.id = own != -1 ? own : moved;
      return true;
    }
  }
  return registerGame(card, game, found);
}

bool findOrphan(const CardDatabase& card, const char* name, FoundGame& found) {
  found = {};
  const int id = findOrphanRomId(card.database(), name);
  if (id != -1) {
    found.id = id;
    return true;
  }
  found.added = true;
  if (card.dryRun()) return card.standInId(kOrphanStandIn, name, found.id);
  const Statement add = prepare(card.database(), kAddOrphan);
  if (!add || sqlite3_bind_text(add.get(), 1, name, -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_step(add.get()) != SQLITE_DONE) {
    return card.fail("cannot add an orphan row");
  }
  found.id = sqlite3_last_insert_rowid(card.get());
  return true;
}

}  // namespace playactivity
