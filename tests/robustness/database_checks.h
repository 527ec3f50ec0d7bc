// Checks of game_logs.sqlite after kills, stress and lock waits, done on a
// connection of the test's own (never one of the library's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_database.h"

namespace robustness {

inline const std::string& kDatabaseFile = testing_support::kGameDatabaseFile;

// game_logs.sqlite through the test's own connection (test_database.h); each
// fails the test on an error.
inline void execSql(const std::string& sql) { testing_support::gameDatabase().exec(sql); }
inline int64_t queryInt(const std::string& sql) {
  return testing_support::gameDatabase().integer(sql);
}
// Every row's first column as text ("NULL" for NULL).
std::vector<std::string> queryColumn(const std::string& sql);

// The text of PRAGMA integrity_check ("ok" for a sound database).
std::string integrityCheck();

// Sessions that are neither open (play_time and updated_at NULL) nor closed
// with a length that matches their times while the wall clock runs steadily:
// the monotonic length in whole seconds, which is updated_at - created_at or
// one second less (the two clocks' seconds turn at different instants).
// Empty for a consistent table.
std::vector<std::string> inconsistentSessions();

// Compares what the library's statistics report with the same figures taken
// straight from the tables. Empty when they agree, else what differs.
std::string statisticsMismatch();

}  // namespace robustness
