#include "database_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "folder_room.h"
#include "journal_file.h"
#include "lock_wait.h"
#include "owners.h"
#include "write_all.h"
#include "replacement_file.h"
#include "reserve_vfs.h"
#include "sqlite_calls.h"
#include "sqlite_owners.h"

namespace fw {

namespace {

// The copy is written once, under its temporary name, and synced as a whole
// before the rename: no journal (a failure drops it), no sync per
// statement.
constexpr char kCopySettings[] =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA secure_delete=FAST; "
    "PRAGMA temp_store=MEMORY;";

long long pragmaNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return -1;
  const Statement stmt(raw);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : -1;
}

// This thread is replacing a database, holding the creators' turn: the
// layer's renewal on one of its connections must not take the turn again
// (a second lock of the turn's file in one process waits for itself).
// Initial-exec TLS, as lock_wait's.
__attribute__((tls_model("initial-exec"))) thread_local bool tReplacing = false;

class ReplacingHere {
 public:
  ReplacingHere() { tReplacing = true; }
  ~ReplacingHere() { tReplacing = false; }
  ReplacingHere(const ReplacingHere&) = delete;
  ReplacingHere& operator=(const ReplacingHere&) = delete;
};

// The database as it stands into a new file at `copyPath`, read through the
// live connection's own file while it holds the exclusive lock (SQLite's
// backup refuses a source in a write transaction, and no other connection
// may read while the lock is held). The lock was taken after any hot
// journal had been played back, and nothing is written, so the file is a
// whole database.
bool copyPages(sqlite3_file* file, const char* livePath, const char* copyPath) {
  sqlite3_int64 size = 0;
  struct stat st;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || stat(livePath, &st) != 0) return false;
  const FileDescriptor copy(openNewWithinOneSector(copyPath, O_WRONLY, st.st_mode & 0777));
  if (!copy.valid()) return false;
  char buffer[64 * 1024];
  for (sqlite3_int64 offset = 0; offset < size;) {
    const int amount = size - offset < static_cast<sqlite3_int64>(sizeof buffer)
                           ? static_cast<int>(size - offset)
                           : static_cast<int>(sizeof buffer);
    if (file->pMethods->xRead(file, buffer, amount, offset) != SQLITE_OK ||
        !writeAll(copy.get(), std::string_view(buffer, static_cast<size_t>(amount)))) {
      return false;
    }
    offset += amount;
  }
  return true;
}

// The reserve after a replacement: the file's own reserve, or half the pages
// in use when that is more, so that a large database grows in large, rare
// steps.
long long reserveAfterGrowth(sqlite3* copy, const DatabaseFile& file) {
  const long long pages = pragmaNumber(copy, "PRAGMA page_count;");
  const long long freePages = pragmaNumber(copy, "PRAGMA freelist_count;");
  const long long inUse = pages > freePages && freePages >= 0 ? pages - freePages : 0;
  return inUse / 2 > file.reserve.pages ? inUse / 2 : file.reserve.pages;
}

// Syncs the copy's file through the descriptor its connection holds: after
// the rename, that writes the renamed file's directory entry on FAT.
void syncThroughConnection(void* context) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(static_cast<sqlite3*>(context), "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (file != nullptr && file->pMethods != nullptr) file->pMethods->xSync(file, SQLITE_SYNC_FULL);
}

bool syncCopy(sqlite3* copy) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(copy, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  return file != nullptr && file->pMethods != nullptr &&
         file->pMethods->xSync(file, SQLITE_SYNC_FULL) == SQLITE_OK;
}

