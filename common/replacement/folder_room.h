// Room for new names in a folder of the card, made before a writer needs it.
//
// The promise: a writer that calls keepRoomForNames before it makes its names
// (a temporary file, its journal, a lock file, the rename over the target)
// finds at least kNamesRoom free entries in the folder, so none of its own
// names grows the folder. A folder grows by a cluster that the driver takes
// and links to the folder's last one within one call, and writes at the next
// sync before its one cache flush. On FAT32 the link and the new cluster's
// end mark lie in different FAT sectors; a power cut that lands the link
// alone leaves the folder's chain ending in a free cluster, and the kernel
// then sets the whole card read-only at the folder's first lookup
// ("fat_get_cluster: invalid cluster chain"): every file in it is lost until
// a card check. No program can order those writes. So the growth is made
// rare and early: when the room left falls below kNamesRoom, the folder is
// grown by kRoomMade entries at once (empty files made, the folder synced,
// then removed and synced again; removed entries are free entries that the
// driver reuses, first fit), not by each writer a cluster at a time. On a
// card of 32 KiB clusters a folder of this firmware's names never grows.
//
// The room left is counted from what anyone can read: the folder's size
// (both drivers give a folder's size as its clusters' bytes) less the
// entries that the names listed in it take. A removed name's entries count
// as free; where they are split in runs too short for a name the count is
// high, which the margin covers.
//
// Everything here is plain C underneath: no exceptions, no C++ runtime.
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <unistd.h>

#include "owners.h"

namespace fw {

// Calls `visit(name)` for every name that the folder open as `folderFd`
// lists, from its first: through a duplicate descriptor, whose offset it
// shares with `folderFd`, so `folderFd` itself is never read. False when the
// folder cannot be listed.
template <typename Visit>
bool forEachName(int folderFd, Visit visit) {
  const int listFd = dup(folderFd);
  if (listFd < 0) return false;
  const Dir folder(fdopendir(listFd));
  if (!folder) {
    close(listFd);
    return false;
  }
  rewinddir(folder.get());  // an earlier listing left the shared offset at its end
  while (const dirent* entry = readdir(folder.get())) visit(entry->d_name);
  return true;
}

// The entries one name takes, by file system: FAT's long names (one short
// entry and one per 13 UTF-16 units) or exFAT's sets (a file entry, a stream
// entry and one per 15 units). Counted for the long form always, which is
// never less than what the driver takes.
enum class FolderFormat { Fat, Exfat };
size_t entriesForName(FolderFormat format, const char* name);

// Free entries wanted before any writer makes its names, and the room made
// when fewer are left (both in 32-byte entries).
constexpr size_t kNamesRoom = 64;
constexpr size_t kRoomMade = 192;

// Entries left free in a folder of `folderBytes` that holds `usedEntries`
// (zero when it holds more).
inline size_t entriesLeft(long long folderBytes, size_t usedEntries) {
  const long long capacity = folderBytes > 0 ? folderBytes / 32 : 0;
  return static_cast<long long>(usedEntries) >= capacity ? 0 : static_cast<size_t>(capacity) - usedEntries;
}

// Grows the open folder `folderFd` by kRoomMade free entries when fewer than
// kNamesRoom are left, on FAT and exFAT (other file systems need nothing).
// Also removes the empty fillers that a cut in an earlier growth left
// (".fw-room-*": made empty and never written, they own no clusters).
// Best effort: a folder that cannot grow (a full card) is left as it is.
// True when room was made (the folder's removed entries are then its tail).
bool keepRoomForNames(int folderFd);
// The same for a folder known to be of `format`, whatever it lies on.
bool keepRoomForNames(int folderFd, FolderFormat format);

// Makes the new file `path` (O_CREAT | O_EXCL are added to `flags`) and
// returns its descriptor, or -1 with errno. On exFAT its name's entries
// (a set of 3 to 19, checksummed as one) are made to lie within one 512-byte
// sector: a set that straddles two is written as two sectors, and a cut that
// lands one of them leaves a set that fails its checksum or is followed by
// stray entries. The kernel reads past that, but a PC's card reader
// (exfat-fuse: "unexpected entry type") refuses the whole card, and fsck
// reports "the checksum of a file is wrong". Where the driver put the set is
// read back from the folder's listing (whose positions are the entries'
// byte offsets); a set that straddles is renamed in place to a filler of the
// same length, the file made again further on (the driver takes the first
// free run that fits), and the fillers removed, all before anything is
// synced, so none of them reaches the card. A name shorter than a filler's
// prefix (under 20 characters) stays where it is made. A rename of that file to a name
// no longer than its own later rewrites the set where it lies, so the names
// a replacement ends with are whole in one sector as well.
int openNewWithinOneSector(const char* path, int flags, unsigned mode);

// Makes the folder `path` (its parent must exist) with kRoomMade free
// entries, unless it exists. The folder is made and given its room under a
// temporary name of this boot's beside it (".<name>.<boot>.tmp"), synced, and
// only then renamed into place, never over a folder that appeared meanwhile:
// a cut while it grew leaves a folder under a name that nothing looks up
// (the driver walks a folder's chain at its first lookup, and a chain that
// a cut tore sets the card read-only), never a torn folder under the name
// the programs use. True when the folder is there afterwards.
bool makeFolderWithRoom(const char* path, unsigned mode);

// Syncs the folder of `path` (or the open folder `folderFd`): on FAT and
// exFAT that writes every cluster allocation not yet on the card (the FAT,
// exFAT's bitmap) and the folder's entries as they stand, but not the entry
// of a file whose size and first cluster only its own inode holds. So a new
// file's clusters, synced this way before the file itself is, are on the
// card before its entry names them: a cut between leaves them lost (named by
// no file, reclaimed by a card check), never an entry naming free clusters,
// which the next allocation would hand to a live file as well (two files on
// one chain: a card check then cuts one of them short).
void syncFolderOf(const char* path);
void syncFolder(int folderFd);

// Whether a set of `entries` from entry `first` (32 bytes each) crosses a
// 512-byte sector.
inline bool straddlesSector(long long first, size_t entries) {
  constexpr long long kEntriesPerSector = 512 / 32;
  return first % kEntriesPerSector + static_cast<long long>(entries) > kEntriesPerSector;
}

}  // namespace fw
