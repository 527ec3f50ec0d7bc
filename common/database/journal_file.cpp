#include "journal_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_modes.h"
#include "folder_room.h"
#include "owners.h"

namespace fw {

bool journalPathOf(const char* database, char (&journal)[PATH_MAX]) {
  const int n = snprintf(journal, sizeof journal, "%s-journal", database);
  return n > 0 && n < static_cast<int>(sizeof journal);
}

// All of its clusters are allocated and synced before any rename, so that no
// cut finds its directory entry naming more clusters than the FAT or the
// bitmap received (a journal the driver cannot follow turns the card
// read-only at the first transaction).
bool makeWholeJournal(const char* journal, long room) {
  int made = open(journal, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (made < 0 && errno == ENOENT) made = openNewWithinOneSector(journal, O_WRONLY, kSharedFileMode);
  const FileDescriptor fd(made);
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return false;
  if (st.st_size < room && ftruncate(fd.get(), room) != 0) return false;
  syncFolderOf(journal);  // its clusters before its entry names them
  return fsync(fd.get()) == 0;
}

bool journalIsWhole(const char* journal, long room) {
  struct stat st;
  return stat(journal, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= room;
}

bool supplyJournal(const char* temporaryJournal, const char* journal, long room) {
  if (!makeWholeJournal(temporaryJournal, room)) return false;
  const FileDescriptor fd(open(temporaryJournal, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return false;
  // Never over a journal that is there: it may be hot.
  if (renameat2(AT_FDCWD, temporaryJournal, AT_FDCWD, journal, RENAME_NOREPLACE) != 0) {
    unlink(temporaryJournal);
    return false;
  }
  // On FAT the renamed file's directory entry is written with its inode.
  fsync(fd.get());
  char folder[PATH_MAX];
  const int n = snprintf(folder, sizeof folder, "%s", journal);
  char* slash = n > 0 && n < static_cast<int>(sizeof folder) ? strrchr(folder, '/') : nullptr;
  if (slash != nullptr) {
    *slash = '\0';
    const FileDescriptor folderFd(open(folder[0] != '\0' ? folder : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) fsync(folderFd.get());
  }
  return true;
}

void removeJournalsOf(const char* temporaryPath) {
  static const char* const kSuffixes[] = {"-journal", "-wal", "-shm"};
  for (const char* suffix : kSuffixes) {
    char journal[PATH_MAX];
    const int n = snprintf(journal, sizeof journal, "%s%s", temporaryPath, suffix);
    if (n > 0 && n < static_cast<int>(sizeof journal)) unlink(journal);
  }
}

}  // namespace fw
