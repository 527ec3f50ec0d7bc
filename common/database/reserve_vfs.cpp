#include "reserve_vfs.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <string.h>
#include <unistd.h>

namespace fw {

namespace {

constexpr char kVfsName[] = "fw-reserve";

// One open file of the layer. The "unix" layer's own file lives in one of
// two slots after this header: a database file that has moved is opened
// again into the other slot, and the old one is closed only once the new
// one is open, so a failed reopening leaves a file that still works.
struct GuardedFile {
  sqlite3_file base;
  sqlite3_vfs* unix;
  const char* name;    // SQLite's, alive until the file is closed
  int openFlags;
  bool guarded;        // the database or its journal: never changes size
  bool database;       // the database itself: followed when it moves
  int lockLevel;
  int active;          // the slot in use
  size_t slotSize;
  ReserveRenewal renewal;   // renew null: renewed at an open only
  long long failedAtFree;   // the free pages when a renewal last failed, or -1
};

sqlite3_vfs gVfs;
pthread_once_t gRegistered = PTHREAD_ONCE_INIT;
bool gAvailable = false;

size_t alignedSize(size_t size) { return (size + 7) & ~static_cast<size_t>(7); }

GuardedFile* guardedOf(sqlite3_file* file) { return reinterpret_cast<GuardedFile*>(file); }

sqlite3_file* slot(GuardedFile* file, int index) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + alignedSize(sizeof *file) +
                                         static_cast<size_t>(index) * file->slotSize);
}

sqlite3_file* real(sqlite3_file* file) {
  GuardedFile* guarded = guardedOf(file);
  return slot(guarded, guarded->active);
}

int closeFile(sqlite3_file* file) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods != nullptr ? underlying->pMethods->xClose(underlying) : SQLITE_OK;
}

int readFile(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xRead(underlying, data, amount, offset);
}

// The guard itself: a write that would make the file longer is refused, as
// a full card would refuse it.
int writeFile(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  sqlite3_file* underlying = real(file);
  if (guardedOf(file)->guarded) {
    sqlite3_int64 size = 0;
    const int rc = underlying->pMethods->xFileSize(underlying, &size);
    if (rc != SQLITE_OK) return rc;
    if (offset + amount > size) return SQLITE_FULL;
  }
  return underlying->pMethods->xWrite(underlying, data, amount, offset);
}

// A hot rollback truncates the database to its page count and a commit may
// truncate the journal; the files keep their size (a persistent journal's
// zeroed header is what ends a transaction, not its length).
int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
  if (guardedOf(file)->guarded) return SQLITE_OK;
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xTruncate(underlying, size);
}

int syncFile(sqlite3_file* file, int flags) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xSync(underlying, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xFileSize(underlying, size);
}

// True when the file is no longer the one at its name (the "unix" layer
// compares the inodes; a name that is gone counts as moved).
bool hasMoved(GuardedFile* file) {
  if (!file->database) return false;
  sqlite3_file* underlying = slot(file, file->active);
  int moved = 0;
  underlying->pMethods->xFileControl(underlying, SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

// Opens the file at the name into the free slot and closes the old one; on
// failure the old one stays in use. Never creates a file at the name.
int reopen(GuardedFile* file) {
  const int next = 1 - file->active;
  sqlite3_file* fresh = slot(file, next);
  memset(fresh, 0, file->slotSize);
  int outFlags = 0;
  const int flags = file->openFlags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE);
  const int rc = file->unix->xOpen(file->unix, file->name, fresh, flags, &outFlags);
  if (rc != SQLITE_OK) {
    if (fresh->pMethods != nullptr) fresh->pMethods->xClose(fresh);
    return rc;
  }
  sqlite3_file* old = slot(file, file->active);
  old->pMethods->xClose(old);
  file->active = next;
  file->failedAtFree = -1;
  return SQLITE_OK;
}

int followMove(GuardedFile* file) { return hasMoved(file) ? reopen(file) : SQLITE_OK; }

// Before a transaction's first lock on a file renewed while open: a reserve
// below its minimum is renewed now, before the transaction reads a page
// (SQLite's cache of the old file is dropped when it finds the new file's
// change counter). After a renewal that failed, the next try waits until
// more pages are used. True when the renewal ran (the file may have moved).
bool renewIfLow(GuardedFile* file) {
  const ReserveRenewal& renewal = file->renewal;
  if (renewal.renew == nullptr) return false;
  sqlite3_file* underlying = slot(file, file->active);
  HeaderFigures figures;
  if (!readHeaderFigures(underlying, figures) || figures.freePages >= renewal.minimumFree) return false;
  if (file->failedAtFree >= 0 && figures.freePages >= file->failedAtFree) return false;
  file->failedAtFree = renewal.renew(underlying, renewal.context) ? -1 : figures.freePages;
  return true;
}

// A transaction starts with the shared lock, taken from no lock: a file that
// moved meanwhile is let go and the one at the name opened, as a new
// connection would, and a low reserve is renewed. Only then: a replacement
// renames the file only while it holds the exclusive lock on it, so a file
// this connection holds any lock on stays at its name until the lock is let
// go.
int lockFile(sqlite3_file* file, int level) {
  GuardedFile* guarded = guardedOf(file);
  if (guarded->lockLevel == SQLITE_LOCK_NONE && level != SQLITE_LOCK_SHARED) {
    if (hasMoved(guarded)) return SQLITE_BUSY;
  } else if (guarded->lockLevel == SQLITE_LOCK_NONE) {
    int rc = followMove(guarded);
    if (rc == SQLITE_OK && renewIfLow(guarded)) rc = followMove(guarded);
    if (rc != SQLITE_OK) return rc;
  }
  sqlite3_file* underlying = real(file);
  const int rc = underlying->pMethods->xLock(underlying, level);
  if (rc == SQLITE_OK) guarded->lockLevel = level;
  return rc;
}

int unlockFile(sqlite3_file* file, int level) {
  sqlite3_file* underlying = real(file);
  const int rc = underlying->pMethods->xUnlock(underlying, level);
  if (rc == SQLITE_OK) guardedOf(file)->lockLevel = level;
  return rc;
}

// Before playing a journal back, SQLite asks, holding the shared lock,
// whether another connection holds the reserved lock. A moved file would
// answer for a journal that belongs to the file now at the name; the shared
// lock was taken on the file at the name (lockFile), which stays there.
int checkReservedLock(sqlite3_file* file, int* held) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xCheckReservedLock(underlying, held);
}

