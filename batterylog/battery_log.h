/* Battery-log database: opens (and on first use creates) battery_logs.sqlite in
 * the shared user-data folder and answers a device's best session.
 *
 * The handle from open_battery_log_db belongs to the caller, who records battery
 * activity and raises best_session with statements of their own on it, and who
 * closes it with close_battery_log_db. */
#ifndef BATTERY_LOG_H
#define BATTERY_LOG_H

#include <sqlite3.h>

#include "export.h"

FW_BEGIN_DECLS

/* Opens the database, creating the file with both tables the first time.
 * Returns null (after printing SQLite's message) when it cannot be opened.
 * The handle waits a few seconds on another process's lock before failing. */
FW_EXPORT sqlite3 *open_battery_log_db(void);

/* Closes a handle (null allowed); returns SQLite's result code of the close. */
FW_EXPORT int close_battery_log_db(sqlite3 *db);

/* The best session stored for `device_serial`, or 0 when there is none. A
 * serial without a row is registered with best_session 0 on the way. */
FW_EXPORT int get_best_session_time(sqlite3 *db, const char *device_serial);

FW_END_DECLS

#endif
