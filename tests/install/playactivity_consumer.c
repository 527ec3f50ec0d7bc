/* A firmware C program of the play-activity library, built from the installed
 * headers and library alone. Plays the game given as its argument once and
 * reads the result back through the library, through SQLite on the library's
 * handle and through a general helper. Prints "playactivity consumer: ok" and
 * exits 0 when every step behaves. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include "play_activity.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static int count_sessions(void) {
  sqlite3 *db = play_activity_db_open();
  check(db != NULL, "play_activity_db_open returns a handle");
  if (db == NULL) return -1;
  int count = -1;
  sqlite3_stmt *stmt = play_activity_db_prepare(db, "SELECT COUNT(*) FROM play_activity");
  check(stmt != NULL, "play_activity_db_prepare compiles a query");
  if (stmt != NULL && sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  check(play_activity_db_close(db) == SQLITE_OK, "play_activity_db_close succeeds");
  return count;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <game path under the games root>\n", argv[0]);
    return 2;
  }
  const char *game = argv[1];

  play_activity_start(game);
  play_activity_stop(game);

  check(play_activity_transaction_rom_find_by_file_path(game, false) > 0, "the game is registered");
  check(count_sessions() == 1, "one session was recorded");
  check(play_activity_get_play_time(game) >= 0, "the game's play time is readable");

  PlayActivityList *list = play_activity_find_all();
  check(list != NULL, "play_activity_find_all returns a list");
  free_play_activities(list);

  char duration[16];
  serializeTime(duration, 187);
  check(strcmp(duration, "3m 7s") == 0, "the helpers are exported with the library");

  if (failures == 0) puts("playactivity consumer: ok");
  return failures == 0 ? 0 : 1;
}
