// The registry of games: from a game's path to its rom row, adopting rows that
// other programs left as orphans and registering new games on request, and
// the image path that the statistics show for a game.
#pragma once

#include <sqlite3.h>

#include "database.h"
#include "play_activity.h"

namespace playactivity {

// Where a game path leads in the rom table: the path as given and its
// relative game path. `fits` is false when the relative path would need
// PLAY_ACTIVITY_REL_PATH_SIZE bytes or more; such a game can be neither
// stored nor found.
struct Game {
  const char* path;
  char relativePath[PLAY_ACTIVITY_REL_PATH_SIZE];
  bool fits;
};

// The relative game path of `path` into `dst`; false, with `dst` empty, when
// it does not fit.
bool relativeGamePath(char* dst, const char* path);
// Builds the relative game path of `path` (the one file-system walk).
void resolveGame(Game& game, const char* path);

int findRomId(Database db, const Game& game);
int findOrphanRomId(Database db, const char* path);
int insertRom(Database db, const char* type, const char* name, const Game& game, const char* imagePath);
void updateRom(Database db, int id, const char* type, const char* name, const Game& game,
               const char* imagePath);

enum class Registration { FindOnly, Register };
// Finds the game, adopts an orphan row named like it, or (Register) inserts
// it; its id or -1.
int findOrRegister(Database db, const Game& game, Registration registration);
// The same on a connection of its own; registering holds the write lock from
// the lookup to the insert.
int findOrRegisterOnOwnConnection(const Game& game, Registration registration, const FailureReport& report);

// The image path of the game at `relativePath` into `out`
// (PLAY_ACTIVITY_PATH_SIZE bytes): the game file itself for .p8 and .png
// games, else its picture in the .media folder beside it. Empty when it
// would not fit.
void gameImagePath(const char* relativePath, char* out);

}  // namespace playactivity
