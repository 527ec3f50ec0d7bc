#include "battery_log.h"

#include <cstdio>

#include "card_paths.h"
#include "database_file.h"
#include "sqlite_calls.h"
#include "sqlite_owners.h"

namespace batterylog {

namespace {

using fw::SqlText;
using fw::Statement;

// The shared folder, when this library is the first to need it, is made as
// this library's callers have always found it: writable by its owner only
// (0755, less the umask). The play-activity library makes it 0777 for its
// own callers; whichever library runs first on a card decides.
constexpr mode_t kSharedFolderMode = 0755;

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

constexpr const char* kSchema[] = {kCreateBatActivity, kCreateDeviceSpecifics};

// The monitor keeps one handle for weeks (a handheld that sleeps) and runs
// its own statements on it, which the library cannot run again after a full
// file: the reserve is renewed at an open and at the first lock of any
// transaction on the handle that finds fewer than 256 pages free, some
// 33,000 readings, so a renewal that must wait (a card too full for a copy,
// another program's lock) has room to (docs/design/reserve.md has the
// figures).
constexpr fw::Reserve kReserve = fw::configuredReserve(BATTERY_DATABASE_RESERVE_PAGES, {512, 256});

// The monitor deletes old readings in bulk, one statement for what may be
// months of them. A month's, 43,200 readings, journals 1.4 MB (2.4 MB with a
// 16-character serial); 4 MiB holds some 1,020 pages, 100,000 readings with a
// short serial.
constexpr long kJournalRoom = 4 * 1024 * 1024;

constexpr fw::DatabaseFile kDatabaseFile = fw::databaseFile(
    SHARED_USERDATA_DIR, kSharedFolderMode,
    {BATTERY_DATABASE_FILE, BATTERY_DATABASE_TEMPORARY_FILE, BATTERY_DATABASE_LOCK_FILE}, kSchema,
    kReserve, kJournalRoom, fw::Renewal::AlsoWhileOpen);

Statement prepareBestSessionQuery(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, kBestSessionQuery, -1, &raw, nullptr);
  return Statement(raw);
}

void registerDevice(sqlite3* db, const char* deviceSerial) {
  SqlText insert(sqlite3_mprintf(kRegisterDevice, deviceSerial, 0));
  if (insert) fw::execute(db, insert.get());
}

// A database that cannot be opened is told on standard output, SQLite's
// message on a line of its own.
void printOpenFailure(const char* message) { puts(message); }

}  // namespace

}  // namespace batterylog

using batterylog::prepareBestSessionQuery;
using batterylog::registerDevice;

sqlite3* open_battery_log_db(void) {
  return fw::openDatabase(batterylog::kDatabaseFile, batterylog::printOpenFailure);
}

int close_battery_log_db(sqlite3* db) { return sqlite3_close(db); }

int get_best_session_time(sqlite3* db, const char* device_serial) {
  if (db == nullptr) return 0;
  fw::Statement query = prepareBestSessionQuery(db);
  if (!query) return 0;

  // The serial outlives the statement, so SQLite need not copy it.
  sqlite3_bind_text(query.get(), 1, device_serial, -1, SQLITE_STATIC);
  if (sqlite3_step(query.get()) == SQLITE_ROW) {
    return sqlite3_column_int(query.get(), batterylog::kBestSessionColumn);
  }
  // No row (or the query failed): register the device while the query is
  // still alive; it is finalized on return.
  registerDevice(db, device_serial);
  return 0;
}
