// Whether game_logs.sqlite is whole: SQLite's quick check of every page and
// the two tables the library reads and writes. A bad card overwrites pages
// (a table's root, an index, the header) or cuts the file short; SQLite then
// answers SQLITE_CORRUPT or SQLITE_NOTADB (isDamage), and every write into
// such a file can only make it worse.
#pragma once

#include <sqlite3.h>

#include "database.h"

namespace playactivity {

// Told each thing the check found wrong, one line of text each.
struct FindingSink {
  void (*take)(void* context, const char* finding);
  void* context;
};

// The quick check on an open connection: SQLITE_OK when every page reads as
// it should; SQLITE_CORRUPT when it found pages that do not (each told to
// `sink`, at most kMaxFindings); else the code of the failure that kept it
// from running (SQLITE_NOTADB for a file of another kind, told as well).
constexpr int kMaxFindings = 100;
int quickCheck(sqlite3* db, FindingSink sink);

enum class Health {
  Whole,       // every page reads, and rom and play_activity are there
  Missing,     // there is no database file: nothing is damaged
  Unopenable,  // the file cannot be opened at all (`problem` says why)
  Damaged,     // see `code` and the findings
};

struct HealthCheck {
  Health health = Health::Whole;
  // Damaged: SQLITE_CORRUPT or SQLITE_NOTADB when SQLite met the damage;
  // SQLITE_OK when only a table is missing (a file made empty, say).
  int code = SQLITE_OK;
  Problem problem;
};

// How much of the file a check reads.
enum class CheckDepth {
  // Every page (the quick check): `playactivity check`.
  EveryPage,
  // What every command can afford before it starts: every page of a file of
  // up to kEveryPageBytes (a card's ordinary history is far smaller, and its
  // quick check takes milliseconds); of a larger one, the header, the
  // schema and that the file holds all the pages the header counts (a file
  // cut short). Damage deeper in a large file is met by the statement that
  // reads it, which fails as damaged.
  Bounded,
};
constexpr long long kEveryPageBytes = 4 << 20;

// Checks game_logs.sqlite on a read-only connection, never creating it, and
// tells each finding (the quick check's, then each missing table) to `sink`.
HealthCheck checkDatabase(FindingSink sink, CheckDepth depth = CheckDepth::EveryPage);

// The reason of a damage code for people: SQLite's text for it
// ("database disk image is malformed", "file is not a database").
const char* damageReason(int code);

}  // namespace playactivity
