#include "games.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "card_paths.h"
#include "game_lookup.h"
#include "owners.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

using fw::HeapText;

constexpr char kGamesRootPrefix[] = GAMES_ROOT "/";
constexpr char kUpFromCard[] = "../../Roms/";

// pathRelativeTo writes "../" once per folder left behind plus the rest of the
// target; with both resolved paths under 512 bytes that stays below 2048
// (helpers.h).
constexpr size_t kRelativeWorkSize = 2048;

// Copies `text` into the relative-path buffer when it fits whole; a cut path
// would name a different game.
bool copyRelativePath(char* dst, std::string_view text) {
  if (text.size() >= PLAY_ACTIVITY_REL_PATH_SIZE) {
    dst[0] = '\0';
    return false;
  }
  memcpy(dst, text.data(), text.size());
  dst[text.size()] = '\0';
  return true;
}

// The game file's name without its extension; null only when memory runs out.
HeapText gameName(const char* path) { return HeapText(removeExtension(baseName(path))); }

int selectId(Database db, const SqlText& sql) { return sql ? queryInt(db, sql.get(), -1) : -1; }

void run(Database db, const SqlText& sql) {
  if (sql) execute(db, sql.get());
}

}  // namespace

bool relativeGamePath(char* dst, const char* path) {
  // Resolved against the file system when the game is on the card.
  char resolved[kRelativeWorkSize];
  if (pathRelativeTo(resolved, GAMES_ROOT, path)) return copyRelativePath(dst, resolved);

  // A path given relative to a folder two levels below the card root.
  if (const char* below = strstr(path, kUpFromCard)) {
    return copyRelativePath(dst, below + strlen(kUpFromCard));
  }

  // Otherwise the games root is taken off literally (case matters); a path
  // without it stays as it is.
  HeapText stripped(replaceString2(path, kGamesRootPrefix, ""));
  if (!stripped) {
    dst[0] = '\0';
    return false;
  }
  return copyRelativePath(dst, stripped.get());
}

void resolveGame(Game& game, const char* path) {
  game.path = path;
  game.fits = relativeGamePath(game.relativePath, path);
}

int findRomId(Database db, const Game& game) {
  if (!game.fits) return -1;
  SqlText sql(sqlite3_mprintf(PLAY_ACTIVITY_GAME_ID_BY_PATH("%Q") ";", game.relativePath));
  return selectId(db, sql);
}

int findOrphanRomId(Database db, const char* path) {
  const char* fileName = baseName(path);
  HeapText name(removeExtension(fileName));
  if (!name) return -1;
  SqlText sql(sqlite3_mprintf(
      "SELECT id FROM rom WHERE (name=%Q OR name=%Q) AND type='ORPHAN' LIMIT 1;", name.get(),
      fileName));
  return selectId(db, sql);
}

int insertRom(Database db, const char* type, const char* name, const Game& game, const char* imagePath) {
  if (!game.fits) return -1;
  SqlText sql(sqlite3_mprintf(
      "INSERT INTO rom(type, name, file_path, image_path) VALUES(%Q, %Q, %Q, %Q);", type, name,
      game.relativePath, imagePath));
  const bool inserted = sql && execute(db, sql.get()) == SQLITE_OK;
  const int id = queryInt(db, "SELECT id FROM rom WHERE ROWID = last_insert_rowid()", -1);
  // last_insert_rowid() keeps the connection's previous insert when this one
  // fails, so after a failure the id read back belongs to another game.
  return inserted ? id : -1;
}

void updateRom(Database db, int id, const char* type, const char* name, const Game& game,
               const char* imagePath) {
  if (!game.fits) return;
  SqlText sql(sqlite3_mprintf(
      "UPDATE rom SET type = %Q, name = %Q, file_path = %Q, image_path = %Q WHERE id = %d;", type,
      name, game.relativePath, imagePath, id));
  run(db, sql);
}

int findOrRegister(Database db, const Game& game, Registration registration) {
  // A game whose relative path does not fit cannot be stored or found.
  if (!game.fits) return -1;

  int id = findRomId(db, game);
  if (id != -1) return id;

  HeapText name = gameName(game.path);
  if (!name) return -1;

  // An orphan is adopted even by a read-only caller; it keeps its id, so the
  // sessions recorded for it become the game's.
  id = findOrphanRomId(db, game.path);
  if (id != -1) {
    updateRom(db, id, "", name.get(), game, "");
    return id;
  }
  if (registration == Registration::FindOnly) return -1;
  return insertRom(db, "", name.get(), game, "");
}

int findOrRegisterOnOwnConnection(const Game& game, Registration registration, const FailureReport& report) {
  Connection connection(openDatabase(report));
  const Database db{connection.get(), &report};
  // Without a database the lookups still run, on the null handle: each
  // reports that it is not open and finds nothing.
  if (!connection || registration == Registration::FindOnly) {
    return findOrRegister(db, game, registration);
  }

  // Registering is a lookup followed by an insert. Two processes that meet a
  // new game at the same moment would both find nothing and both insert it,
  // and the sessions of the second row would never be closed by a stop that
  // finds the first. Holding the write lock from the lookup to the insert
  // makes the second one find the first one's row.
  const int begin = execute(db, "BEGIN IMMEDIATE;");
  // Another process held the lock through the whole wait: the insert that
  // may follow would wait as long again and fail as well.
  if (begin == SQLITE_BUSY) return -1;
  const bool locked = begin == SQLITE_OK;
  const int changesBefore = fw::totalChanges(db.handle);
  int id = findOrRegister(db, game, registration);
  if (!locked) return id;
  // A lookup that wrote nothing ends without a commit, which would write to
  // the file even so (it initialises an empty one).
  if (fw::totalChanges(db.handle) == changesBefore) {
    fw::execute(db.handle, "ROLLBACK;");
  } else if (execute(db, "COMMIT;") != SQLITE_OK) {
    // The row was not kept: there is no such game after all.
    fw::execute(db.handle, "ROLLBACK;");
    id = -1;
  }
  return id;
}

void gameImagePath(const char* relativePath, char* out) {
  // The written text is bounded to 255 bytes with its terminator; one that
  // would not fit is left empty rather than cut.
  constexpr int kBound = PLAY_ACTIVITY_PATH_SIZE - 1;
  int written;
  if (suffixMatch(".p8", relativePath) || suffixMatch(".png", relativePath)) {
    // The game file is its own image.
    written = snprintf(out, kBound, "%s%s", kGamesRootPrefix, relativePath);
  } else {
    HeapText name = gameName(relativePath);
    char folder[PLAY_ACTIVITY_REL_PATH_SIZE];
    // folderPath gives the empty text for a path without '/' and refuses a
    // path of 256 bytes or more; only the second is a failure here.
    if (!name || strlen(relativePath) >= PLAY_ACTIVITY_PATH_SIZE) {
      out[0] = '\0';
      return;
    }
    folderPath(relativePath, folder);
    written = snprintf(out, kBound, "%s%s/.media/%s.png", kGamesRootPrefix, folder, name.get());
  }
  if (written < 0 || written >= kBound) out[0] = '\0';
}

}  // namespace playactivity
