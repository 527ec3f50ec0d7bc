#include "folder_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "owners.h"
#include "replacement_file.h"

namespace fw {

namespace {

constexpr long kFatMagic = 0x4d44;  // MSDOS_SUPER_MAGIC: vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;

constexpr char kFillerPrefix[] = ".fw-room-";

// UTF-16 units of a UTF-8 name: one per sequence, two for those beyond the
// basic plane (a 4-byte sequence). A stray byte counts one.
size_t utf16Units(const char* name) {
  size_t units = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    if ((*p & 0xC0) == 0x80) continue;  // continuation byte
    units += *p >= 0xF0 ? 2 : 1;
  }
  return units;
}

bool isFiller(const char* name) { return strncmp(name, kFillerPrefix, sizeof kFillerPrefix - 1) == 0; }

// The entries that the names listed in the folder take; empty fillers that a
// cut left are removed instead of counted. False when the folder cannot be
// listed.
bool entriesInUse(int folderFd, FolderFormat format, size_t& used) {
  used = 0;
  return forEachName(folderFd, [&](const char* name) {
    if (isFiller(name) && unlinkat(folderFd, name, 0) == 0) return;
    used += entriesForName(format, name);
  });
}

// A filler's name: the prefix, the process, its number, then 'x' up to the
// longest name, so each takes the most entries a name can.
void fillerName(int number, char (&name)[NAME_MAX + 1]) {
  const int prefix = snprintf(name, sizeof name, "%s%ld-%d-", kFillerPrefix, static_cast<long>(getpid()), number);
  const size_t start = prefix > 0 && prefix < NAME_MAX ? static_cast<size_t>(prefix) : 0;
  memset(name + start, 'x', NAME_MAX - start);
  name[NAME_MAX] = '\0';
}

// Makes empty fillers until they take `entries`, syncs the folder (the
// growth reaches the card in that one flush), then removes them and syncs
// again. The fillers own no clusters, so a cut anywhere leaves at worst
// empty names that the next call removes.
void growBy(int folderFd, FolderFormat format, size_t entries) {
  char name[NAME_MAX + 1];
  fillerName(0, name);
  const size_t perFiller = entriesForName(format, name);
  const int fillers = static_cast<int>((entries + perFiller - 1) / perFiller);
  int made = 0;
  for (; made < fillers; ++made) {
    fillerName(made, name);
    const int fd = openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) break;  // the card is full: the room made so far stays
    close(fd);
  }
  // Removed before anything is synced: the clusters stay the folder's (a
  // folder never shrinks), and the fillers' names never reach the card,
  // so no cut finds one half written.
  for (int i = 0; i < made; ++i) {
    fillerName(i, name);
    unlinkat(folderFd, name, 0);
  }
  fsync(folderFd);
}

// The exFAT driver's listing positions are byte offsets of entries in the
// folder, "." and ".." taking the first two (position 2 reads from entry 0);
// reading from a position inside a set, or on removed entries, goes on to
// the next name.
long long listingPosition(long long byteOffset) { return byteOffset == 0 ? 2 : byteOffset; }

bool firstNameFromIs(DIR* folder, long long byteOffset, const char* name) {
  seekdir(folder, static_cast<long>(listingPosition(byteOffset)));
  const dirent* entry = readdir(folder);
  return entry != nullptr && strcmp(entry->d_name, name) == 0;
}

// Where the set of the name `name` begins in the folder, in entries; -1 when
// not found. The listing gives the position where the search for each name
// began (past the name before, so before any removed entries between); the
// set begins at the last entry from there on at which a listing still starts
// with `name`.
long long setStartOf(int folderFd, const char* name) {
  const int listFd = dup(folderFd);
  if (listFd < 0) return -1;
  const Dir folder(fdopendir(listFd));
  if (!folder) {
    close(listFd);
    return -1;
  }
  rewinddir(folder.get());
  long long searchFrom = -1;
  for (long position = telldir(folder.get()); const dirent* entry = readdir(folder.get());
       position = telldir(folder.get())) {
    if (strcmp(entry->d_name, name) == 0) {
      searchFrom = position;
      break;
    }
  }
  if (searchFrom < 0) return -1;
  long long byteOffset = searchFrom <= 2 ? 0 : (searchFrom + 31) / 32 * 32;
  if (!firstNameFromIs(folder.get(), byteOffset, name)) return -1;
  while (firstNameFromIs(folder.get(), byteOffset + 32, name)) byteOffset += 32;
  return byteOffset / 32;
}

bool isExfat(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == kExfatMagic;
}

// A filler as long as `name` (so that a rename to it stays in place).
void fillerLike(const char* name, int number, char (&filler)[NAME_MAX + 1]) {
  const size_t length = strlen(name);
  const int prefix = snprintf(filler, sizeof filler, "%s%ld-%d-", kFillerPrefix, static_cast<long>(getpid()), number);
  size_t start = prefix > 0 && prefix < NAME_MAX ? static_cast<size_t>(prefix) : 0;
  if (length > start) memset(filler + start, 'x', length - start);
  filler[length > start ? length : start] = '\0';
}

