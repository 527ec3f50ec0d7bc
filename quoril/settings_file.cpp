// Loading the settings file and writing it back.
//
// The file is read whole before anything is written, from the shared
// user-data folder of the card; it is written into the folder that
// SHARED_USERDATA_PATH names. A write replaces the file atomically: readers,
// and the file after a power cut, hold either the old bytes or the new ones,
// never a mix. The temporary file is ".kavusettings.txt.<boot>.tmp" beside
// it: a hidden name that nothing reads, of the running boot, so that a write
// never touches a temporary file that a power cut may have left unsound
// (replacement_file.h); leftovers stay bounded.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>


#include "card_paths.h"
#include "file_modes.h"
#include "owners.h"
#include "replacement_file.h"
#include "settings.h"
#include "write_all.h"

namespace quoril {

namespace {

constexpr char kReadPath[] = SHARED_USERDATA_DIR "/kavusettings.txt";
constexpr char kWriteFolderVariable[] = "SHARED_USERDATA_PATH";

using fw::FileDescriptor;

// Reads the whole settings file: the regular file at `path` (or the one a
// link there leads to), up to the size it had when it was opened, so that a
// file growing meanwhile cannot keep the read going. Anything else at the
// name (a FIFO, a device, a folder, a socket) counts as no file at all. False
// when there is no such file or memory runs out; a read error ends the text
// where it happened.
bool readWholeFile(const char* path, TextBuffer& out) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, maybe forever.
  FileDescriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t size = static_cast<size_t>(st.st_size);
  out.reserve(size);
  char buf[16384];
  while (out.size() < size && !out.failed()) {
    const size_t left = size - out.size();
    const ssize_t n = read(fd.get(), buf, left < sizeof buf ? left : sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return !out.failed();
}

// True when something other than a regular file sits at `path`, a link
// followed: a FIFO, a device, a folder, a socket. quoril never replaces such
// an entry nor writes through it; a missing name or a dangling link is free.
bool holdsSomethingButARegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// The replacement keeps the permission bits of the file it replaces.
void copyModeOf(const char* path, int fd) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
}

// Writes `bytes` to a temporary file in `folder` and makes it the file `path`
// (replacement_file.h). On failure `path` is left as it was.
bool replaceFileAtomically(const char* folder, const char* path, std::string_view bytes) {
  TextBuffer temporary;
  temporary += folder;
  temporary += "/.";
  temporary += kSettingsFileName;
  temporary += ".tmp";
  temporary += '\0';
  const char* temporaryPath = temporary.view().data();
  if (temporary.failed()) return false;
  // Concurrent writers take turns on the folder.
  fw::ReplacementFile replacement = fw::ReplacementFile::lockFolder(path, temporaryPath, fw::kSharedFileMode);
  if (!replacement.valid()) return false;
  copyModeOf(path, replacement.fd());
  return fw::writeAll(replacement.fd(), bytes) && replacement.commit();
}

enum class SyncStatus { Written, AlreadyCurrent, FolderNotSet, CannotWrite };

SyncStatus syncRecord(const Settings& record) {
  const char* folder = getenv(kWriteFolderVariable);
  if (folder == nullptr || *folder == '\0') return SyncStatus::FolderNotSet;

  char path[512];
  const int n = snprintf(path, sizeof path, "%s/%s", folder, kSettingsFileName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return SyncStatus::CannotWrite;

  if (holdsSomethingButARegularFile(path)) return SyncStatus::CannotWrite;

  TextBuffer text;
  appendSettingsText(record, text);
  if (text.failed()) return SyncStatus::CannotWrite;
  // A canonical file stays untouched: a query costs no write to the card.
  TextBuffer current;
  if (readWholeFile(path, current) && current.view() == text.view()) {
    return SyncStatus::AlreadyCurrent;
  }
  return replaceFileAtomically(folder, path, text.view()) ? SyncStatus::Written
                                                   : SyncStatus::CannotWrite;
}

void reportSync(SyncStatus status) {
  if (status == SyncStatus::FolderNotSet) puts("[CFG] SHARED_USERDATA_PATH is not set!");
  if (status == SyncStatus::CannotWrite) puts("[CFG] Unable to open settings file, cant write");
}

}  // namespace

}  // namespace quoril

void CFG_sync(void) { quoril::reportSync(quoril::syncRecord(settings)); }

void CFG_init(void) {
  using namespace quoril;
  settings = defaultSettings;

  LoadOutcome outcome;
  TextBuffer text;
  if (readWholeFile(kReadPath, text)) {
    outcome = applySettingsText(text.view(), settings, fontFileExists);
  } else {
    puts("[CFG] Unable to open settings file, loading defaults");
  }
  if (!outcome.fontLineApplied) CFG_setFontFile(settings.font);

  // Every write-back line would rewrite the whole record, so only the last
  // write counts: write the final record once. A failure is still reported
  // once for each line that asked for a write.
  if (outcome.writeBackLines == 0) return;
  const SyncStatus status = syncRecord(settings);
  for (unsigned i = 0; i < outcome.writeBackLines; ++i) reportSync(status);
}