int fileControl(sqlite3_file* file, int op, void* argument) {
  // Size hints and chunk sizes would grow the file ahead of its writes.
  if (guardedOf(file)->guarded && (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE)) {
    return SQLITE_OK;
  }
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xFileControl(underlying, op, argument);
}

int sectorSize(sqlite3_file* file) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xSectorSize(underlying);
}

int deviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xDeviceCharacteristics(underlying);
}

int shmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** memory) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xShmMap(underlying, page, pageSize, extend, memory);
}

int shmLock(sqlite3_file* file, int offset, int n, int flags) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xShmLock(underlying, offset, n, flags);
}

void shmBarrier(sqlite3_file* file) {
  sqlite3_file* underlying = real(file);
  underlying->pMethods->xShmBarrier(underlying);
}

int shmUnmap(sqlite3_file* file, int deleteFlag) {
  sqlite3_file* underlying = real(file);
  return underlying->pMethods->xShmUnmap(underlying, deleteFlag);
}

// Version 2: no memory mapping, whose pages would outlive a reopening.
const sqlite3_io_methods kMethods = {
    2,          closeFile, readFile,          writeFile,   truncateFile,
    syncFile,   fileSize,  lockFile,          unlockFile,  checkReservedLock,
    fileControl, sectorSize, deviceCharacteristics, shmMap, shmLock,
    shmBarrier, shmUnmap,  nullptr,           nullptr};

