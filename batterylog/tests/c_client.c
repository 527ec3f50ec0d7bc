/* A C11 caller of the library: includes the public headers as C, opens the
 * database, records some battery activity and raises a device's best session
 * with its own statements on the handle, as the firmware's callers do, and
 * reads it back through the lookup. Exits 0 when every step behaves. */
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "battery_log.h"
#include "card_paths.h"
#include "helpers.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  static const char db_path[] = BATTERY_DATABASE_FILE;
  static const char serial[] = "C-CLIENT-0001";

  /* The card's parent folders; the library only makes the last level. A
   * database that an earlier test left behind (perhaps an empty or broken
   * one) is removed, so that this run starts from no file. */
  mkdir(CARD_ROOT, 0755);
  mkdir(CARD_ROOT "/.userdata", 0755);
  unlink(db_path);

  sqlite3 *db = open_battery_log_db();
  check(db != NULL, "open_battery_log_db returns a handle");
  if (db == NULL) return 1;
  check(exists(db_path) == 1, "the database file exists");

  int first = get_best_session_time(db, serial);
  check(first == 0, "a new device's best session is 0");

  char *record = sqlite3_mprintf(
      "INSERT INTO bat_activity(device_serial, bat_level, duration, is_charging) VALUES(%Q, 87, 120, 0);"
      "UPDATE device_specifics SET best_session = %d WHERE device_serial = %Q;",
      serial, first + 120, serial);
  check(sqlite3_exec(db, record, NULL, NULL, NULL) == SQLITE_OK, "the caller's own statements run");
  sqlite3_free(record);

  check(get_best_session_time(db, serial) == first + 120, "the raised best session is read back");
  check(close_battery_log_db(db) == SQLITE_OK, "close_battery_log_db succeeds");
  check(close_battery_log_db(NULL) == SQLITE_OK, "closing null is harmless");

  if (failures == 0) puts("c client: ok");
  return failures == 0 ? 0 : 1;
}
