#include "database_file.h"

#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_wait.h"
#include "replacement_file.h"
#include "sqlite_owners.h"

namespace fw {

namespace {

// An earlier creator killed half-way may have left a journal beside the
// temporary file; SQLite would play it back into the fresh file.
void removeLeftJournals(const char* temporaryPath) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  for (const char* suffix : kSuffixes) {
    char journal[PATH_MAX];
    const int n = snprintf(journal, sizeof journal, "%s%s", temporaryPath, suffix);
    if (n > 0 && n < static_cast<int>(sizeof journal)) unlink(journal);
  }
}

// Runs every batch on a new database at `path`; true when all of them and
// the close succeeded (SQLite has then synced the file).
bool buildSchema(const char* path, const DatabaseFile& file) {
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection db(raw);
  if (opened != SQLITE_OK) return false;
  for (size_t i = 0; i < file.schemaBatches; ++i) {
    if (sqlite3_exec(db.get(), file.schema[i], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return sqlite3_close(db.release()) == SQLITE_OK;
}

// Makes the database file with its schema unless another process made it
// while this one waited for its turn.
void createDatabaseFile(const DatabaseFile& file) {
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  if (!replacement.valid() || replacement.targetExists()) return;
  removeLeftJournals(file.temporaryPath);
  unlink(file.temporaryPath);  // a leftover of a creator that was killed
  if (buildSchema(file.temporaryPath, file)) replacement.commit();
  // Uncommitted, the replacement removes the temporary file on its way out.
}

}  // namespace

sqlite3* openDatabase(const DatabaseFile& file) {
  // Usually there already; a failure shows up as a failed open below.
  mkdir(file.folder, file.folderMode);
  // A lock file still there means a creator was killed after the rename:
  // taking the turn once more clears what it left.
  if (access(file.path, F_OK) != 0 || access(file.lockPath, F_OK) == 0) createDatabaseFile(file);

  // Opening without creating: a file that could not be made is reported,
  // not left behind empty and without tables.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.path, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    // errmsg copes with the null handle SQLite leaves when it is out of memory.
    puts(sqlite3_errmsg(db.get()));
    return nullptr;
  }
  waitForLocks(db.get());
  return db.release();
}

}  // namespace fw
