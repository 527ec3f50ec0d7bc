// Opening one of the libraries' database files, creating it with its schema
// when it does not exist yet.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstddef>

namespace fw {

// Free pages that a database keeps inside its counted size (a hot rollback
// truncates a file back to its page count, never below it): its transactions
// take pages from there and never grow the file. A new database is made with
// `pages` of them; an open that finds fewer than `minimumFree` replaces the
// database by a copy with a fresh reserve (database_replacement.h), so a
// connection starts with at least that many.
struct Reserve {
  unsigned pages;
  unsigned minimumFree;
};

// A build's own reserve for a library's database (`configuredPages`, from
// a CMake cache variable: PLAY_DATABASE_RESERVE_PAGES,
// BATTERY_DATABASE_RESERVE_PAGES), else the library's own (`configuredPages`
// 0). A configured reserve is renewed at every open that finds fewer than
// all of its pages free, so a small one grows the file at every page used:
// the power-cut harness's guest build crosses many growths in a short run.
constexpr Reserve configuredReserve(unsigned configuredPages, Reserve own) {
  return configuredPages == 0 ? own : Reserve{configuredPages, configuredPages};
}

// The journal's room: the bound of what one transaction may touch, about
// (room - 512) / (page size + 8) pages, less 512 bytes each time a
// transaction spills its cache. kJournalRoom is the default room.
constexpr long kJournalRoom = 64 * 1024;

// When a database's reserve is renewed. At an open only, for connections
// that live for a call; also while a connection is open, at the first lock
// of each of its transactions (reserve_vfs.h), for a handle that a caller
// keeps for weeks and runs its own statements on, which could not be run
// again after a full file.
enum class Renewal { AtOpen, AlsoWhileOpen };

struct DatabaseFile {
  const char* folder;       // made (last level only) before anything else
  mode_t folderMode;        // for a new folder; the umask applies
  const char* path;         // the database file
  const char* temporaryPath;  // "<stem>.tmp": a new database gets its schema in
                              // "<stem>.<boot>.tmp" (replacement_file.h)
  const char* lockPath;     // creators take turns on it; never the database
  const char* const* schema;  // batches for sqlite3_exec, run in order
  size_t schemaBatches;
  Reserve reserve = {0, 0};  // none: never grown
  long journalRoom = kJournalRoom;  // the journal's size, made whole at creation and replacement
  Renewal renewal = Renewal::AtOpen;  // AlsoWhileOpen: the DatabaseFile must outlive every connection
};

// The file names of one database: the file itself, the stem of its
// temporary files, and the creators' lock.
struct DatabaseNames {
  const char* path;
  const char* temporaryPath;
  const char* lockPath;
};

// A database in `folder` whose schema is the batches of `schema`, counted by
// the compiler.
template <size_t Batches>
constexpr DatabaseFile databaseFile(const char* folder, mode_t folderMode, DatabaseNames names,
                                    const char* const (&schema)[Batches], Reserve reserve,
                                    long journalRoom = kJournalRoom, Renewal renewal = Renewal::AtOpen) {
  return {folder, folderMode, names.path, names.temporaryPath, names.lockPath, schema, Batches, reserve,
          journalRoom, renewal};
}

// True when `path` is an empty file that a creation cut after its rename
// left (its lock file `lockPath` still there): no database yet, which the
// next open makes afresh over it. An empty file that no creator left is
// opened as it is.
bool isInterruptedCreation(const char* path, const char* lockPath);

// Opens `file.path` for reading and writing. A file that does not exist is
// first created whole: the schema batches run on a temporary file of this
// boot's, which then takes the database's name, so no other process, no
// kill and no failing card ever meets it half made, and it is created once
// even when several processes find it missing at the same moment. That
// rename never replaces a database that appeared meanwhile (made by another
// program, say): the new one is dropped and the rows of that one stay. A
// batch that fails (card full, I/O error) leaves no database at all, so the
// open fails and the next one tries again. An existing
// file is opened as it is, whatever it holds, except that a database whose
// reserve ran low (or whose journal is missing or short) is first replaced
// by a copy with a fresh reserve and a whole journal.
//
// Every connection goes through the reserve layer (reserve_vfs.h) and stays
// inside the file: max_page_count is its page count, secure_delete is FAST
// (freed pages are not overwritten, so not journaled), temporary tables live
// in memory, and nothing ever vacuums. A connection to a file renewed while
// open (Renewal::AlsoWhileOpen, Growth::AtOpen) gets its reserve renewed by
// the layer at the first lock of a transaction that finds fewer than
// `reserve.minimumFree` pages free (SQLite raises its page limit to the page
// count of the file it finds at a lock, so the limit follows the new file).
//
// On failure the result is null and `reportFailure` (when given) is called
// with SQLite's message; nothing is printed here, so each library says it
// as its callers know it. Every connection waits for other processes' locks
// (lock_wait.h).
//
// A caller that replaces the whole file anyway (a carry that works on a
// copy) opens it with Growth::LeftToTheCaller: a low reserve is then not
// renewed at the open, which would copy the file once more for nothing.
using OpenFailureReport = void (*)(const char* message);
enum class Growth { AtOpen, LeftToTheCaller };
sqlite3* openDatabase(const DatabaseFile& file, OpenFailureReport reportFailure,
                      Growth growth = Growth::AtOpen);

// Adds free pages to a database that grows under a temporary name until it
// has at least `pages` of them (a filler table, dropped). False when the
// card is full or SQLite fails.
bool addReserve(sqlite3* db, long long pages);

}  // namespace fw
