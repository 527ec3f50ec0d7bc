#include "database_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "journal_file.h"
#include "owners.h"
#include "write_all.h"
#include "replacement_file.h"
#include "sqlite_calls.h"
#include "sqlite_owners.h"

namespace fw {

namespace {

// The copy is written once, under its temporary name, and synced as a whole
// before the rename: no journal (a failure drops it), no sync per
// statement.
constexpr char kCopySettings[] =
    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA secure_delete=FAST; "
    "PRAGMA temp_store=MEMORY;";

long long pragmaNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return -1;
  const Statement stmt(raw);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : -1;
}

// The database as it stands into a new file at `copyPath`, read through the
// live connection's own file while it holds the exclusive lock (SQLite's
// backup refuses a source in a write transaction, and no other connection
// may read while the lock is held). The lock was taken after any hot
// journal had been played back, and nothing is written, so the file is a
// whole database.
bool copyPages(sqlite3* live, const char* livePath, const char* copyPath) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(live, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  sqlite3_int64 size = 0;
  struct stat st;
  if (file == nullptr || file->pMethods == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK ||
      stat(livePath, &st) != 0) {
    return false;
  }
  const FileDescriptor copy(open(copyPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                 st.st_mode & 0777));
  if (!copy.valid()) return false;
  char buffer[64 * 1024];
  for (sqlite3_int64 offset = 0; offset < size;) {
    const int amount = size - offset < static_cast<sqlite3_int64>(sizeof buffer)
                           ? static_cast<int>(size - offset)
                           : static_cast<int>(sizeof buffer);
    if (file->pMethods->xRead(file, buffer, amount, offset) != SQLITE_OK ||
        !writeAll(copy.get(), std::string_view(buffer, static_cast<size_t>(amount)))) {
      return false;
    }
    offset += amount;
  }
  return true;
}

// The reserve after a replacement: the file's own reserve, or half the pages
// in use when that is more, so that a large database grows in large, rare
// steps.
long long reserveAfterGrowth(sqlite3* copy, const DatabaseFile& file) {
  const long long pages = pragmaNumber(copy, "PRAGMA page_count;");
  const long long freePages = pragmaNumber(copy, "PRAGMA freelist_count;");
  const long long inUse = pages > freePages && freePages >= 0 ? pages - freePages : 0;
  return inUse / 2 > file.reserve.pages ? inUse / 2 : file.reserve.pages;
}

// Syncs the copy's file through the descriptor its connection holds: after
// the rename, that writes the renamed file's directory entry on FAT.
void syncThroughConnection(void* context) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(static_cast<sqlite3*>(context), "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (file != nullptr && file->pMethods != nullptr) file->pMethods->xSync(file, SQLITE_SYNC_FULL);
}

bool syncCopy(sqlite3* copy) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(copy, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  return file != nullptr && file->pMethods != nullptr &&
         file->pMethods->xSync(file, SQLITE_SYNC_FULL) == SQLITE_OK;
}

// Builds the copy under the replacement's temporary name and renames it
// over the database; `live` holds the exclusive lock meanwhile.
Replacement copyAndReplace(sqlite3* live, const DatabaseFile& file, ReplacementFile& replacement,
                           const CopyFill* fill) {
  if (!copyPages(live, file.path, replacement.temporaryPath())) return Replacement::Failed;
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(replacement.temporaryPath(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Closed last: its descriptor syncs the renamed file, and closing it in
  // SQLite's file layer keeps other connections' locks on the new file.
  Connection copy(raw);
  if (opened != SQLITE_OK || execute(copy.get(), kCopySettings) != SQLITE_OK) return Replacement::Failed;
  if (fill != nullptr && fill->fill != nullptr && !fill->fill(copy.get(), fill->context)) {
    return Replacement::FillFailed;
  }
  if (!addReserve(copy.get(), reserveAfterGrowth(copy.get(), file)) || !syncCopy(copy.get())) {
    return Replacement::Failed;
  }
  // The live journal stays when it has its room (it is not hot: this
  // connection holds the exclusive lock and wrote nothing); else the copy's
  // whole one takes its name.
  char liveJournal[PATH_MAX], copyJournal[PATH_MAX];
  if (!journalPathOf(file.path, liveJournal)) return Replacement::Failed;
  const bool newJournal = !journalIsWhole(liveJournal);
  if (newJournal && !(journalPathOf(replacement.temporaryPath(), copyJournal) &&
                      makeWholeJournal(copyJournal))) {
    return Replacement::Failed;
  }
  const ReplacementFile::SyncRenamed sync = {syncThroughConnection, copy.get()};
  return replacement.commitOverHeldFile(newJournal ? copyJournal : nullptr,
                                        newJournal ? liveJournal : nullptr, sync)
             ? Replacement::Replaced
             : Replacement::Failed;
}

}  // namespace

Replacement replaceDatabase(sqlite3* live, const DatabaseFile& file, const CopyFill* fill) {
  // Replacers take turns on the creators' lock, with this boot's temporary
  // name (earlier boots' leftovers are never touched).
  ReplacementFile replacement =
      ReplacementFile::lockSeparately(file.path, file.temporaryPath, file.lockPath);
  if (!replacement.valid()) return Replacement::Failed;
  // No other connection reads or writes the old file from here on; a hot
  // journal is played back first.
  if (execute(live, "BEGIN EXCLUSIVE;") != SQLITE_OK) return Replacement::Failed;
  const Replacement outcome = copyAndReplace(live, file, replacement, fill);
  // The old file is let go only now, after the new one is durable. Nothing
  // was written to it.
  execute(live, "ROLLBACK;");
  removeJournalsOf(replacement.temporaryPath());
  return outcome;
}

}  // namespace fw
