#include "replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_modes.h"

namespace fw {

namespace {

// A failed lock gives up after this many rounds of "the file was renamed or
// removed while we waited": each round means another writer finished.
constexpr int kLockRounds = 16;

// Takes an exclusive lock on `fd`, waiting for it. A file system without
// locks counts as locked: writing unguarded beats not writing at all.
bool lockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
  }
  return true;
}

// True while `fd` is still the file named `path`: the previous holder of the
// lock may have renamed or removed it while this one waited.
bool stillNamed(int fd, const char* path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Opens `path` (created with `mode` if missing) and locks it, as the one
// writer at work. The descriptor, or -1. Closing it releases the lock.
int openLocked(const char* path, int access, mode_t mode) {
  for (int round = 0; round < kLockRounds; ++round) {
    const int fd = open(path, access | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return -1;
    if (lockExclusive(fd) && stillNamed(fd, path)) return fd;
    close(fd);
  }
  return -1;
}

HeapText copyText(const char* text) { return HeapText(text ? strdup(text) : nullptr); }

// fsync that accepts file systems which cannot sync this kind of file.
bool syncToDisk(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

// The folder part of `path`, into `folder`; false when it does not fit.
bool folderOf(const char* path, char (&folder)[PATH_MAX]) {
  const int n = snprintf(folder, sizeof folder, "%s", path);
  if (n < 0 || n >= static_cast<int>(sizeof folder)) return false;
  char* slash = strrchr(folder, '/');
  if (slash == nullptr) {
    strcpy(folder, ".");
  } else if (slash == folder) {
    slash[1] = '\0';
  } else {
    *slash = '\0';
  }
  return true;
}

// Makes a rename into the folder of `path` durable, with `fd` the renamed
// file's descriptor or -1 when no descriptor of it may be opened. The
// kernel's FAT driver writes a renamed file's directory entry (first cluster
// and size) only when it writes the file's inode back, up to half a minute
// after the rename, while the clusters of the file it replaced are freed at
// once: a power cut in between finds the name pointing at freed clusters,
// and neither the old file nor the new one. Syncing the folder does not write
// the file's inode; syncing the file (or the whole file system) does. The
// folder's own sync comes last and flushes the card's cache. Best effort:
// some file systems refuse to sync a folder.
void syncRename(int fd, const char* path) {
  char folder[PATH_MAX];
  if (!folderOf(path, folder)) return;
  const FileDescriptor dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd >= 0) {
    fsync(fd);
  } else if (dir.valid()) {
    syncfs(dir.get());
  }
  if (dir.valid()) fsync(dir.get());
}

}  // namespace

ReplacementFile ReplacementFile::lockTemporary(const char* path, const char* temporaryPath,
                                               mode_t mode) {
  ReplacementFile file;
  file.path_ = copyText(path);
  file.temporaryPath_ = copyText(temporaryPath);
  if (!file.path_ || !file.temporaryPath_) return file;
  file.ownsTemporary_ = true;
  file.lock_.reset(openLocked(temporaryPath, O_WRONLY, mode));
  // Whatever an earlier writer left in it is not ours.
  if (file.valid() && ftruncate(file.lock_.get(), 0) != 0) file.release();
  return file;
}

ReplacementFile ReplacementFile::lockSeparately(const char* path, const char* temporaryPath,
                                                const char* lockPath) {
  ReplacementFile file;
  file.path_ = copyText(path);
  file.temporaryPath_ = copyText(temporaryPath);
  file.lockPath_ = copyText(lockPath);
  if (!file.path_ || !file.temporaryPath_ || !file.lockPath_) return file;
  file.lock_.reset(openLocked(lockPath, O_RDONLY, kSharedFileMode));
  return file;
}

ReplacementFile::~ReplacementFile() { release(); }

void ReplacementFile::release() {
  if (!lock_.valid()) return;
  // Only the holder of the turn may touch the temporary file.
  if (!committed_) unlink(temporaryPath_.get());
  // A separate lock file is removed while still held: a writer waiting on it
  // finds it no longer named and takes a fresh one, so none is left behind.
  if (lockPath_) unlink(lockPath_.get());
  lock_.reset();  // ends the turn
}

bool ReplacementFile::targetExists() const { return access(path_.get(), F_OK) == 0; }

bool ReplacementFile::commit() {
  if (!valid() || committed_) return false;
  if (ownsTemporary_ && !syncToDisk(lock_.get())) return false;
  if (rename(temporaryPath_.get(), path_.get()) != 0) return false;
  committed_ = true;
  // The descriptor of a separate lock is not the file's: without one of its
  // own, the file is synced with the rest of the file system.
  syncRename(fd(), path_.get());
  return true;
}

}  // namespace fw
