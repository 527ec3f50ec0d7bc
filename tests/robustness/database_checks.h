// Checks of game_logs.sqlite after kills, stress and lock waits, done on a
// connection of the test's own (never one of the library's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card_paths.h"

namespace robustness {

inline const std::string kDatabaseFile = SHARED_USERDATA_DIR "/game_logs.sqlite";

// The first column of the first row of `sql` as an integer; `fallback` when
// there is no row, the value is NULL or the query fails.
int64_t queryInt(const std::string& sql, int64_t fallback = -1);
// Every row's first column as text ("NULL" for NULL); empty when it fails.
std::vector<std::string> queryColumn(const std::string& sql);
// Runs `sql` on a connection of the test's own; false when it fails.
bool execSql(const std::string& sql);

// The text of PRAGMA integrity_check ("ok" for a sound database), or why it
// could not run.
std::string integrityCheck();

// Sessions that are neither open (play_time and updated_at NULL) nor closed
// with a length that matches their times (play_time = updated_at -
// created_at). Empty for a consistent table; "no table" when it is missing.
std::vector<std::string> inconsistentSessions();

// Compares what the library's statistics report with the same figures taken
// straight from the tables. Empty when they agree, else what differs.
std::string statisticsMismatch();

}  // namespace robustness
