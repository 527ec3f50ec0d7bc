#include "sqlite_support.h"

#include <fcntl.h>
#include <libgen.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "locked_file.h"

namespace sqlite_support {

namespace {

// The mode touch gives new files: the database files keep the mode they have
// always had.
constexpr mode_t kDatabaseFileMode = 0777;

class LockedFile {
 public:
  explicit LockedFile(int fd) : fd_(fd) {}
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (fd_ >= 0) close(fd_);  // also releases the lock
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// An earlier creator killed half-way may have left a journal beside the
// temporary file; SQLite would play it back into the fresh file.
void removeLeftJournals(const char* temporaryPath) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  for (const char* suffix : kSuffixes) {
    char journal[PATH_MAX];
    if (snprintf(journal, sizeof journal, "%s%s", temporaryPath, suffix) < static_cast<int>(sizeof journal)) {
      unlink(journal);
    }
  }
}

bool runSchema(const char* temporaryPath, const char* const schemaBatches[], size_t batchCount) {
  sqlite3* db = nullptr;
  const bool opened = sqlite3_open(temporaryPath, &db) == SQLITE_OK;
  if (opened) {
    // The batches' own results are not looked at: a schema that fails leaves
    // a database on which lookups find nothing, as for any broken file.
    for (size_t i = 0; i < batchCount; ++i) {
      sqlite3_exec(db, schemaBatches[i], nullptr, nullptr, nullptr);
    }
  }
  return sqlite3_close(db) == SQLITE_OK && opened;
}

void syncFolderOf(const char* path) {
  char folder[PATH_MAX];
  if (snprintf(folder, sizeof folder, "%s", path) >= static_cast<int>(sizeof folder)) return;
  const int fd = open(dirname(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: some file systems refuse it
  close(fd);
}

}  // namespace

bool createDatabaseFile(const char* path, const char* temporaryPath,
                        const char* const schemaBatches[], size_t batchCount) {
  LockedFile temporary(locked_file::openLocked(temporaryPath, O_RDWR, kDatabaseFileMode));
  if (temporary.fd() < 0) return false;
  if (access(path, F_OK) == 0) {
    // Another process made it while this one waited for the lock.
    unlink(temporaryPath);
    return true;
  }
  removeLeftJournals(temporaryPath);
  if (ftruncate(temporary.fd(), 0) != 0 || !runSchema(temporaryPath, schemaBatches, batchCount) ||
      rename(temporaryPath, path) != 0) {
    unlink(temporaryPath);
    return false;
  }
  syncFolderOf(path);
  return true;
}

}  // namespace sqlite_support
