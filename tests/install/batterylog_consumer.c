/* A firmware C program of the battery-log library, built from the installed
 * headers and library alone: registers a device, raises its best session with
 * its own statement on the library's handle, reads it back and uses a general
 * helper. Prints "batterylog consumer: ok" and exits 0 when every step
 * behaves. */
#include <sqlite3.h>
#include <stdio.h>

#include "battery_log.h"
#include "helpers.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static const char serial[] = "INSTALL-TEST-0001";

  sqlite3 *db = open_battery_log_db();
  check(db != NULL, "open_battery_log_db returns a handle");
  if (db == NULL) return 1;

  check(get_best_session_time(db, serial) == 0, "a new device starts with no best session");
  char *raise = sqlite3_mprintf("UPDATE device_specifics SET best_session = 300 WHERE device_serial = %Q",
                                serial);
  check(sqlite3_exec(db, raise, NULL, NULL, NULL) == SQLITE_OK, "the program's own statement runs");
  sqlite3_free(raise);
  check(get_best_session_time(db, serial) == 300, "the raised best session is read back");
  check(close_battery_log_db(db) == SQLITE_OK, "close_battery_log_db succeeds");

  check(clamp(7, 0, 5) == 5, "the helpers are exported with the library");

  if (failures == 0) puts("batterylog consumer: ok");
  return failures == 0 ? 0 : 1;
}
