/* Calls the helpers from C (C11), through the library's C interface.
 * EXPECTED_PLATFORM names the platform identifier of the linked library.
 * Exits 0 when every check holds; prints each failing check. */
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "helpers.h"

static int failures = 0;

/* Counts a failure and carries on, so one run reports every failing check. */
static void check(bool ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  check(prefixMatch("/mnt/sdcard", "/mnt/SDCARD/Roms") == 1, "prefixMatch ignores case");
  check(exactMatch(NULL, "abc") == 0, "exactMatch with null");

  /* The result is a malloc'd copy that the caller frees; free also accepts the null of a failed
     call. */
  char* replaced = replaceString2("Star_Quest_World", "_", " ");
  check(replaced != NULL && strcmp(replaced, "Star Quest World") == 0, "replaceString2");
  free(replaced);

  char trimmed[255];
  /* Skips the spaces and opening quote, trims the comma from the end, then drops the closing
     quote, leaving 11 bytes. */
  size_t length = trimString(trimmed, sizeof trimmed, "  \"hello world\",", false);
  check(length == 11 && strcmp(trimmed, "hello world") == 0, "trimString with a bool flag");

  char duration[13];
  serializeTime(duration, 3720);
  check(strcmp(duration, "1h 2m") == 0, "serializeTime");

  char title[255];
  /* Loses ".gb", turns "_" into a space, drops "01. " as a sort number, then removes "(World)" and
     the space before it. */
  cleanName(title, "01. Block_Drop (World).gb");
  check(strcmp(title, "Block Drop") == 0, "cleanName");

  char display[64];
  getDisplayName("/mnt/SDCARD/Emus/" EXPECTED_PLATFORM, display);
  check(strcmp(display, "Emus") == 0, "getDisplayName drops this build's platform folder");

  char line[] = "01) Game";
  /* An array cannot be reassigned, so a separate pointer is advanced past "01) ". */
  char* cursor = line;
  trimSortingMeta(&cursor);
  check(strcmp(cursor, "Game") == 0, "trimSortingMeta moves the pointer");

  char relative[16];
  /* A failed call also leaves the text empty, so the returned bool must be checked too. */
  check(pathRelativeTo(relative, "/", "/") && relative[0] == '\0', "pathRelativeTo returns bool");

  check(clamp(12, 0, 10) == 10 && clampd(2.0, 0.0, 1.0) == 1.0, "clamp and clampd");
  int64_t now = getMicroseconds();
  check(now > 0, "getMicroseconds");

  return failures == 0 ? 0 : 1;
}
