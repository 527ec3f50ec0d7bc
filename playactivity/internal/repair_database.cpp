#include "repair_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "card_paths.h"
#include "database.h"
#include "file_modes.h"
#include "folder_room.h"
#include "replacement_file.h"
#include "schema.h"
#include "sqlite_calls.h"

namespace playactivity {

const char* const kDamagedCopyPath = GAME_DATABASE_FILE ".damaged";

namespace {

constexpr char kDamagedCopyTemporaryPath[] = SHARED_USERDATA_DIR "/.game_logs.sqlite.damaged.tmp";
// Read and written by this process only: no journal, one sync at the end.
constexpr char kBuildSettings[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";

// A table as the new file gets it: its schema and the columns copied. Where
// the table has an INTEGER PRIMARY KEY, that column is its row id; else the
// row id is copied as well (the clock records name sessions by it).
struct TableCopy {
  const char* name;
  const char* schema;
  const char* columns;
  bool idIsColumn;
  bool required;  // made in the new file even when the old one lacks it
};

constexpr TableCopy kTables[kRepairedTables] = {
    {"rom", kRomSchema, "id, type, name, file_path, image_path, created_at, updated_at", true, true},
    {"play_activity", kPlayActivitySchema, "rom_id, play_time, created_at, updated_at", false, true},
    {kClockTable, kClockSchema, "session, rom_id, created_at, boot_id, started_ns, played, interrupted", true,
     false},
    {kMovedGamesTable, kMovedGamesSchema, "old_path, rom_id", false, false},
    {kImportedTable, kImportedSchema, "rom_id, log, seconds", false, false},
    {kImportedSessionsTable, kImportedSessionsSchema, "session, created_at", true, false},
};

// Unreadable ids before the walk tries larger steps: a damaged leaf holds a
// few hundred rows, and one step per id finds the first id of the next page
// exactly.
constexpr long long kSingleSteps = 4096;

size_t countColumns(const char* columns) {
  size_t count = 1;
  for (const char* c = columns; *c != '\0'; ++c) count += *c == ',';
  return count;
}

long long plus(long long a, long long b) { return a > LLONG_MAX - b ? LLONG_MAX : a + b; }

// Reads one table of `from` into `to`, row id by row id.
class TableWalk {
 public:
  TableWalk(sqlite3* from, sqlite3* to, const TableCopy& table, TableSalvage& salvage)
      : from_(from), to_(to), table_(table), salvage_(salvage), width_(countColumns(table.columns)) {}

  // False when the new file cannot be written (the repair then stops).
  bool run() {
    if (!prepareStatements()) return !failedToWrite_;
    long long next = LLONG_MIN;
    for (;;) {
      long long last = 0;
      bool gotAny = false;
      const int rc = readFrom(next, last, gotAny);
      if (rc == SQLITE_DONE) return true;
      if (rc != SQLITE_ROW) return false;  // the new file failed
      const long long failedAt = gotAny ? plus(last, 1) : next;
      long long readable = 0;
      const bool more = failedAt != LLONG_MAX && nextReadable(failedAt, readable);
      noteLost(failedAt, more ? readable - 1 : -1);
      if (!more) return true;
      next = readable;
    }
  }

 private:
  bool prepareStatements() {
    char sql[512];
    std::snprintf(sql, sizeof sql, "SELECT rowid, %s FROM main.\"%s\" WHERE rowid >= ?1 ORDER BY rowid;",
                  table_.columns, table_.name);
    read_ = prepare(quietly(from_), sql);
    std::snprintf(sql, sizeof sql, "SELECT rowid, %s FROM main.\"%s\" WHERE rowid >= ?1 ORDER BY rowid LIMIT 1;",
                  table_.columns, table_.name);
    probe_ = prepare(quietly(from_), sql);
    char values[128] = "";
    for (size_t i = 0; i < width_ + (table_.idIsColumn ? 0 : 1); ++i) std::strcat(values, i == 0 ? "?" : ",?");
    std::snprintf(sql, sizeof sql, "INSERT OR IGNORE INTO main.\"%s\"(%s%s) VALUES(%s);", table_.name,
                  table_.idIsColumn ? "" : "rowid, ", table_.columns, values);
    insert_ = prepare(quietly(to_), sql);
    failedToWrite_ = !insert_;
    if (!read_ || !probe_) {
      // The schema names the table, but not as these columns, or it cannot
      // be read: nothing of it is saved.
      salvage_.unreadable = true;
      return false;
    }
    return insert_ != nullptr;
  }

  // Copies the rows from id `from` on until the end (SQLITE_DONE) or a
  // damaged page (SQLITE_ROW: the read stopped there); another code when
  // the new file cannot be written.
  int readFrom(long long from, long long& last, bool& gotAny) {
    sqlite3_stmt* read = read_.get();
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, from);
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      if (!copyRow(read)) return SQLITE_ERROR;
      last = sqlite3_column_int64(read, 0);
      gotAny = true;
      if (last == LLONG_MAX) return SQLITE_DONE;
    }
    sqlite3_reset(read);
    return rc == SQLITE_DONE ? SQLITE_DONE : SQLITE_ROW;
  }

