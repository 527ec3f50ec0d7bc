// Fixture for the play-activity tests: a fresh scratch card with the shared
// user-data folder's parent and the games root, and a plain SQLite connection
// of the test's own to arrange and inspect game_logs.sqlite.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_paths.h"
#include "test_database.h"

namespace playactivity_test {

using testing_support::Cell;
using testing_support::Row;

inline const std::string& kDatabaseFile = testing_support::kGameDatabaseFile;
inline const std::string kGamesRoot = GAMES_ROOT;

// The statistics query as the library must send it, runs of blanks included.
inline const std::string kStatisticsQuery =
    "SELECT * FROM (    SELECT rom.id, rom.type, rom.name, rom.file_path,            "
    "COUNT(play_activity.ROWID) AS play_count_total,            SUM(play_activity.play_time) "
    "AS play_time_total,            SUM(play_activity.play_time)/COUNT(play_activity.ROWID) AS "
    "play_time_average,            datetime(MIN(play_activity.created_at), 'unixepoch') AS "
    "first_played_at,            datetime(MAX(play_activity.created_at), 'unixepoch') AS "
    "last_played_at     FROM rom LEFT JOIN play_activity ON rom.id = play_activity.rom_id     "
    "GROUP BY rom.id) WHERE play_time_total > 0 ORDER BY play_time_total DESC;";

// game_logs.sqlite through the test's own connection (test_database.h): run
// statements, read rows, read one integer; each fails the test on an error.
inline void execSql(const std::string& sql) { testing_support::gameDatabase().exec(sql); }
inline std::vector<Row> queryRows(const std::string& sql) {
  return testing_support::gameDatabase().rows(sql);
}
inline int64_t queryInt(const std::string& sql) {
  return testing_support::gameDatabase().integer(sql);
}

// Creates an empty game file at GAMES_ROOT/<relPath>; returns its full path.
std::string makeGame(const std::string& relPath);
// The full path of a game that is not on the card.
std::string gamePath(const std::string& relPath);

// An SQL literal of any bytes (NUL, quotes, bytes that are not UTF-8), as TEXT.
std::string sqlText(std::string_view bytes);

class PlayActivityTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Opens and closes the database once, so that it exists with its schema.
  static void createDatabase();
};

}  // namespace playactivity_test
