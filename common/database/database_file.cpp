#include "database_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lock_wait.h"
#include "owners.h"
#include "replacement_file.h"
#include "sqlite_owners.h"

namespace fw {

namespace {

// The journals SQLite may have made beside a temporary file of this run.
void removeJournalsOf(const char* temporaryPath) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  for (const char* suffix : kSuffixes) {
    char journal[PATH_MAX];
    const int n = snprintf(journal, sizeof journal, "%s%s", temporaryPath, suffix);
    if (n > 0 && n < static_cast<int>(sizeof journal)) unlink(journal);
  }
}

// Commits that a power cut cannot undo, and as few files made and dropped on
// the card as can be. By default SQLite deletes the rollback journal at
// commit without syncing the folder: on the card's FAT file systems the
// journal's directory entry then lingers on the card after the call has
// returned, and the next open plays the committed transaction back out of
// it. A persistent journal is never deleted: a commit zeroes its header and
// syncs it (synchronous=FULL), so no folder change is needed, and its
// clusters stay allocated from one transaction to the next. A journal made
// anew for every transaction is what a cut most often catches half
// allocated (its directory entry on the card before the clusters it names),
// and a hot journal the driver cannot read makes it turn the whole card
// read-only.
constexpr char kDurableCommits[] = "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=FULL;";

// Runs every batch on a new database at `path`; true when all of them and
// the close succeeded (SQLite has then synced the file). The database's
// journal is made here too, kept as every later connection keeps it.
bool buildSchema(const char* path, const DatabaseFile& file) {
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection db(raw);
  if (opened != SQLITE_OK) return false;
  sqlite3_exec(db.get(), kDurableCommits, nullptr, nullptr, nullptr);
  for (size_t i = 0; i < file.schemaBatches; ++i) {
    if (sqlite3_exec(db.get(), file.schema[i], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return sqlite3_close(db.release()) == SQLITE_OK;
}

// Room made in the journal up front: the libraries' transactions journal a
// few pages each, so the journal's clusters are all allocated before the
// first of them, and a cut never meets the journal growing.
constexpr off_t kJournalRoom = 64 * 1024;

// The journal that building the schema left (its header zeroed, its
// clusters allocated) goes over to the database, which then finds it in
// place for its first transaction instead of making a new file on the card.
// It is made whole here: grown to its room and synced before any rename, so
// that no cut finds its directory entry naming more clusters than the FAT or
// the bitmap received (a journal the driver cannot follow turns the card
// read-only at the first transaction). Zeroes past a zeroed header are no
// transaction. The name of the journal to hand over, or null to make none
// (without it SQLite makes its own).
const char* prepareJournal(const char* temporaryPath, char (&journal)[PATH_MAX]) {
  const int n = snprintf(journal, sizeof journal, "%s-journal", temporaryPath);
  if (n <= 0 || n >= static_cast<int>(sizeof journal)) return nullptr;
  const FileDescriptor fd(open(journal, O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return nullptr;
  if (st.st_size < kJournalRoom && ftruncate(fd.get(), kJournalRoom) != 0) return nullptr;
  return fsync(fd.get()) == 0 ? journal : nullptr;
}

// Makes the database file with its schema unless another process made it
// meanwhile: one that was there when this one's turn came, or one that
// appeared while it built the schema (another program that makes the file by
// itself, or a creator whose turn ended early), which the rename never
// replaces: its rows stay.
void createDatabaseFile(const DatabaseFile& file) {
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  if (!replacement.valid() || replacement.targetExists()) return;
  if (buildSchema(replacement.temporaryPath(), file)) {
    char journal[PATH_MAX], databaseJournal[PATH_MAX];
    const int n = snprintf(databaseJournal, sizeof databaseJournal, "%s-journal", file.path);
    const bool named = n > 0 && n < static_cast<int>(sizeof databaseJournal);
    replacement.commitUnlessExists(prepareJournal(replacement.temporaryPath(), journal),
                                   named ? databaseJournal : nullptr);
  }
  // Uncommitted, the replacement removes the temporary file on its way out;
  // its journal goes here.
  removeJournalsOf(replacement.temporaryPath());
}

}  // namespace

sqlite3* openDatabase(const DatabaseFile& file, OpenFailureReport reportFailure) {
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
    if (reportFailure != nullptr) reportFailure(sqlite3_errmsg(db.get()));
    return nullptr;
  }
  waitForLocks(db.get());
  sqlite3_exec(db.get(), kDurableCommits, nullptr, nullptr, nullptr);
  return db.release();
}

}  // namespace fw
