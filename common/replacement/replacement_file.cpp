#include "replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "boot_id.h"
#include "file_modes.h"
#include "folder_room.h"

namespace fw {

namespace {

// A failed lock gives up after this many rounds of "the file was renamed or
// removed while we waited": each round means another writer finished.
constexpr int kLockRounds = 16;

constexpr char kTemporarySuffix[] = ".tmp";
constexpr size_t kTagLength = 8;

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
// lock may have removed it while this one waited.
bool stillNamed(int fd, const char* path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Opens the lock file `path` (created empty if missing) and locks it, as the
// one writer at work. The descriptor, or -1. Closing it releases the lock.
int openLocked(const char* path) {
  for (int round = 0; round < kLockRounds; ++round) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) fd = openNewWithinOneSector(path, O_RDONLY, kSharedFileMode);
    if (fd < 0 && errno == EEXIST) continue;  // another writer made it meanwhile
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

int openFolderOf(const char* path) {
  char folder[PATH_MAX];
  if (!folderOf(path, folder)) return -1;
  return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

const char* fileNameOf(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool endsWith(const char* text, size_t length, const char* suffix) {
  const size_t n = strlen(suffix);
  return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

bool isHexTag(const char* text, size_t length) {
  if (length != kTagLength) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<stem>.<tag>.tmp" for "<stem>.tmp", into a new heap text.
HeapText taggedName(const char* temporaryPath, const char (&tag)[9]) {
  const size_t length = strlen(temporaryPath);
  const size_t suffix = sizeof kTemporarySuffix - 1;
  if (!endsWith(temporaryPath, length, kTemporarySuffix)) return HeapText();
  char* name = static_cast<char*>(malloc(length + 1 + kTagLength + 1));
  if (name == nullptr) return HeapText();
  memcpy(name, temporaryPath, length - suffix);
  snprintf(name + length - suffix, 1 + kTagLength + suffix + 1, ".%s%s", tag, kTemporarySuffix);
  return HeapText(name);
}

// Looks through the folder for temporary files of `temporaryName` and
// removes those of this boot (`ownBoot`, null when unknown), which this
// kernel has always known whole. Those of earlier boots are passed over:
// never opened, truncated, removed or renamed over, and never in the way,
// since this boot's name is its own. False when the folder cannot be read.
bool clearOwnLeftovers(int folderFd, const char* temporaryName, const char* ownBoot) {
  return forEachName(folderFd, [&](const char* name) {
    char boot[9];
    if (ownBoot == nullptr || !isTemporaryOf(name, temporaryName, boot)) return;
    if (strcmp(boot, ownBoot) == 0) unlinkat(folderFd, name, 0);
  });
}

// Renames `from` to `to` unless `to` exists: EEXIST then. renameat2 with
// RENAME_NOREPLACE decides atomically, in the kernel (FAT and exFAT both
// take the flag). A file system that refuses the flag (EINVAL: a FUSE
// driver without it, say) or a kernel without the call (ENOSYS) gets a look
// first and a plain rename, the best that is left: writers of this kind take
// turns on their lock, so only a program that makes the file by itself, in
// the microseconds between the look and the rename, could still be replaced.
int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (access(to, F_OK) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

// The kernel's limit of symbolic links followed in one lookup (MAXSYMLINKS).
constexpr int kMaxSymbolicLinks = 40;

// Appends `text` to `path`; ENAMETOOLONG when it does not fit.
bool appendTo(char (&path)[PATH_MAX], const char* text) {
  const size_t used = strlen(path);
  const size_t added = strlen(text);
  if (used + added >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(path + used, text, added + 1);
  return true;
}

// Replaces the symbolic link `path` by what it names: its target, which,
// when relative, is taken from the link's folder.
bool followLink(char (&path)[PATH_MAX]) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path, target, sizeof target);
  if (length < 0) return false;
  if (static_cast<size_t>(length) >= sizeof target) {
    errno = ENAMETOOLONG;
    return false;
  }
  target[length] = '\0';
  const char* slash = strrchr(path, '/');
  path[target[0] == '/' || slash == nullptr ? 0 : slash - path + 1] = '\0';
  return appendTo(path, target);
}

// The file that `path` leads to, for lockRegularFile, into `file`.
NameLeadsTo resolveRegularFile(const char* path, char (&file)[PATH_MAX]) {
  if (*path == '\0') {
    errno = ENOENT;
    return NameLeadsTo::Error;
  }
  file[0] = '\0';
  if (!appendTo(file, path)) return NameLeadsTo::Error;
  // Links are followed one at a time, as the kernel would (its limit too),
  // since the end of the chain may not exist yet.
  for (int links = 0; links <= kMaxSymbolicLinks; ++links) {
    struct stat named;
    if (lstat(file, &named) != 0) {
      return errno == ENOENT ? NameLeadsTo::RegularFile : NameLeadsTo::Error;
    }
    if (S_ISREG(named.st_mode)) return NameLeadsTo::RegularFile;
    if (!S_ISLNK(named.st_mode)) return NameLeadsTo::OtherFile;
    if (!followLink(file)) return NameLeadsTo::Error;
  }
  errno = ELOOP;
  return NameLeadsTo::Error;
}

// The temporary path ".<name>.tmp" beside the file `path`, into `temporary`.
bool temporaryBeside(const char* path, char (&temporary)[PATH_MAX]) {
  const char* name = fileNameOf(path);
  const int n = snprintf(temporary, sizeof temporary, "%.*s.%s%s", static_cast<int>(name - path), path,
                         name, kTemporarySuffix);
  if (n >= 0 && n < static_cast<int>(sizeof temporary)) return true;
  errno = ENAMETOOLONG;
  return false;
}

// exFAT's driver puts a new name's entries (a file entry, a stream entry and
// one per 15 characters) in the first run of free entries that holds them,
// often the folder's never-used tail. Written there, such a set may straddle
// two sectors, and a cut that lands the second without the first leaves
// entries beyond the folder's end marker: the next name made in the folder
// then sets the card read-only ("bogus dentry beyond unused empty group").
// Removed entries count as free wherever they lie. So before a writer makes
// its names, a name of the longest kind (19 entries, more than the names
// one replacement makes) is made and removed at once, and the folder synced:
// whatever tail the writer's names go to already holds removed entries on
// the card (room just made leaves the same). Other file systems read past an
// end marker without complaint.
constexpr long kExfatMagic = 0x2011BAB0;

void prepareExfatTail(int folderFd) {
  struct statfs fs;
  if (fstatfs(folderFd, &fs) != 0 || fs.f_type != kExfatMagic) return;
  char name[NAME_MAX + 1];
  const int prefix = snprintf(name, sizeof name, ".fw-room-%ld-", static_cast<long>(getpid()));
  if (prefix < 0 || prefix >= NAME_MAX) return;
  memset(name + prefix, 'x', NAME_MAX - static_cast<size_t>(prefix));
  name[NAME_MAX] = '\0';
  const int made = openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (made < 0) return;
  close(made);
  unlinkat(folderFd, name, 0);
  fsync(folderFd);
}

// Before a writer makes its names in the folder `folderFd`, whose turn the
// caller holds: room for them (folder_room.h), and on exFAT a tail of
// removed entries.
void prepareRoomForNames(int folderFd) {
  if (!keepRoomForNames(folderFd)) prepareExfatTail(folderFd);
}

// The same for a writer that takes its turn on a lock file of its own: the
// folder's turn is taken for the moment (room is made by one writer at a
// time, and never while a writer on the folder's turn makes its names). Its
// wait is bounded: a caller that itself holds the folder's turn through
// another descriptor would otherwise wait for itself forever; past the wait
// its names are made without the room check, as before there was one.
constexpr int kFolderTurnTries = 200;
constexpr useconds_t kFolderTurnPause = 10000;  // 2 s in all

void prepareRoomForNamesBeside(const char* pathInFolder) {
  const FileDescriptor folder(openFolderOf(pathInFolder));
  if (!folder.valid()) return;
  for (int attempt = 0; flock(folder.get(), LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: as lockExclusive, unguarded beats not at all.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) break;
      return;
    }
    if (attempt >= kFolderTurnTries) return;
    usleep(kFolderTurnPause);
  }
  prepareRoomForNames(folder.get());
}

}  // namespace

bool bootTag(char (&tag)[9]) {
  tag[0] = '\0';
  char id[kBootIdLength + 1];
  // A UUID's first group is its first 8 hex digits.
  if (!readBootId(id) || !isHexTag(id, strcspn(id, "-"))) return false;
  memcpy(tag, id, kTagLength);
  tag[kTagLength] = '\0';
  return true;
}

bool isTemporaryOf(const char* name, const char* temporaryName, char (&boot)[9]) {
  boot[0] = '\0';
  if (strcmp(name, temporaryName) == 0) return true;
  const size_t suffix = sizeof kTemporarySuffix - 1;
  const size_t temporaryLength = strlen(temporaryName);
  if (!endsWith(temporaryName, temporaryLength, kTemporarySuffix)) return false;
  // "<stem>." then the tag, then ".tmp", then nothing or a side file's "-...".
  const size_t stemDot = temporaryLength - suffix + 1;
  if (strncmp(name, temporaryName, stemDot - 1) != 0 || name[stemDot - 1] != '.') return false;
  const char* tag = name + stemDot;
  const char* afterTag = strchr(tag, '.');
  if (afterTag == nullptr || !isHexTag(tag, static_cast<size_t>(afterTag - tag))) return false;
  if (strncmp(afterTag, kTemporarySuffix, suffix) != 0) return false;
  const char end = afterTag[suffix];
  if (end != '\0' && end != '-') return false;
  memcpy(boot, tag, kTagLength);
  boot[kTagLength] = '\0';
  return true;
}

bool ReplacementFile::takeTemporaryName(const char* temporaryPath) {
  char tag[9];
  const bool ownBootKnown = bootTag(tag);
  // Without the boot id every attempt gets a name of its own (its process
  // id), and no leftover is ever removed.
  if (!ownBootKnown) snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(getpid()));
  temporaryPath_ = taggedName(temporaryPath, tag);
  if (!temporaryPath_) return false;
  const FileDescriptor folder(openFolderOf(path_.get()));
  return folder.valid() &&
         clearOwnLeftovers(folder.get(), fileNameOf(temporaryPath), ownBootKnown ? tag : nullptr);
}

ReplacementFile ReplacementFile::lockFolder(const char* path, const char* temporaryPath,
                                            mode_t mode) {
  ReplacementFile file;
  file.path_ = copyText(path);
  if (!file.path_ || temporaryPath == nullptr) return file;
  file.lock_.reset(openFolderOf(path));
  if (!file.lock_.valid() || !lockExclusive(file.lock_.get())) return file;
  if (!file.takeTemporaryName(temporaryPath)) return file;
  prepareRoomForNames(file.lock_.get());
  // Made new, never opened over a file that is there: a name that is taken
  // now is not this writer's to touch.
  file.temporary_.reset(openNewWithinOneSector(file.temporaryPath_.get(), O_WRONLY, mode));
  file.valid_ = file.temporary_.valid();
  return file;
}

ReplacementFile ReplacementFile::lockRegularFile(const char* path, mode_t mode, NameLeadsTo& leadsTo) {
  char file[PATH_MAX];
  char temporary[PATH_MAX];
  leadsTo = resolveRegularFile(path, file);
  if (leadsTo != NameLeadsTo::RegularFile) return ReplacementFile();
  if (!temporaryBeside(file, temporary)) {
    leadsTo = NameLeadsTo::Error;
    return ReplacementFile();
  }
  return lockFolder(file, temporary, mode);
}

ReplacementFile ReplacementFile::lockSeparately(const char* path, const char* temporaryPath,
                                                const char* lockPath) {
  ReplacementFile file;
  file.path_ = copyText(path);
  file.lockPath_ = copyText(lockPath);
  if (!file.path_ || !file.lockPath_ || temporaryPath == nullptr) return file;
  // Before the lock file, a name of its own too.
  prepareRoomForNamesBeside(lockPath);
  file.lock_.reset(openLocked(lockPath));
  file.valid_ = file.lock_.valid() && file.takeTemporaryName(temporaryPath);
  return file;
}

ReplacementFile::~ReplacementFile() { release(); }

void ReplacementFile::release() {
  if (!lock_.valid()) return;
  // The temporary file is removed only by the run that made it, while it
  // holds the turn.
  if (valid_ && !committed_) unlink(temporaryPath_.get());
  temporary_.reset();
  // A separate lock file is removed while still held: a writer waiting on it
  // finds it no longer named and takes a fresh one, so none is left behind.
  // It is empty, so it owns no clusters that a cut could have left unsound.
  if (lockPath_) unlink(lockPath_.get());
  lock_.reset();  // ends the turn
}

bool ReplacementFile::targetExists() const { return access(path_.get(), F_OK) == 0; }

bool ReplacementFile::targetIsEmpty() const {
  struct stat st;
  return lstat(path_.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Renames the temporary file to `path` (over a file there when `replace`)
// and makes that durable. On FAT, the driver writes a renamed file's
// directory entry (first cluster and size) only when it writes the file's
// inode back, up to half a minute after the rename; syncing the folder does
// not write it, syncing the file (or the whole file system) does. The file
// that the rename replaces is held open until the end: its clusters are
// freed when its last reference goes, and freed at once they could reach
// the card in the same cache flush as the directory entry that stops naming
// them, or before it, leaving the entry naming free clusters. Held, they are
// freed only after the new entry is durable (at worst a cut then leaves them
// lost: allocated, named by no file). The folder's sync comes first (below).
// Best effort after the rename: some file systems refuse to sync a folder.
bool ReplacementFile::renameDurably(Over over, const char* sideFrom, const char* sideTo,
                                    const SyncRenamed* syncRenamed, Outcome& outcome) {
  outcome = Outcome::Failed;
  if (!valid_ || committed_) return false;
  if (temporary_.valid()) {
    // Its clusters first, then the file and its entry (folder_room.h).
    syncFolder(lockPath_ ? -1 : lock_.get());
    if (!syncToDisk(temporary_.get())) return false;
  }
  // The side file renamed over is held open too, for the same reason.
  const FileDescriptor replaced(
      over == Over::FileHeldHere ? open(path_.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1);
  const bool withSide = sideFrom != nullptr && sideTo != nullptr;
  const FileDescriptor replacedSide(withSide ? open(sideTo, O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1);
  if (over != Over::Nothing ? rename(temporaryPath_.get(), path_.get()) != 0
                            : renameNoReplace(temporaryPath_.get(), path_.get()) != 0) {
    if (errno == EEXIST) outcome = Outcome::TargetExists;
    return false;
  }
  committed_ = true;
  outcome = Outcome::Committed;
  const bool sideRenamed = withSide && rename(sideFrom, sideTo) == 0;
  const FileDescriptor ownFolder(lockPath_ ? openFolderOf(path_.get()) : -1);
  const int folder = lockPath_ ? ownFolder.get() : lock_.get();
  // FAT32 writes a renamed file's directory entry (its first cluster and
  // size) only with the file's inode, while the temporary name's removal is
  // written with the folder: over a file, into the replaced file's entry;
  // to a new name, into a new entry that the rename made empty. Folder
  // first: a cut between the two syncs then leaves the old entry naming the
  // old, still allocated file (or, for a new name, an empty file, which the
  // next open takes for no database at all) and the new clusters unnamed,
  // never two names sharing one chain, as a cut in one sync of both could.
  if (folder >= 0) fsync(folder);
  if (temporary_.valid()) {
    fsync(temporary_.get());
  } else if (syncRenamed != nullptr) {
    syncRenamed->sync(syncRenamed->context);
  } else if (folder >= 0) {
    // No descriptor of the file may be opened (a database: closing one
    // would drop another thread's SQLite locks on it); the whole file system
    // is synced instead. That writes, but flushes no cache: the folder's
    // sync once more flushes it.
    syncfs(folder);
    fsync(folder);
  }
  if (sideRenamed) {
    // A side file (a journal) carries no locks: its own descriptor writes
    // its entry.
    const FileDescriptor side(open(sideTo, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (side.valid()) fsync(side.get());
  }
  return true;
}

bool ReplacementFile::commit() {
  Outcome outcome;
  return renameDurably(Over::FileHeldHere, nullptr, nullptr, nullptr, outcome);
}

ReplacementFile::Outcome ReplacementFile::commitUnlessExists(const char* sideFrom,
                                                             const char* sideTo) {
  Outcome outcome;
  renameDurably(Over::Nothing, sideFrom, sideTo, nullptr, outcome);
  return outcome;
}

ReplacementFile::Outcome ReplacementFile::commitUnlessFilled(const char* sideFrom, const char* sideTo) {
  if (!targetIsEmpty()) return commitUnlessExists(sideFrom, sideTo);
  Outcome outcome;
  renameDurably(Over::FileHeldHere, sideFrom, sideTo, nullptr, outcome);
  return outcome;
}

bool ReplacementFile::commitOverHeldFile(const char* sideFrom, const char* sideTo,
                                         SyncRenamed syncRenamed) {
  Outcome outcome;
  return renameDurably(Over::FileHeldByOwner, sideFrom, sideTo, &syncRenamed, outcome);
}

}  // namespace fw