// Builds the copy under the replacement's temporary name and renames it
// over the database; the exclusive lock on `source`, the live database's
// file, is held meanwhile.
Replacement copyAndReplace(sqlite3_file* source, const DatabaseFile& file, ReplacementFile& replacement,
                           const CopyFill* fill) {
  if (!copyPages(source, file.path, replacement.temporaryPath())) return Replacement::Failed;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(replacement.temporaryPath(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Closed last: its descriptor syncs the renamed file, and closing it in
  // SQLite's file layer keeps other connections' locks on the new file.
  Connection copy(raw);
  if (opened != SQLITE_OK || execute(copy.get(), kCopySettings) != SQLITE_OK) return Replacement::Failed;
  if (fill != nullptr && fill->fill != nullptr && !fill->fill(copy.get(), fill->context)) {
    return Replacement::FillFailed;
  }
  if (!addReserve(copy.get(), reserveAfterGrowth(copy.get(), file))) return Replacement::Failed;
  syncFolderOf(replacement.temporaryPath());  // its clusters before its entry names them
  if (!syncCopy(copy.get())) return Replacement::Failed;
  // The live journal stays when it has its room (it is not hot: this
  // connection holds the exclusive lock and wrote nothing); else the copy's
  // whole one takes its name.
  char liveJournal[PATH_MAX], copyJournal[PATH_MAX];
  if (!journalPathOf(file.path, liveJournal)) return Replacement::Failed;
  const bool newJournal = !journalIsWhole(liveJournal, file.journalRoom);
  if (newJournal && !(journalPathOf(replacement.temporaryPath(), copyJournal) &&
                      makeWholeJournal(copyJournal, file.journalRoom))) {
    return Replacement::Failed;
  }
  const ReplacementFile::SyncRenamed sync = {syncThroughConnection, copy.get()};
  return replacement.commitOverHeldFile(newJournal ? copyJournal : nullptr,
                                        newJournal ? liveJournal : nullptr, sync)
             ? Replacement::Replaced
             : Replacement::Failed;
}

long long monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The "unix" layer's file, taken up to the exclusive lock as SQLite takes
// it (shared, reserved, exclusive), each lock waited for as a statement
// waits for another process's (lock_wait.h); let go whole on destruction.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(sqlite3_file* file) : file_(file) {
    const long long deadline = monotonicMs() + kLockWaitMs;
    held_ = take(SQLITE_LOCK_SHARED, deadline) && take(SQLITE_LOCK_RESERVED, deadline) &&
            take(SQLITE_LOCK_EXCLUSIVE, deadline);
  }
  ~ExclusiveLock() { file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  bool held() const { return held_; }

 private:
  bool take(int level, long long deadline) {
    for (;;) {
      const int rc = file_->pMethods->xLock(file_, level);
      if (rc == SQLITE_OK) return true;
      if ((rc & 0xff) != SQLITE_BUSY || monotonicMs() >= deadline) return false;
      sqlite3_sleep(kLockPollMs);
    }
  }

  sqlite3_file* file_;
  bool held_ = false;
};

bool hasMoved(sqlite3_file* file) {
  int moved = 0;
  file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

// True when the database's journal holds a transaction that a process left
// unfinished (its first byte is not zero; read while the exclusive lock is
// held, so no writer is at work): SQLite plays it back at its next lock,
// and a copy taken before that would hold the half-written pages.
bool journalIsHot(const char* database) {
  char journal[PATH_MAX];
  if (!journalPathOf(database, journal)) return true;
  // A journal carries no locks: a descriptor of its own drops none.
  const FileDescriptor fd(open(journal, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errno != ENOENT;
  unsigned char first = 0;
  const ssize_t n = pread(fd.get(), &first, 1, 0);
  return n < 0 || (n == 1 && first != 0);
}

}  // namespace

bool roomForACopy(const DatabaseFile& file, long long pages, long long pageSize) {
  struct statvfs card;
  if (pages <= 0 || pageSize <= 0 || statvfs(file.folder, &card) != 0) return false;
  const long long needed = (pages + pages / 2 + file.reserve.pages) * pageSize + file.journalRoom;
  return static_cast<long long>(card.f_bavail) * static_cast<long long>(card.f_frsize) > needed;
}

bool renewWhileOpen(sqlite3_file* database, const void* context) {
  const DatabaseFile& file = *static_cast<const DatabaseFile*>(context);
  HeaderFigures figures;
  if (tReplacing || !readHeaderFigures(database, figures) ||
      !roomForACopy(file, figures.pages, figures.pageSize)) {
    return false;
  }
  const ReplacingHere replacing;
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  if (!replacement.valid()) return false;
  // Another process's open may have renewed it while this one waited for
  // the turn: the layer follows the file to its name.
  if (hasMoved(database)) return true;
  const ExclusiveLock lock(database);
  if (!lock.held() || journalIsHot(file.path) || !readHeaderFigures(database, figures)) return false;
  if (figures.freePages >= file.reserve.minimumFree) return true;
  const Replacement outcome = copyAndReplace(database, file, replacement, nullptr);
  removeJournalsOf(replacement.temporaryPath());
  // The lock on the old file is let go here, after the new one is durable;
  // nothing was written to it.
  return outcome == Replacement::Replaced;
}

Replacement replaceDatabase(sqlite3* live, const DatabaseFile& file, const CopyFill* fill) {
  const ReplacingHere replacing;
  // Replacers take turns on the creators' lock, with this boot's temporary
  // name (earlier boots' leftovers are never touched).
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  if (!replacement.valid()) return Replacement::Failed;
  // No other connection reads or writes the old file from here on; a hot
  // journal is played back first.
  if (execute(live, "BEGIN EXCLUSIVE;") != SQLITE_OK) return Replacement::Failed;
  sqlite3_file* source = nullptr;
  sqlite3_file_control(live, "main", SQLITE_FCNTL_FILE_POINTER, &source);
  const Replacement outcome = source != nullptr && source->pMethods != nullptr
                                  ? copyAndReplace(source, file, replacement, fill)
                                  : Replacement::Failed;
  // The old file is let go only now, after the new one is durable. Nothing
  // was written to it.
  execute(live, "ROLLBACK;");
  removeJournalsOf(replacement.temporaryPath());
  return outcome;
}

}  // namespace fw
