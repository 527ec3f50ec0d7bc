// Taking turns on a temporary file: writers that replace a file by renaming a
// temporary one over it lock the temporary file first, so that two of them
// never write it at once. Header-only, for the libraries and for quoril alike.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace locked_file {

// Takes an exclusive lock on `fd`, waiting for it. A file system without
// locks counts as locked: writing unguarded beats not writing at all.
inline bool lockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
  }
  return true;
}

// True while `fd` is still the file named `path`: the previous holder of the
// lock may have renamed it away while this one waited.
inline bool stillNamed(int fd, const char* path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Opens `path` (created with `mode` if missing; `access` is O_WRONLY or
// O_RDWR) and locks it, as the one writer at work on it. The descriptor, or
// -1. Closing it releases the lock.
inline int openLocked(const char* path, int access, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open(path, access | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return -1;
    if (lockExclusive(fd) && stillNamed(fd, path)) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace locked_file
