#include "battery_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "card_paths.h"
#include "helpers.h"
#include "sqlite_support.h"

namespace {

using sqlite_support::SqlText;
using sqlite_support::Statement;

constexpr char kDatabasePath[] = SHARED_USERDATA_DIR "/battery_logs.sqlite";
// Where a new database gets its schema before it takes its name.
constexpr char kNewDatabasePath[] = SHARED_USERDATA_DIR "/.battery_logs.sqlite.tmp";

constexpr char kCreateBatActivity[] =
    "DROP TABLE IF EXISTS bat_activity;"
    "CREATE TABLE bat_activity(id INTEGER PRIMARY KEY, device_serial TEXT, bat_level INTEGER, "
    "duration INTEGER, is_charging INTEGER);"
    "CREATE INDEX bat_activity_device_SN_index ON bat_activity(device_serial);";

constexpr char kCreateDeviceSpecifics[] =
    "DROP TABLE IF EXISTS device_specifics;"
    "CREATE TABLE device_specifics(id INTEGER PRIMARY KEY, device_serial TEXT, "
    "best_session INTEGER);"
    "CREATE INDEX device_specifics_index ON device_specifics(device_serial);";

constexpr char kBestSessionQuery[] =
    "SELECT * FROM device_specifics WHERE device_serial = ? ORDER BY id LIMIT 1;";
constexpr int kBestSessionColumn = 2;

// %Q quotes the serial as an SQL literal (NULL for a null pointer).
constexpr char kRegisterDevice[] =
    "INSERT INTO device_specifics(device_serial, best_session) VALUES(%Q, %d);";

struct ConnectionCloser {
  void operator()(sqlite3* db) const { close_battery_log_db(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Both batches run whatever the other's outcome; a failed schema leaves a
// database on which lookups quietly answer 0.
const char* const kSchema[] = {kCreateBatActivity, kCreateDeviceSpecifics};

Statement prepareBestSessionQuery(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, kBestSessionQuery, -1, &raw, nullptr);
  return Statement(raw);
}

void registerDevice(sqlite3* db, const char* deviceSerial) {
  SqlText insert(sqlite3_mprintf(kRegisterDevice, deviceSerial, 0));
  if (insert) sqlite3_exec(db, insert.get(), nullptr, nullptr, nullptr);
}

}  // namespace

sqlite3* open_battery_log_db(void) {
  // Usually there already; a failure here shows up as a failed open below.
  mkdir(SHARED_USERDATA_DIR, 0755);

  // Only a file that does not exist yet gets the schema, and it appears
  // under its name with the schema complete. An existing file is opened as
  // it is, whatever it holds.
  if (!exists(kDatabasePath)) {
    sqlite_support::createDatabaseFile(kDatabasePath, kNewDatabasePath, kSchema, 2);
  }

  // Opening without creating: a file that could not be made is reported,
  // not left behind empty and without tables.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(kDatabasePath, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    // errmsg copes with the null handle SQLite leaves when it is out of memory.
    printf("%s\n", sqlite3_errmsg(db.get()));
    return nullptr;
  }
  sqlite_support::waitForLocks(db.get());
  return db.release();
}

int close_battery_log_db(sqlite3* db) { return sqlite3_close(db); }

int get_best_session_time(sqlite3* db, const char* device_serial) {
  if (db == nullptr) return 0;
  Statement query = prepareBestSessionQuery(db);
  if (!query) return 0;

  // The serial outlives the statement, so SQLite need not copy it.
  sqlite3_bind_text(query.get(), 1, device_serial, -1, SQLITE_STATIC);
  if (sqlite3_step(query.get()) == SQLITE_ROW) {
    return sqlite3_column_int(query.get(), kBestSessionColumn);
  }
  // No row (or the query failed): register the device while the query is
  // still alive; it is finalized on return.
  registerDevice(db, device_serial);
  return 0;
}
