// A new game_logs.sqlite made of every row that can still be read from a
// damaged one. Each table is read in the order of its row ids; where a
// damaged page stops the read, the read steps past the ids that page holds
// and goes on, so a damaged page costs the rows on it and never the rows
// after it. The damaged file is kept beside the new one, as
// "game_logs.sqlite.damaged" (the next repair's replaces it).
#pragma once

#include <cstddef>

#include "problem.h"

namespace playactivity {

// What became of one table's rows.
struct TableSalvage {
  const char* table = nullptr;
  long long saved = 0;
  // The ids of the rows that could not be read: from the first to the last
  // (lostTo -1: every id from lostFrom on), over `lostRanges` runs of ids.
  long long lostRanges = 0;
  long long lostFrom = 0;
  long long lostTo = 0;
  // The table could not be read at all (its schema or its root is gone).
  bool unreadable = false;
};

constexpr size_t kRepairedTables = 6;

struct Repair {
  TableSalvage tables[kRepairedTables];
  size_t tableCount = 0;
  bool missing = false;  // no database file: nothing to repair
  Problem problem;  // why the repair did not happen
  long long saved() const;
  bool lostAny() const;
};

// The damaged file's new name.
extern const char* const kDamagedCopyPath;

// Salvages game_logs.sqlite; a dry run only reads (into memory) and writes
// nothing. False, with `repair.problem`, when it could not be done; the
// card's file is then as it was.
bool repairDatabase(bool dryRun, Repair& repair);

}  // namespace playactivity
