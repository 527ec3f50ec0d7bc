/* Calls the helpers from C (C11), through the library's C interface.
 * EXPECTED_PLATFORM names the platform identifier of the linked library; with
 * OPENS_BATTERY_LOG the program also opens a database through the battery-log
 * library's own interface (on the build's scratch card).
 * Exits 0 when every check holds; prints each failing check. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "helpers.h"

#ifdef OPENS_BATTERY_LOG
#include <sys/stat.h>

#include "battery_log.h"
#include "card_paths.h"

static void checkBatteryLog(void);
#endif

static int failures = 0;

static void check(bool ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  check(prefixMatch("/mnt/sdcard", "/mnt/SDCARD/Roms") == 1, "prefixMatch ignores case");
  check(exactMatch(NULL, "abc") == 0, "exactMatch with null");

  char* replaced = replaceString2("Star_Quest_World", "_", " ");
  check(replaced != NULL && strcmp(replaced, "Star Quest World") == 0, "replaceString2");
  free(replaced);

  char trimmed[255];
  size_t length = trimString(trimmed, sizeof trimmed, "  \"hello world\",", false);
  check(length == 11 && strcmp(trimmed, "hello world") == 0, "trimString with a bool flag");

  char duration[13];
  serializeTime(duration, 3720);
  check(strcmp(duration, "1h 2m") == 0, "serializeTime");

  char title[255];
  cleanName(title, "01. Block_Drop (World).gb");
  check(strcmp(title, "Block Drop") == 0, "cleanName");

  char display[64];
  getDisplayName("/mnt/SDCARD/Emus/" EXPECTED_PLATFORM, display);
  check(strcmp(display, "Emus") == 0, "getDisplayName drops this build's platform folder");

  char line[] = "01) Game";
  char* cursor = line;
  trimSortingMeta(&cursor);
  check(strcmp(cursor, "Game") == 0, "trimSortingMeta moves the pointer");

  char relative[16];
  check(pathRelativeTo(relative, "/", "/") && relative[0] == '\0', "pathRelativeTo returns bool");

  check(clamp(12, 0, 10) == 10 && clampd(2.0, 0.0, 1.0) == 1.0, "clamp and clampd");
  int64_t now = getMicroseconds();
  check(now > 0, "getMicroseconds");

#ifdef OPENS_BATTERY_LOG
  checkBatteryLog();
#endif

  return failures == 0 ? 0 : 1;
}

#ifdef OPENS_BATTERY_LOG
static void checkBatteryLog(void) {
  /* The library makes only the last folder level. */
  mkdir(CARD_ROOT, 0755);
  mkdir(CARD_ROOT "/.userdata", 0755);
  sqlite3* db = open_battery_log_db();
  check(db != NULL, "open_battery_log_db from C");
  check(get_best_session_time(db, "C-ABI-SERIAL") == 0, "a new device's best session is 0");
  check(close_battery_log_db(db) == 0, "close_battery_log_db from C");
}
#endif
