// Play sessions: a play_activity row opens when a game starts and closes, with
// its length, when the game stops.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "card_paths.h"
#include "play_activity.h"
#include "core.h"

namespace {

using playactivity::Connection;
using playactivity::Game;
using playactivity::Registration;
using playactivity::SqlText;

constexpr char kOpenSession[] = "INSERT INTO play_activity(rom_id) VALUES(%d);";
constexpr char kCloseSessions[] =
    "UPDATE play_activity SET play_time = (strftime('%%s', 'now')) - created_at, "
    "updated_at = (strftime('%%s', 'now')) WHERE rom_id = %d AND play_time IS NULL;";
// Run as it stands (not formatted), so "%s" reaches strftime.
constexpr char kCloseAllSessions[] =
    "UPDATE play_activity SET play_time = (strftime('%s', 'now')) - created_at, "
    "updated_at = (strftime('%s', 'now')) WHERE play_time IS NULL;"
    "DELETE FROM play_activity WHERE play_time < 0;";
constexpr char kPlayTime[] = "SELECT SUM(play_time) FROM play_activity WHERE rom_id = %d;";
constexpr char kOpenSessionOf[] =
    "SELECT * FROM play_activity WHERE rom_id = %d AND play_time IS NULL;";

// Formats a statement around a game id and runs it on a connection of its own;
// SQLite's result code.
int executeForGame(const char* format, int romId) {
  SqlText sql(sqlite3_mprintf(format, romId));
  return sql ? playactivity::executeOnOwnConnection(sql.get()) : SQLITE_NOMEM;
}

// The game's id on a connection of its own, or -1.
int findGame(const char* path, Registration registration) {
  Game game;
  playactivity::resolveGame(game, path);
  return playactivity::findOrRegisterOnOwnConnection(game, registration);
}

// The game path of the launch-command file: its last single-quoted part.
bool activeGamePath(char* dst) {
  char command[PLAY_ACTIVITY_PATH_SIZE] = "";
  getFile(LAUNCH_COMMAND_FILE, command, sizeof command);
  trimTrailingNewlines(command);
  if (command[0] == '\0') return false;

  char* closing = strrchr(command, '\'');
  if (closing == nullptr) return false;
  *closing = '\0';
  const char* opening = strrchr(command, '\'');
  if (opening == nullptr) return false;

  // What lies between the quotes came out of a 256-byte buffer, so it fits.
  const size_t length = strlen(opening + 1);
  memcpy(dst, opening + 1, length + 1);
  return true;
}

// The active game's id when it has no open session, else -1.
int activeGameWithoutOpenSession(sqlite3* db) {
  char path[PLAY_ACTIVITY_PATH_SIZE];
  if (!activeGamePath(path)) return -1;

  Game game;
  playactivity::resolveGame(game, path);
  const int romId = playactivity::findOrRegister(db, game, Registration::FindOnly);
  if (romId == -1) return -1;

  SqlText sql(sqlite3_mprintf(kOpenSessionOf, romId));
  if (!sql) return -1;
  playactivity::Statement openSession = playactivity::prepare(db, sql.get());
  return playactivity::stepRow(openSession) ? -1 : romId;
}

}  // namespace

extern "C" {

void play_activity_start(const char* path) {
  const int romId = findGame(path, Registration::Register);
  if (romId == -1) exit(1);
  // A session that could not be recorded (the database stayed locked past
  // the wait) is a failed start, not a silent loss.
  if (executeForGame(kOpenSession, romId) != SQLITE_OK) exit(1);
}

void play_activity_stop(const char* path) {
  const int romId = findGame(path, Registration::FindOnly);
  if (romId == -1) exit(1);
  executeForGame(kCloseSessions, romId);
}

int play_activity_stop_all(void) { return playactivity::executeOnOwnConnection(kCloseAllSessions); }

void play_activity_resume(void) {
  int romId;
  {
    Connection db(playactivity::openDatabase());
    romId = activeGameWithoutOpenSession(db.get());
  }
  if (romId == -1) {
    puts("Error: no active rom");
    exit(1);
  }
  executeForGame(kOpenSession, romId);
}

int play_activity_get_play_time(const char* path) {
  Connection db(playactivity::openDatabase());
  Game game;
  playactivity::resolveGame(game, path);
  const int romId = playactivity::findOrRegister(db.get(), game, Registration::FindOnly);
  if (romId == -1) return 0;
  SqlText sql(sqlite3_mprintf(kPlayTime, romId));
  return sql ? playactivity::queryInt(db.get(), sql.get(), 0) : 0;
}

bool _get_active_rom_path(char* dst) { return activeGamePath(dst); }

int __db_get_active_closed_activity(sqlite3* db) { return activeGameWithoutOpenSession(db); }

}  // extern "C"
