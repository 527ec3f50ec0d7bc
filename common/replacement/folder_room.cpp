#include "folder_room.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "owners.h"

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

// The entries that the names listed in the folder take; with `dropFillers`,
// empty fillers a cut left are removed instead of counted. False when the
// folder cannot be listed.
bool entriesInUse(int folderFd, FolderFormat format, size_t& used) {
  used = 0;
  const int listFd = dup(folderFd);
  if (listFd < 0) return false;
  const Dir folder(fdopendir(listFd));
  if (!folder) {
    close(listFd);
    return false;
  }
  while (const dirent* entry = readdir(folder.get())) {
    if (isFiller(entry->d_name) && unlinkat(folderFd, entry->d_name, 0) == 0) continue;
    used += entriesForName(format, entry->d_name);
  }
  return true;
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
  fsync(folderFd);
  for (int i = 0; i < made; ++i) {
    fillerName(i, name);
    unlinkat(folderFd, name, 0);
  }
  fsync(folderFd);
}

}  // namespace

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
