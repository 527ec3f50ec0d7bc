// Replacing a file by renaming a whole temporary file over it.
//
// The promise: a reader of `path`, and the card after a kill or a power cut,
// finds the old file or the new one, never a mix and never a half-written
// file; once commit() has returned, the new one (tests/powercut measures this
// on the kernel's FAT32 and exFAT drivers). Writers
// take turns (an exclusive lock, waited for), so two of them never write the
// temporary file at once. A writer that dies leaves at most the temporary
// file (and, for a separate lock file, that file) behind; the next writer
// starts it afresh.
//
// Use: begin one (the turn is taken there), check valid(), write the new
// contents (through fd(), or by name for a writer such as SQLite that opens
// the file itself), then commit(). Destroying an uncommitted one removes the
// temporary file; either way it releases the turn.
//
// Everything here is plain C underneath: no exceptions, no C++ runtime.
#pragma once

#include <sys/types.h>

#include <memory>

#include "owners.h"

namespace fw {

class ReplacementFile {
 public:
  // Writers take turns on the temporary file itself, which is opened empty
  // for writing through fd(). `mode` is the mode of a new temporary file.
  static ReplacementFile lockTemporary(const char* path, const char* temporaryPath, mode_t mode);

  // Writers take turns on `lockPath`, a file that is only ever locked and
  // removed, never renamed; the temporary file is not opened here, so that
  // no descriptor outside its real owner ever refers to the file that
  // becomes `path` (closing such a descriptor would drop the POSIX record
  // locks that SQLite holds on it in the same process). The owner writes
  // and syncs the temporary file by name; fd() is -1.
  static ReplacementFile lockSeparately(const char* path, const char* temporaryPath,
                                        const char* lockPath);

  // Moved out of the factories only; a moved-from one holds no turn.
  ReplacementFile(ReplacementFile&& other) noexcept = default;
  ReplacementFile& operator=(ReplacementFile&& other) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The turn was taken (and, for lockTemporary, the temporary file opened).
  bool valid() const { return lock_.valid(); }
  // The temporary file's descriptor (lockTemporary only), or -1.
  int fd() const { return ownsTemporary_ ? lock_.get() : -1; }
  const char* temporaryPath() const { return temporaryPath_.get(); }
  // True when `path` exists: another writer may have made it while this one
  // waited for its turn.
  bool targetExists() const;

  // Makes the new contents the file `path`: flushes the temporary file to
  // the disk (when it is written through fd()), renames it over `path`, and
  // syncs the renamed file's directory entry and the folder, so that a power
  // cut after the return finds the new file. False, with `path` as it was,
  // when a step before the rename fails.
  bool commit();

 private:
  ReplacementFile() = default;
  void release();

  HeapText path_;
  HeapText temporaryPath_;
  HeapText lockPath_;  // null when the temporary file is the lock
  FileDescriptor lock_;  // holds the turn; closing it ends the turn
  bool ownsTemporary_ = false;
  bool committed_ = false;
};

}  // namespace fw
