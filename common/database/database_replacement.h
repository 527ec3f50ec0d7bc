// Replacing a database file by a whole copy of it: the one way a database
// on the card gets bigger. A named file never grows in place (a cut in the
// flush window of a growth can leave its directory entry and its cluster
// chain disagreeing, and the kernel then sets the whole card read-only).
//
// The copy is made under this boot's temporary name (replacement_file.h),
// without a journal, while the live database's exclusive lock is held; a
// callback may change the copy (a carry too large for the journal, a
// repair); the copy then gets a fresh reserve of free pages, is synced,
// gets its journal whole when the live one is missing or short, and is
// renamed over the live file. A cut at any point leaves the old file or the
// new one, never a mix.
#pragma once

#include <sqlite3.h>

#include "database_file.h"

namespace fw {

// Fills the copy, a connection of its own to the temporary file (journal
// off: a failure drops the whole copy, so nothing needs rolling back).
// Returns false to give up: the live database then stays as it was.
struct CopyFill {
  bool (*fill)(sqlite3* copy, void* context);
  void* context;
};

// What `replaceDatabase` did.
enum class Replacement {
  Replaced,     // the copy is the database now
  FillFailed,   // the callback gave up; the database is as it was
  Failed,       // the lock, the copy, the card (full?) or the rename failed;
                // the database is as it was
};

// Replaces the database `file` by a copy that `fill` (null: none) may
// change, with at least `file.reservePages` free pages added (more when the
// database is large, so that growth stays rare). `live` is a connection to
// `file.path` made by openDatabase, outside any transaction; it holds the
// database's exclusive lock throughout (waiting for other processes' locks
// as every connection does) and follows the new file at its next
// transaction, as do all other connections made by openDatabase.
Replacement replaceDatabase(sqlite3* live, const DatabaseFile& file, const CopyFill* fill);

// The renewal of a connection's reserve while it is open (reserve_vfs.h's
// ReserveRenewal; `context` is the database's DatabaseFile): the same
// replacement as replaceDatabase without a fill, at the first lock of a
// transaction of a connection made by openDatabase for a file renewed while
// open. `database` is the "unix" layer's file of the connection, without a
// lock; the creators' turn is taken first, then the file's exclusive lock
// (waiting for other processes' locks as a statement does), and the lock is
// let go before the return. Nothing is done when the file has moved
// meanwhile (another process renewed it), when its journal is hot (the
// transaction's own lock plays it back first), or when the reserve is no
// longer low. False when the reserve is still low: the card has no room for
// a copy, a lock was not granted, the copy failed.
bool renewWhileOpen(sqlite3_file* database, const void* context);

// True when the card that holds `file` has room for a copy of it (`pages`
// of `pageSize` bytes) with its reserve and a whole journal: a card without
// it is not asked, the copy would only fill it and fail.
bool roomForACopy(const DatabaseFile& file, long long pages, long long pageSize);

}  // namespace fw
