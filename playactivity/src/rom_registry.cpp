// The registry of games: from a game's path to its rom row, adopting rows that
// other programs left as orphans and registering new games on request.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "card_paths.h"
#include "play_activity.h"
#include "sqlite_owners.h"

namespace {

using playactivity::Connection;
using playactivity::HeapText;
using playactivity::SqlText;

constexpr char kGamesRootPrefix[] = GAMES_ROOT "/";
constexpr char kUpFromCard[] = "../../Roms/";

// pathRelativeTo writes "../" once per folder left behind plus the rest of the
// target; with both resolved paths under 512 bytes that stays below 2048.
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

int selectId(sqlite3* db, const SqlText& sql) {
  return sql ? playactivity::queryInt(db, sql.get(), -1) : -1;
}

void run(sqlite3* db, const SqlText& sql) {
  if (sql) sqlite3_exec(db, sql.get(), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" {

bool __ensure_rel_path(char* dst, const char* path) {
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

int __db_get_rom_id_by_path(sqlite3* db, const char* path) {
  char relPath[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!__ensure_rel_path(relPath, path)) return -1;
  SqlText sql(sqlite3_mprintf("SELECT id FROM rom WHERE file_path=%Q LIMIT 1;", relPath));
  return selectId(db, sql);
}

int __db_get_orphan_rom_id(sqlite3* db, const char* path) {
  const char* fileName = baseName(path);
  HeapText name(removeExtension(fileName));
  if (!name) return -1;
  SqlText sql(sqlite3_mprintf(
      "SELECT id FROM rom WHERE (name=%Q OR name=%Q) AND type='ORPHAN' LIMIT 1;", name.get(),
      fileName));
  return selectId(db, sql);
}

int __db_insert_rom(sqlite3* db, const char* type, const char* name, const char* path,
                    const char* image_path) {
  char relPath[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!__ensure_rel_path(relPath, path)) return -1;
  SqlText sql(sqlite3_mprintf(
      "INSERT INTO rom(type, name, file_path, image_path) VALUES(%Q, %Q, %Q, %Q);", type, name,
      relPath, image_path));
  const bool inserted = sql && sqlite3_exec(db, sql.get(), nullptr, nullptr, nullptr) == SQLITE_OK;
  const int id =
      playactivity::queryInt(db, "SELECT id FROM rom WHERE ROWID = last_insert_rowid()", -1);
  // last_insert_rowid() keeps the connection's previous insert when this one
  // fails, so after a failure the id read back belongs to another game.
  return inserted ? id : -1;
}

void __db_update_rom(sqlite3* db, int id, const char* type, const char* name, const char* path,
                     const char* image_path) {
  char relPath[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!__ensure_rel_path(relPath, path)) return;
  SqlText sql(sqlite3_mprintf(
      "UPDATE rom SET type = %Q, name = %Q, file_path = %Q, image_path = %Q WHERE id = %d;", type,
      name, relPath, image_path, id));
  run(db, sql);
}

int __db_rom_find_by_file_path(sqlite3* db, const char* path, bool create) {
  // A game whose relative path does not fit cannot be stored or found.
  char relPath[PLAY_ACTIVITY_REL_PATH_SIZE];
  if (!__ensure_rel_path(relPath, path)) return -1;

  int id = __db_get_rom_id_by_path(db, path);
  if (id != -1) return id;

  HeapText name = gameName(path);
  if (!name) return -1;

  // An orphan is adopted even by a read-only caller; it keeps its id, so the
  // sessions recorded for it become the game's.
  id = __db_get_orphan_rom_id(db, path);
  if (id != -1) {
    __db_update_rom(db, id, "", name.get(), path, "");
    return id;
  }
  if (!create) return -1;
  return __db_insert_rom(db, "", name.get(), path, "");
}

int play_activity_transaction_rom_find_by_file_path(const char* path, bool create) {
  Connection db = playactivity::openConnection();
  if (!db) return -1;
  if (!create) return __db_rom_find_by_file_path(db.get(), path, false);

  // Registering is a lookup followed by an insert. Two processes that meet a
  // new game at the same moment would both find nothing and both insert it,
  // and the sessions of the second row would never be closed by a stop that
  // finds the first. Holding the write lock from the lookup to the insert
  // makes the second one find the first one's row.
  const int begin = sqlite3_exec(db.get(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
  // Another process held the lock through the whole wait: the insert that
  // may follow would wait as long again and fail as well.
  if (begin == SQLITE_BUSY) return -1;
  const bool locked = begin == SQLITE_OK;
  const int changesBefore = sqlite3_total_changes(db.get());
  int id = __db_rom_find_by_file_path(db.get(), path, true);
  if (!locked) return id;
  // A lookup that wrote nothing ends without a commit, which would write to
  // the file even so (it initialises an empty one).
  if (sqlite3_total_changes(db.get()) == changesBefore) {
    sqlite3_exec(db.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
  } else if (sqlite3_exec(db.get(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The row was not kept: there is no such game after all.
    sqlite3_exec(db.get(), "ROLLBACK;", nullptr, nullptr, nullptr);
    id = -1;
  }
  return id;
}

void get_rom_image_path(const char* rel_path, char* out) {
  // The written text is bounded to 255 bytes with its terminator; one that
  // would not fit is left empty rather than cut.
  constexpr int kBound = PLAY_ACTIVITY_PATH_SIZE - 1;
  int written;
  if (suffixMatch(".p8", rel_path) || suffixMatch(".png", rel_path)) {
    // The game file is its own image.
    written = snprintf(out, kBound, "%s%s", kGamesRootPrefix, rel_path);
  } else {
    HeapText name = gameName(rel_path);
    char folder[PLAY_ACTIVITY_REL_PATH_SIZE];
    // folderPath gives the empty text for a path without '/' and refuses a
    // path of 256 bytes or more; only the second is a failure here.
    if (!name || strlen(rel_path) >= PLAY_ACTIVITY_PATH_SIZE) {
      out[0] = '\0';
      return;
    }
    folderPath(rel_path, folder);
    written = snprintf(out, kBound, "%s%s/.media/%s.png", kGamesRootPrefix, folder, name.get());
  }
  if (written < 0 || written >= kBound) out[0] = '\0';
}

}  // extern "C"