const char* lastPart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

int openFolderOfPath(const char* path) {
  char folder[PATH_MAX];
  const char* name = lastPart(path);
  const size_t length = static_cast<size_t>(name - path);
  if (length >= sizeof folder) return -1;
  if (length == 0) return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  memcpy(folder, path, length);
  folder[length] = '\0';
  return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes the folder `path` when it holds nothing but empty fillers.
void clearFolder(const char* path) {
  const FileDescriptor folder(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!folder.valid()) return;
  size_t used;
  entriesInUse(folder.get(), FolderFormat::Fat, used);  // removes the fillers
  rmdir(path);
}

// Tries for a placement within one sector this many times.
constexpr int kPlacements = 64;

}  // namespace

bool makeFolderWithRoom(const char* path, unsigned mode) {
  struct stat st;
  if (stat(path, &st) == 0) return S_ISDIR(st.st_mode);
  char tag[9];
  char temporary[PATH_MAX];
  const char* name = lastPart(path);
  if (!bootTag(tag)) snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(getpid()));
  const int n = snprintf(temporary, sizeof temporary, "%.*s.%s.%s.tmp", static_cast<int>(name - path), path, name, tag);
  if (n < 0 || n >= static_cast<int>(sizeof temporary)) return mkdir(path, mode) == 0 || errno == EEXIST;
  // This boot's own leftover (a kill) holds at most empty fillers.
  clearFolder(temporary);
  if (mkdir(temporary, mode) != 0) return mkdir(path, mode) == 0 || errno == EEXIST;
  {
    const FileDescriptor made(open(temporary, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (made.valid()) {
      const FolderFormat format = isExfat(made.get()) ? FolderFormat::Exfat : FolderFormat::Fat;
      growBy(made.get(), format, kRoomMade);  // synced: its clusters and its entry
    }
  }
  const FileDescriptor parent(openFolderOfPath(path));
  if (parent.valid()) fsync(parent.get());
  if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) != 0) {
    rmdir(temporary);  // another process made it meanwhile, or the rename is refused
    return mkdir(path, mode) == 0 || errno == EEXIST;
  }
  if (parent.valid()) fsync(parent.get());
  return true;
}

void syncFolder(int folderFd) {
  if (folderFd >= 0) fsync(folderFd);
}

void syncFolderOf(const char* path) {
  const FileDescriptor folder(openFolderOfPath(path));
  syncFolder(folder.get());
}

int openNewWithinOneSector(const char* path, int flags, unsigned mode) {
  const int newFlags = flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  int fd = open(path, newFlags, mode);
  if (fd < 0 || !isExfat(fd)) return fd;
  const FileDescriptor folder(openFolderOfPath(path));
  const char* name = lastPart(path);
  const size_t entries = entriesForName(FolderFormat::Exfat, name);
  // A set longer than a sector straddles wherever it lies; a name too short
  // for a filler of its length (whose prefix says whose it is) stays where
  // it is made.
  if (!folder.valid() || entries > 512 / 32) return fd;
  int fillers = 0;
  for (; fillers < kPlacements; ++fillers) {
    const long long start = setStartOf(folder.get(), name);
    if (start < 0 || !straddlesSector(start, entries)) break;
    char filler[NAME_MAX + 1];
    fillerLike(name, fillers, filler);
    if (strlen(filler) != strlen(name) || renameat(folder.get(), name, folder.get(), filler) != 0) break;
    close(fd);
    fd = openat(folder.get(), name, newFlags, mode);
    if (fd < 0) break;
  }
  const int error = errno;
  for (int i = 0; i < fillers; ++i) {
    char filler[NAME_MAX + 1];
    fillerLike(name, i, filler);
    unlinkat(folder.get(), filler, 0);
  }
  errno = error;
  return fd;
}

size_t entriesForName(FolderFormat format, const char* name) {
  const size_t units = utf16Units(name);
  if (format == FolderFormat::Fat) return 1 + (units + 12) / 13;
  return 2 + (units + 14) / 15;
}

bool keepRoomForNames(int folderFd, FolderFormat format) {
  struct stat folder;
  size_t used;
  if (fstat(folderFd, &folder) != 0 || !entriesInUse(folderFd, format, used)) return false;
  if (entriesLeft(folder.st_size, used) >= kNamesRoom) return false;
  growBy(folderFd, format, kRoomMade);
  return true;
}

bool keepRoomForNames(int folderFd) {
  struct statfs fs;
  if (fstatfs(folderFd, &fs) != 0) return false;
  if (fs.f_type == kFatMagic) return keepRoomForNames(folderFd, FolderFormat::Fat);
  if (fs.f_type == kExfatMagic) return keepRoomForNames(folderFd, FolderFormat::Exfat);
  return false;
}

}  // namespace fw