  bool copyRow(sqlite3_stmt* row) {
    sqlite3_stmt* insert = insert_.get();
    sqlite3_reset(insert);
    const int first = table_.idIsColumn ? 1 : 0;
    for (int i = first; i <= static_cast<int>(width_); ++i) {
      sqlite3_bind_value(insert, i - first + 1, sqlite3_column_value(row, i));
    }
    if (sqlite3_step(insert) != SQLITE_DONE) return false;
    salvage_.saved += sqlite3_changes(to_);
    return true;
  }

  // Whether the rows from id `id` on can be read (or there are none).
  bool readableFrom(long long id) {
    sqlite3_stmt* probe = probe_.get();
    sqlite3_reset(probe);
    sqlite3_bind_int64(probe, 1, id);
    const int rc = sqlite3_step(probe);
    sqlite3_reset(probe);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The first id after `failed` from which the table reads again: one id at
  // a time first, then in doubling steps, and between the last step that
  // failed and the first that read, the first id that reads.
  bool nextReadable(long long failed, long long& readable) {
    long long step = 1;
    for (long long tries = 0;; ++tries) {
      const long long candidate = plus(failed, step);
      if (readableFrom(candidate)) {
        readable = firstReadable(failed, candidate);
        return true;
      }
      if (candidate == LLONG_MAX) return false;
      failed = candidate;
      if (tries >= kSingleSteps) step = step > LLONG_MAX / 2 ? LLONG_MAX : step * 2;
    }
  }

  // The smallest id in (failed, readable] that reads, given that `readable` does.
  long long firstReadable(long long failed, long long readable) {
    while (readable - failed > 1) {
      const long long middle = failed + (readable - failed) / 2;
      if (readableFrom(middle)) {
        readable = middle;
      } else {
        failed = middle;
      }
    }
    return readable;
  }

  void noteLost(long long from, long long to) {
    if (salvage_.lostRanges == 0) salvage_.lostFrom = from;
    salvage_.lostTo = to;
    ++salvage_.lostRanges;
  }

  sqlite3* from_;
  sqlite3* to_;
  const TableCopy& table_;
  TableSalvage& salvage_;
  size_t width_;
  Statement read_;
  Statement probe_;
  Statement insert_;
  bool failedToWrite_ = false;
};

bool fail(Repair& repair, const char* what, const char* why) {
  describeProblem(repair.problem, "%s: %s", what, why);
  return false;
}

// Fills `to` (with its schema) from `from`; false when `to` cannot be written.
bool salvage(sqlite3* from, sqlite3* to, Repair& repair) {
  if (fw::execute(to, "BEGIN;") != SQLITE_OK) return false;
  repair.tableCount = 0;
  for (const TableCopy& table : kTables) {
    // An additive table comes only when the old file has it.
    const bool present = hasTable(from, table.name);
    if (!table.required && !present) continue;
    if (fw::execute(to, table.schema) != SQLITE_OK) return false;
    TableSalvage& salvage = repair.tables[repair.tableCount++];
    salvage.table = table.name;
    if (!present) {
      salvage.unreadable = true;
      continue;
    }
    if (!TableWalk(from, to, table, salvage).run()) return false;
  }
  return fw::execute(to, "COMMIT;") == SQLITE_OK;
}

// The damaged file, read-only, as SQLite finds it.
sqlite3* openOld(const char* path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path, &raw, SQLITE_OPEN_READONLY, nullptr);
  return raw;
}

// A transaction that a cut left in the damaged file's journal is played
// back (or given up) while the file still has its name, so that the journal
// never meets the new file.
void settleJournal() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(GAME_DATABASE_FILE, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  fw::execute(db.get(), "PRAGMA journal_mode=PERSIST; SELECT count(*) FROM main.sqlite_master;");
}

bool copyFile(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = read(from, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count == 0;
    for (ssize_t done = 0; done < count;) {
      const ssize_t written = write(to, buffer + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
  }
}

// Keeps the damaged file's bytes as kDamagedCopyPath, whole (made under a
// temporary name and renamed over the last repair's).
bool keepDamagedCopy(Repair& repair) {
  fw::ReplacementFile copy = fw::ReplacementFile::lockFolder(kDamagedCopyPath, kDamagedCopyTemporaryPath, 0666);
  if (!copy.valid()) return fail(repair, kDamagedCopyPath, "cannot be made");
  const int from = open(GAME_DATABASE_FILE, O_RDONLY | O_CLOEXEC);
  const bool copied = from >= 0 && copyFile(from, copy.fd());
  const int error = errno;
  if (from >= 0) close(from);
  if (!copied) return fail(repair, kDamagedCopyPath, std::strerror(error));
  return copy.commit() || fail(repair, kDamagedCopyPath, std::strerror(errno));
}

// Its clusters first, then the file and its entry (folder_room.h).
bool syncFile(const char* path) {
  fw::syncFolderOf(path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced;
}

// Builds the new database under `temporaryPath` from the kept copy; true
// when it is whole and on the card.
bool buildRepaired(const char* temporaryPath, Repair& repair) {
  Connection from(openOld(kDamagedCopyPath));
  // Made here, so that its name's entries lie within one sector (folder_room.h).
  const int made = fw::openNewWithinOneSector(temporaryPath, O_WRONLY, fw::kSharedFileMode);
  if (made >= 0) close(made);
  sqlite3* raw = nullptr;
  sqlite3_open_v2(temporaryPath, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection to(raw);
  if (!from || !to || fw::execute(to.get(), kBuildSettings) != SQLITE_OK || !salvage(from.get(), to.get(), repair)) {
    return fail(repair, temporaryPath, to ? sqlite3_errmsg(to.get()) : "cannot be made");
  }
  // With the reserve a new database is made with, the repaired file never
  // grows in place either (database_file.h).
  if (!addDatabaseReserve(to.get())) return fail(repair, temporaryPath, sqlite3_errmsg(to.get()));
  if (sqlite3_close(to.release()) != SQLITE_OK || !syncFile(temporaryPath)) {
    return fail(repair, temporaryPath, "cannot be written");
  }
  return true;
}

// The one place that replaces the card's database: the new file is made
// whole and synced under this boot's temporary name and renamed over the
// old one, which keeps its name until then; a cut leaves the old file or the
// new one.
bool replaceWithRepaired(Repair& repair) {
  fw::ReplacementFile replacement = fw::ReplacementFile::lockSeparately(
      GAME_DATABASE_FILE, GAME_DATABASE_TEMPORARY_FILE, GAME_DATABASE_LOCK_FILE);
  if (!replacement.valid()) return fail(repair, GAME_DATABASE_FILE, "no temporary file can be made beside it");
  settleJournal();
  if (!keepDamagedCopy(repair)) return false;
  if (!buildRepaired(replacement.temporaryPath(), repair)) return false;
  return replacement.commit() || fail(repair, GAME_DATABASE_FILE, "cannot be replaced");
}

}  // namespace

long long Repair::saved() const {
  long long sum = 0;
  for (size_t i = 0; i < tableCount; ++i) sum += tables[i].saved;
  return sum;
}

bool Repair::lostAny() const {
  for (size_t i = 0; i < tableCount; ++i) {
    if (tables[i].lostRanges > 0 || tables[i].unreadable) return true;
  }
  return false;
}

bool repairDatabase(bool dryRun, Repair& repair) {
  if (databaseIsMissing()) {
    repair.missing = true;
    return true;
  }
  if (!dryRun) return replaceWithRepaired(repair);
  Connection from(openOld(GAME_DATABASE_FILE));
  Connection to(openInMemory());
  if (!from || !to) return fail(repair, GAME_DATABASE_FILE, "cannot be opened");
  return salvage(from.get(), to.get(), repair) || fail(repair, "memory", sqlite3_errmsg(to.get()));
}

}  // namespace playactivity
