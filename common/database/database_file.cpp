#include "database_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "database_replacement.h"
#include "file_modes.h"
#include "folder_room.h"
#include "journal_file.h"
#include "lock_wait.h"
#include "owners.h"
#include "replacement_file.h"
#include "reserve_vfs.h"
#include "sqlite_calls.h"
#include "sqlite_owners.h"

namespace fw {

namespace {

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

// Staying inside the file. Debian's SQLite overwrites freed pages with
// zeroes (secure_delete ON), which journals every page a statement frees:
// FAST clears them only where it costs nothing. Temporary tables and sorts
// in memory never make files on the card.
constexpr char kInsideTheFile[] = "PRAGMA secure_delete=FAST; PRAGMA temp_store=MEMORY;";

// What a freshly opened connection asks of the database; -1 when it cannot
// be read.
long long pragmaNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return -1;
  const Statement stmt(raw);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : -1;
}

// The schema is built on a new file without a journal: nothing but this
// boot's temporary name knows the file, and a batch that fails drops it
// whole. So SQLite makes no file here by itself: the temporary file is made
// first (its name's entries within one sector, folder_room.h), and the
// journal that the database takes along is made whole afterwards
// (prepareJournal).
// SQLite does not sync it either: once the file is whole and closed, its
// clusters are synced before its entry (folder_room.h), then the file.
constexpr char kBuildOnNewFile[] = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;";

bool syncNewFile(const char* path) {
  syncFolderOf(path);
  const FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd.valid() && fsync(fd.get()) == 0;
}

// Runs every batch on a new database at `path`; true when all of them, the
// close and the sync succeeded.
bool buildSchema(const char* path, const DatabaseFile& file) {
  const int made = openNewWithinOneSector(path, O_WRONLY, kSharedFileMode);
  if (made < 0) return false;
  close(made);
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE, nullptr);
  Connection db(raw);
  if (opened != SQLITE_OK) return false;
  sqlite3_exec(db.get(), kBuildOnNewFile, nullptr, nullptr, nullptr);
  sqlite3_exec(db.get(), kInsideTheFile, nullptr, nullptr, nullptr);
  for (size_t i = 0; i < file.schemaBatches; ++i) {
    if (sqlite3_exec(db.get(), file.schema[i], nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return addReserve(db.get(), file.reserve.pages) && sqlite3_close(db.release()) == SQLITE_OK &&
         syncNewFile(path);
}

// A journal made whole beside the new file (journal_file.h) goes over to the
// database, which then finds it in place for its first transaction instead
// of making a new file on the card. The name of the journal to hand over, or
// null to make none (without it the first open replaces the database to
// give it one).
const char* prepareJournal(const char* temporaryPath, long room, char (&journal)[PATH_MAX]) {
  return journalPathOf(temporaryPath, journal) && makeWholeJournal(journal, room) ? journal : nullptr;
}

// Makes the database file with its schema unless another process made it
// meanwhile: one that was there when this one's turn came, or one that
// appeared while it built the schema (another program that makes the file by
// itself, or a creator whose turn ended early), which the rename never
// replaces: its rows stay.
void createDatabaseFile(const DatabaseFile& file, bool emptyIsACreatorsLeftover) {
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  const bool replaceEmpty = emptyIsACreatorsLeftover && replacement.targetIsEmpty();
  if (!replacement.valid() || (replacement.targetExists() && !replaceEmpty)) return;
  if (buildSchema(replacement.temporaryPath(), file)) {
    char journal[PATH_MAX], databaseJournal[PATH_MAX];
    const bool named = journalPathOf(file.path, databaseJournal);
    const char* side = prepareJournal(replacement.temporaryPath(), file.journalRoom, journal);
    if (replaceEmpty) {
      replacement.commitUnlessFilled(side, named ? databaseJournal : nullptr);
    } else {
      replacement.commitUnlessExists(side, named ? databaseJournal : nullptr);
    }
  }
  // Uncommitted, the replacement removes the temporary file on its way out;
  // its journal goes here.
  removeJournalsOf(replacement.temporaryPath());
}

// A database made by another program (or whose journal was lost) gets a
// whole journal of its own before any transaction: a journal that SQLite
// would make and grow under its name is refused by the reserve layer.
void supplyMissingJournal(const DatabaseFile& file) {
  char journal[PATH_MAX];
  struct stat st;
  if (!journalPathOf(file.path, journal) || lstat(journal, &st) == 0 || errno != ENOENT) return;
  ReplacementFile turn = ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  char temporaryJournal[PATH_MAX];
  if (turn.valid() && journalPathOf(turn.temporaryPath(), temporaryJournal)) {
    supplyJournal(temporaryJournal, journal, file.journalRoom);
  }
}

// What an open decides on, read in one read transaction: each statement
// outside a transaction takes the lock and reads the header anew, which
// an ordinary call would pay for several times over.
struct FileFigures {
  long long pages = -1;
  long long freePages = -1;
  long long pageSize = -1;
};

// No connection may make the file longer than it is now.
void limitToFile(sqlite3* db, long long pages) {
  if (pages <= 0) return;
  char limit[64];
  snprintf(limit, sizeof limit, "PRAGMA max_page_count=%lld;", pages);
  sqlite3_exec(db, limit, nullptr, nullptr, nullptr);
}

// Sets a new connection up (its journal, its syncs, staying inside the
// file) and reads the figures, in one read transaction.
FileFigures setUpAndLimit(sqlite3* db) {
  FileFigures figures;
  if (sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) return figures;
  // Reading a header field needs no schema: the read transaction is open
  // before the first statement that does, which then loads the schema in it
  // rather than in a transaction of its own.
  pragmaNumber(db, "PRAGMA schema_version;");
  sqlite3_exec(db, kDurableCommits, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kInsideTheFile, nullptr, nullptr, nullptr);
  figures.pages = pragmaNumber(db, "PRAGMA page_count;");
  figures.freePages = pragmaNumber(db, "PRAGMA freelist_count;");
  figures.pageSize = pragmaNumber(db, "PRAGMA page_size;");
  limitToFile(db, figures.pages);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  return figures;
}

// True when the database has fewer free pages than its reserve's minimum,
// or its journal lacks its room; never for a file that is no database with
// pages (an empty file is opened as it is).
bool needsReplacement(const FileFigures& figures, const DatabaseFile& file) {
  if (figures.pages <= 0) return false;
  if (figures.freePages >= 0 && figures.freePages < file.reserve.minimumFree) return true;
  char journal[PATH_MAX];
  return journalPathOf(file.path, journal) && !journalIsWhole(journal, file.journalRoom);
}

bool renewedWhileOpen(const DatabaseFile& file, Growth growth) {
  return file.renewal == Renewal::AlsoWhileOpen && growth == Growth::AtOpen;
}

}  // namespace

bool addReserve(sqlite3* db, long long pages) {
  const long long freePages = pragmaNumber(db, "PRAGMA freelist_count;");
  const long long pageSize = pragmaNumber(db, "PRAGMA page_size;");
  if (freePages < 0 || pageSize <= 0) return false;
  if (freePages >= pages) return true;
  // The blob takes the free pages first and then grows the file; dropped,
  // all of its pages are free. Each overflow page holds its page less a
  // 4-byte link.
  char fill[256];
  snprintf(fill, sizeof fill,
           "CREATE TABLE fw_reserve_filler(x);"
           "INSERT INTO fw_reserve_filler VALUES(zeroblob(%lld));"
           "DROP TABLE fw_reserve_filler;",
           pages * (pageSize - 4));
  return execute(db, fill) == SQLITE_OK;
}

bool isInterruptedCreation(const char* path, const char* lockPath) {
  struct stat st;
  return access(lockPath, F_OK) == 0 && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

sqlite3* openDatabase(const DatabaseFile& file, OpenFailureReport reportFailure, Growth growth) {
  // Usually there already; a failure shows up as a failed open below.
  makeFolderWithRoom(file.folder, file.folderMode);
  // A lock file still there means a creator was killed after the rename:
  // taking the turn once more clears what it left.
  // A lock file still there means a creator was cut or killed after it took
  // its turn: taking the turn once more clears what it left, and an empty
  // file at the name is then that creator's, its rename cut before the new
  // entry named its clusters (replacement_file.h), and is made afresh. An
  // empty file that no creator left is opened as it is.
  const bool creatorInterrupted = access(file.lockPath, F_OK) == 0;
  if (creatorInterrupted || access(file.path, F_OK) != 0) createDatabaseFile(file, creatorInterrupted);

  // Opening without creating: a file that could not be made is reported,
  // not left behind empty and without tables.
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.path, &raw, SQLITE_OPEN_READWRITE, reserveVfsName());
  Connection db(raw);
  if (rc != SQLITE_OK) {
    // errmsg copes with the null handle SQLite leaves when it is out of memory.
    if (reportFailure != nullptr) reportFailure(sqlite3_errmsg(db.get()));
    return nullptr;
  }
  waitForLocks(db.get());
  const FileFigures figures = setUpAndLimit(db.get());
  if (figures.pages > 0) supplyMissingJournal(file);
  // Growth happens here, at an open, never inside a caller's transaction (for
  // a file renewed while open, also before a transaction's first lock). A
  // replacement that fails leaves the database as it was, still usable
  // within what is left of its reserve.
  if (growth == Growth::AtOpen && needsReplacement(figures, file) &&
      roomForACopy(file, figures.pages, figures.pageSize) &&
      replaceDatabase(db.get(), file, nullptr) == Replacement::Replaced) {
    limitToFile(db.get(), pragmaNumber(db.get(), "PRAGMA page_count;"));
  }
  // From here on the layer renews the reserve itself, before a transaction
  // that would find it low reads a page.
  if (renewedWhileOpen(file, growth)) {
    renewReserveWhileOpen(db.get(), {file.reserve.minimumFree, renewWhileOpen, &file});
  }
  return db.release();
}

}  // namespace fw
