// The exported play-session operations. The process ends here, with status
// 1, when start, stop or resume cannot resolve their game.
#include <cstdio>
#include <cstdlib>

#include "library_lines.h"
#include "play_activity.h"
#include "sessions.h"

using playactivity::kLibraryLines;

extern "C" {

void play_activity_start(const char* path) {
  int romId = -1;
  // A game that cannot be found or registered, and a session that could not
  // be recorded (the database stayed locked past the wait), are a failed
  // start, not a silent loss.
  if (playactivity::startGame(path, kLibraryLines, romId) != SQLITE_OK || romId == -1) exit(1);
}

void play_activity_stop(const char* path) {
  int romId = -1;
  playactivity::stopGame(path, kLibraryLines, romId);
  if (romId == -1) exit(1);
}

int play_activity_stop_all(void) { return playactivity::closeAllSessions(kLibraryLines); }

void play_activity_resume(void) {
  const int romId = playactivity::resumableGame(kLibraryLines);
  if (romId == -1) {
    puts("Error: no active rom");
    exit(1);
  }
  playactivity::openSession(romId, kLibraryLines);
}

int play_activity_get_play_time(const char* path) { return playactivity::playTimeOf(path, kLibraryLines); }

bool _get_active_rom_path(char* dst) { return playactivity::activeGamePath(dst); }

int __db_get_active_closed_activity(sqlite3* db) {
  return playactivity::activeGameWithoutOpenSession({db, &kLibraryLines});
}

}  // extern "C"
