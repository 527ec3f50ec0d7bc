/* A firmware program that links both libraries. Both export the same helper
 * names, and the program's own calls to a helper go to whichever library the
 * dynamic linker finds first; but each library's calls to its own functions
 * must stay inside that library. check_bindings.cmake runs this program with
 * the dynamic linker's binding trace to see that they do; the program itself
 * checks that each library still does its own work.
 * Prints "both libraries: ok" and exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "battery_log.h"
#include "card_paths.h"
#include "play_activity.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* A card without databases: whatever earlier tests left is removed (a
   * test of unopenable cards leaves a file in the shared folder's place). */
  mkdir(CARD_ROOT, 0755);
  mkdir(CARD_ROOT "/.userdata", 0755);
  struct stat shared;
  if (stat(SHARED_USERDATA_DIR, &shared) == 0 && !S_ISDIR(shared.st_mode)) unlink(SHARED_USERDATA_DIR);
  unlink(GAME_DATABASE_FILE);
  unlink(BATTERY_DATABASE_FILE);

  /* playactivity: the image path uses its helpers internally. */
  char image[PLAY_ACTIVITY_PATH_SIZE];
  get_rom_image_path("PP/Block Drop.gb", image);
  check(strcmp(image, GAMES_ROOT "/PP/.media/Block Drop.png") == 0, "get_rom_image_path");
  char relative[PLAY_ACTIVITY_REL_PATH_SIZE];
  __ensure_rel_path(relative, "../../Roms/PP/Block Drop.gb");
  check(strcmp(relative, "PP/Block Drop.gb") == 0, "__ensure_rel_path");
  PlayActivityList* list = play_activity_find_all();
  check(list != NULL && list->count == 0, "play_activity_find_all on a new database");
  free_play_activities(list);

  /* batterylog: open (creating its database) and a lookup. */
  sqlite3* db = open_battery_log_db();
  check(db != NULL, "open_battery_log_db");
  check(get_best_session_time(db, "BOTH-1") == 0, "get_best_session_time");
  check(close_battery_log_db(db) == SQLITE_OK, "close_battery_log_db");

  if (failures == 0) puts("both libraries: ok");
  return failures == 0 ? 0 : 1;
}
