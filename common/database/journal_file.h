// A database's persistent journal as a file on the card: its name, and its
// room made before it ever takes the journal's name.
#pragma once

#include <limits.h>

namespace fw {

// "<database>-journal" into `journal`; false when it does not fit.
bool journalPathOf(const char* database, char (&journal)[PATH_MAX]);

// Makes the journal at `journal` (a temporary name: it grows here) whole:
// created when missing, grown with zeroes to `room` bytes (the database's
// journal room, database_file.h), synced. Zeroes past a zeroed header are no
// transaction. False when the card refuses.
bool makeWholeJournal(const char* journal, long room);

// True when the journal at `journal` has its `room`: a connection's writes
// to it never reach past its end.
bool journalIsWhole(const char* journal, long room);

// Gives the database `database` a whole journal of `room` bytes when it has
// none (made by another program, or its journal lost): made whole under this
// boot's temporary journal name `temporaryJournal`, then renamed to the
// journal's name unless a journal appeared there meanwhile, and synced with
// its folder. False when it could not be made.
bool supplyJournal(const char* temporaryJournal, const char* journal, long room);

// Removes the journals SQLite may have made beside a temporary file of
// this run.
void removeJournalsOf(const char* temporaryPath);

}  // namespace fw
