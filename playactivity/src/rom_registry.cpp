// The exported steps of the registry of games, each on the game path as its
// caller gives it.
#include "games.h"
#include "library_lines.h"
#include "play_activity.h"

namespace {

using playactivity::Database;
using playactivity::Game;
using playactivity::kLibraryLines;
using playactivity::Registration;

Game gameAt(const char* path) {
  Game game;
  playactivity::resolveGame(game, path);
  return game;
}

Registration registrationFor(bool create) {
  return create ? Registration::Register : Registration::FindOnly;
}

}  // namespace

extern "C" {

bool __ensure_rel_path(char* dst, const char* path) {
  return playactivity::relativeGamePath(dst, path);
}

int __db_get_rom_id_by_path(sqlite3* db, const char* path) {
  return playactivity::findRomId(Database{db, &kLibraryLines}, gameAt(path));
}

int __db_get_orphan_rom_id(sqlite3* db, const char* path) {
  return playactivity::findOrphanRomId(Database{db, &kLibraryLines}, path);
}

int __db_insert_rom(sqlite3* db, const char* type, const char* name, const char* path,
                    const char* image_path) {
  return playactivity::insertRom(Database{db, &kLibraryLines}, type, name, gameAt(path), image_path);
}

void __db_update_rom(sqlite3* db, int id, const char* type, const char* name, const char* path,
                     const char* image_path) {
  playactivity::updateRom(Database{db, &kLibraryLines}, id, type, name, gameAt(path), image_path);
}

int __db_rom_find_by_file_path(sqlite3* db, const char* path, bool create) {
  return playactivity::findOrRegister(Database{db, &kLibraryLines}, gameAt(path), registrationFor(create));
}

int play_activity_transaction_rom_find_by_file_path(const char* path, bool create) {
  return playactivity::findOrRegisterOnOwnConnection(gameAt(path), registrationFor(create), kLibraryLines);
}

void get_rom_image_path(const char* rel_path, char* out) { playactivity::gameImagePath(rel_path, out); }

}  // extern "C"
