// Replacing a file by renaming a whole temporary file over it.
//
// The promise: a reader of `path`, and the card after a kill or a power cut,
// finds the old file or the new one, never a mix and never a half-written
// file; once commit() has returned, the new one (tests/powercut measures this
// on the kernel's FAT32 and exFAT drivers). Writers take turns (an exclusive
// lock, waited for), so two of them never work in the folder at once.
//
// Temporary files. A power cut while a file is made or grown can leave its
// directory entry naming clusters that the FAT or the allocation bitmap never
// received. Both kernel drivers turn the whole card read-only the first time
// anything truncates, removes, replaces or reads past such a file, and only a
// card check mends it. So no writer ever touches a temporary file that an
// earlier boot left: every boot has a name of its own,
// "<stem>.<boot>.tmp" for the temporary path "<stem>.tmp" that the owner
// gives (<boot>: the first 8 hex digits of the kernel's boot id). A leftover
// of the running boot (a writer killed earlier) is sound, since this kernel
// has known it whole all along: the next writer removes it and starts afresh.
// Leftovers of earlier boots stay as they are and are never in the way: a
// file of a boot's own name, however many earlier boots left one, is always
// replaced. What they take in their folder is counted in the room that a
// writer keeps there before it makes its names (folder_room.h), so they never
// make a writer grow the folder either.
//
// Use: begin one (the turn is taken there), check valid(), write the new
// contents (through fd(), or by name for a writer such as SQLite that opens
// the file itself), then commit() or commitUnlessExists(). Destroying an
// uncommitted one removes this run's temporary file; either way it releases
// the turn.
//
// Everything here is plain C underneath: no exceptions, no C++ runtime.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <sys/types.h>

#include "owners.h"

namespace fw {

// What the name given to ReplacementFile::lockRegularFile leads to.
enum class NameLeadsTo { RegularFile, OtherFile, Error };

class ReplacementFile {
 public:
  // Writers take turns on the folder of `path` (a lock on the folder itself,
  // which costs the card nothing). The temporary file is made new (never
  // reused) for writing through fd(); `mode` is its mode.
  static ReplacementFile lockFolder(const char* path, const char* temporaryPath, mode_t mode);

  // Writers take turns on `lockPath`, an empty file that is only ever locked
  // and removed, never renamed. The temporary file is not made here, so that
  // no descriptor outside its real owner ever refers to the file that
  // becomes `path` (closing such a descriptor would drop the POSIX record
  // locks that SQLite holds on it in the same process). The owner makes,
  // writes and syncs it by name (temporaryPath()); fd() is -1.
  static ReplacementFile lockSeparately(const char* path, const char* temporaryPath,
                                        const char* lockPath);

  // Replaces the regular file that `path` names, as a person giving the name
  // means it: `path` itself when it is a regular file or nothing yet (the
  // file is then made), or, when `path` is a symbolic link, the end of its
  // chain of links (again a regular file or nothing yet, in the folder the
  // last link names); the links stay links. The temporary file lies beside
  // that file, ".<its name>.tmp"; writers take turns on its folder, as with
  // lockFolder. `leadsTo` says where the name led. Not valid when it led to
  // anything but a regular file (OtherFile: a folder, a device, a FIFO, a
  // socket, which a replacement would destroy and writing into could block
  // or go nowhere), nor when it could not be followed (Error, with errno:
  // links that go round, ELOOP).
  static ReplacementFile lockRegularFile(const char* path, mode_t mode, NameLeadsTo& leadsTo);

  // Moved out of the factories only; a moved-from one holds no turn.
  ReplacementFile(ReplacementFile&& other) noexcept = default;
  ReplacementFile& operator=(ReplacementFile&& other) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The turn was taken and a temporary name of this boot is free (and, for
  // lockFolder, the temporary file was made).
  bool valid() const { return valid_; }
  // The temporary file's descriptor (lockFolder only), or -1.
  int fd() const { return temporary_.get(); }
  // This boot's temporary file.
  const char* temporaryPath() const { return temporaryPath_.get(); }
  // True when `path` exists: another writer may have made it while this one
  // waited for its turn.
  bool targetExists() const;

  // Makes the new contents the file `path`, replacing the file there:
  // flushes the temporary file to the disk (when it is written through
  // fd()), renames it over `path`, and syncs the renamed file's directory
  // entry and the folder, so that a power cut after the return finds the new
  // file. False, with `path` as it was, when a step before the rename fails.
  bool commit();

  enum class Outcome { Committed, TargetExists, Failed };
  // The same, but never replaces a file that is already at `path` (one that
  // another program made meanwhile): then the temporary file is dropped and
  // `path` keeps what it holds. A side file that belongs with the new file
  // (a database's journal), `sideFrom`, takes its name `sideTo` once the file
  // has taken its own, before the syncs; it replaces whatever stands there,
  // which, the file having been absent until then, belongs to no file.
  Outcome commitUnlessExists(const char* sideFrom = nullptr, const char* sideTo = nullptr);

  // True when `path` is an empty regular file: what a cut leaves of a file
  // renamed to a new name before its entry was written (see renameDurably),
  // and what no writer of a whole file leaves otherwise.
  bool targetIsEmpty() const;
  // The same as commitUnlessExists, but an empty file at `path` counts as no
  // file and is replaced (checked again here, under the turn).
  Outcome commitUnlessFilled(const char* sideFrom = nullptr, const char* sideTo = nullptr);

  // Replaces the file at `path` whose owner holds it open (a database whose
  // connection holds its lock): it is not opened here, since closing another
  // descriptor of it would drop the owner's record locks, and the owner
  // closes it after the return, once the new file is durable. `syncRenamed`
  // syncs the new file through a descriptor that its owner keeps (its
  // directory entry is written with its inode); then the folder is synced.
  // A side file as for commitUnlessExists, which may replace the old file's.
  // False, with `path` as it was, when the rename fails.
  struct SyncRenamed {
    void (*sync)(void* context);
    void* context;
  };
  bool commitOverHeldFile(const char* sideFrom, const char* sideTo, SyncRenamed syncRenamed);

 private:
  enum class Over { Nothing, FileHeldHere, FileHeldByOwner };
  ReplacementFile() = default;
  bool takeTemporaryName(const char* temporaryPath);
  bool renameDurably(Over over, const char* sideFrom, const char* sideTo, const SyncRenamed* syncRenamed,
                     Outcome& outcome);
  void release();

  HeapText path_;
  HeapText temporaryPath_;
  HeapText lockPath_;     // null when the folder is the lock
  FileDescriptor lock_;   // holds the turn; closing it ends the turn
  FileDescriptor temporary_;
  bool valid_ = false;
  bool committed_ = false;
};

// The kernel's boot id shortened to 8 hex digits, into `tag` (9 bytes);
// false when it cannot be read (no writer then removes any leftover).
bool bootTag(char (&tag)[9]);

// True when `name` (a file name, no folder) is a temporary file of the
// temporary path whose file name is `temporaryName` ("<stem>.tmp"): of any
// boot ("<stem>.<boot>.tmp"), a side file of one ("<stem>.<boot>.tmp-journal"),
// or the boot-less name itself. Its boot's tag goes to `boot` (empty for the
// boot-less name).
bool isTemporaryOf(const char* name, const char* temporaryName, char (&boot)[9]);

}  // namespace fw
