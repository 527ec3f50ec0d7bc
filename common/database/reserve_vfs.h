// The file layer of every connection to a named database on the card: a
// thin layer over SQLite's "unix" one that keeps the database and its
// journal at the size they were given under their temporary names.
//
// - A write that would reach past the end of either file gets SQLITE_FULL
//   (SQLite rolls the transaction back), truncation and size hints are
//   ignored: neither file ever changes size under its name. On the card's
//   FAT file systems a cut in the flush window of a growth can leave a
//   directory entry and its cluster chain disagreeing, and the kernel then
//   sets the whole card read-only. Databases get bigger only by replacement
//   (database_replacement.h).
// - A database file that is no longer the one at its name (replaced by
//   another connection, of this process or another) is opened again by
//   name when a transaction starts (its first lock), so a connection made
//   before a replacement reads and writes the new file, with its own
//   journal, and never the old one. Taking a further lock on a moved file is
//   refused (SQLITE_BUSY), and the moved file answers that its reserved lock
//   is held, so that no connection plays the new file's journal back into
//   the old file and zeroes it.
// - A connection given a renewal (renewReserveWhileOpen) has its database's
//   reserve renewed at a transaction's first lock, before SQLite reads
//   anything of the transaction: a handle kept for weeks, running its
//   caller's own statements, never meets a full file, since nothing could
//   run those statements again.
#pragma once

#include <sqlite3.h>

namespace fw {

// The layer's name for sqlite3_open_v2, registered (not as the default) at
// the first call; null when SQLite has no "unix" layer to build on.
const char* reserveVfsName();

// The figures of a database's header (page size, pages, free pages), read
// through SQLite's file of it. False for a file without a database's header.
struct HeaderFigures {
  long long pageSize;
  long long pages;
  long long freePages;
};
bool readHeaderFigures(sqlite3_file* database, HeaderFigures& figures);

// What renews a connection's reserve while it is open. At the first lock of
// a transaction (the shared lock, taken from none) that finds fewer than
// `minimumFree` free pages in the header, the layer calls `renew` with the
// "unix" layer's own file of the database, on which it holds no lock; `renew`
// may replace the file at its name (taking and letting go the locks it needs
// on that file) and leaves it without a lock. The layer then takes the lock
// on the file at the name, as after any replacement. `renew` says false when
// it could not renew: the layer asks again once the file has fewer free
// pages still, so that a card too full for a copy, or a lock held elsewhere,
// costs a try per page used rather than one per transaction.
struct ReserveRenewal {
  unsigned minimumFree;
  bool (*renew)(sqlite3_file* database, const void* context);
  const void* context;
};

// Gives `db`'s main database file its renewal; false when `db` was not
// opened through the layer.
bool renewReserveWhileOpen(sqlite3* db, const ReserveRenewal& renewal);

}  // namespace fw
