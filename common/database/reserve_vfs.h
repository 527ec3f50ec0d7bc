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
#pragma once

namespace fw {

// The layer's name for sqlite3_open_v2, registered (not as the default) at
// the first call; null when SQLite has no "unix" layer to build on.
const char* reserveVfsName();

}  // namespace fw