// A rollback journal that is already there (the persistent one, whose name
// was synced with its folder when it was made) is opened as it is: asked to
// create it, the "unix" layer would sync the folder at the journal's first
// sync, a cache flush of the card in every transaction, for a name that
// needs none. SQLITE_CANTOPEN when it is not there (or is not a journal to
// open so): the caller then opens it as asked, with the folder's sync.
int openExistingJournal(sqlite3_vfs* unix, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  const bool journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && (flags & SQLITE_OPEN_CREATE) != 0 &&
                       (flags & SQLITE_OPEN_EXCLUSIVE) == 0;
  if (!journal) return SQLITE_CANTOPEN;
  return unix->xOpen(unix, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
}

int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  GuardedFile* guarded = guardedOf(file);
  sqlite3_vfs* unix = static_cast<sqlite3_vfs*>(vfs->pAppData);
  memset(guarded, 0, sizeof *guarded);
  guarded->unix = unix;
  guarded->name = name;
  guarded->openFlags = flags;
  guarded->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  guarded->guarded = guarded->database || (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  guarded->slotSize = alignedSize(static_cast<size_t>(unix->szOsFile));
  guarded->failedAtFree = -1;
  sqlite3_file* underlying = slot(guarded, 0);
  memset(underlying, 0, guarded->slotSize);
  int rc = openExistingJournal(unix, name, underlying, flags, outFlags);
  if (rc == SQLITE_CANTOPEN) {
    if (underlying->pMethods != nullptr) underlying->pMethods->xClose(underlying);
    memset(underlying, 0, guarded->slotSize);
    rc = unix->xOpen(unix, name, underlying, flags, outFlags);
  }
  // SQLite calls xClose after a failed open only when pMethods is set.
  guarded->base.pMethods = underlying->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

// A rollback journal of the layer's databases is never deleted: its header
// is zeroed and synced instead, which ends it as the persistent journal mode
// ends a transaction, and the file keeps its clusters. The libraries'
// connections are persistent only once their first read is done, and that
// read plays back a hot journal that another program's killed writer left
// (its default mode deletes the journal); on FAT a cut in the deletion can
// leave the journal's entry naming freed clusters, and the next read of it
// sets the card read-only. Other files (temporary journals of a copy,
// super-journals) are deleted as the "unix" layer deletes them.
bool isRollbackJournal(const char* name) {
  constexpr char kSuffix[] = "-journal";
  const size_t length = strlen(name), suffix = sizeof kSuffix - 1;
  return length > suffix && strcmp(name + length - suffix, kSuffix) == 0 &&
         strstr(name, ".tmp-journal") == nullptr;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  sqlite3_vfs* unix = static_cast<sqlite3_vfs*>(vfs->pAppData);
  if (!isRollbackJournal(name)) return unix->xDelete(unix, name, syncFolder);
  const int fd = open(name, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
  // The header's first 28 bytes: SQLite reads a journal whose first byte is
  // zero as no journal at all.
  static const char kZeroHeader[28] = {};
  const bool zeroed = pwrite(fd, kZeroHeader, sizeof kZeroHeader, 0) == static_cast<ssize_t>(sizeof kZeroHeader) &&
                      fdatasync(fd) == 0;
  close(fd);
  return zeroed ? SQLITE_OK : SQLITE_IOERR_DELETE;
}

#define FORWARD(member) \
  [](sqlite3_vfs* vfs, auto... args) { return static_cast<sqlite3_vfs*>(vfs->pAppData)->member(static_cast<sqlite3_vfs*>(vfs->pAppData), args...); }

void registerLayer() {
  sqlite3_vfs* unix = sqlite3_vfs_find("unix");
  if (unix == nullptr) return;
  gVfs = *unix;
  gVfs.iVersion = unix->iVersion < 3 ? unix->iVersion : 3;
  gVfs.szOsFile = static_cast<int>(alignedSize(sizeof(GuardedFile)) +
                                   2 * alignedSize(static_cast<size_t>(unix->szOsFile)));
  gVfs.pNext = nullptr;
  gVfs.zName = kVfsName;
  gVfs.pAppData = unix;
  gVfs.xOpen = openFile;
  gVfs.xDelete = deleteFile;
  gVfs.xAccess = FORWARD(xAccess);
  gVfs.xFullPathname = FORWARD(xFullPathname);
  gVfs.xDlOpen = FORWARD(xDlOpen);
  gVfs.xDlError = FORWARD(xDlError);
  gVfs.xDlSym = [](sqlite3_vfs* vfs, void* handle, const char* symbol) {
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    return base->xDlSym(base, handle, symbol);
  };
  gVfs.xDlClose = FORWARD(xDlClose);
  gVfs.xRandomness = FORWARD(xRandomness);
  gVfs.xSleep = FORWARD(xSleep);
  gVfs.xCurrentTime = FORWARD(xCurrentTime);
  gVfs.xGetLastError = FORWARD(xGetLastError);
  if (gVfs.iVersion >= 2) gVfs.xCurrentTimeInt64 = FORWARD(xCurrentTimeInt64);
  if (gVfs.iVersion >= 3) {
    gVfs.xSetSystemCall = FORWARD(xSetSystemCall);
    gVfs.xGetSystemCall = FORWARD(xGetSystemCall);
    gVfs.xNextSystemCall = FORWARD(xNextSystemCall);
  }
  gAvailable = sqlite3_vfs_register(&gVfs, 0) == SQLITE_OK;
}

#undef FORWARD

unsigned bigEndian(const unsigned char* bytes, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

bool readHeaderFigures(sqlite3_file* database, HeaderFigures& figures) {
  static const char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  unsigned char header[100];
  if (database == nullptr || database->pMethods == nullptr ||
      database->pMethods->xRead(database, header, sizeof header, 0) != SQLITE_OK ||
      memcmp(header, kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const unsigned pageSize = bigEndian(header + 16, 2);
  figures.pageSize = pageSize == 1 ? 65536 : pageSize;
  figures.pages = bigEndian(header + 28, 4);
  figures.freePages = bigEndian(header + 36, 4);
  return figures.pageSize >= 512;
}

bool renewReserveWhileOpen(sqlite3* db, const ReserveRenewal& renewal) {
  sqlite3_file* file = nullptr;
  if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &kMethods) {
    return false;
  }
  guardedOf(file)->renewal = renewal;
  guardedOf(file)->failedAtFree = -1;
  return true;
}

const char* reserveVfsName() {
  // Registered at the first use, never by a constructor: the libraries run
  // no code when they are loaded.
  pthread_once(&gRegistered, registerLayer);
  return gAvailable ? kVfsName : nullptr;
}

}  // namespace fw
