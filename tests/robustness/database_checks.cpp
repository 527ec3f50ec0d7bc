/*
 * Rows read through the test's own connection become text or numbers that a test can compare with
 * an expected value. The statistics check takes its figures from the tables first and then asks
 * the library, so nothing may write to the database in between.
 */
#include "database_checks.h"

#include "play_activity.h"

namespace robustness {

std::vector<std::string> queryColumn(const std::string& sql) {
  std::vector<std::string> values;
  for (const testing_support::Row& row : testing_support::gameDatabase().rows(sql)) {
    values.push_back(row.empty() || !row[0] ? "NULL" : *row[0]);
  }
  return values;
}

std::string integrityCheck() {
  std::string result;
  for (const std::string& line : queryColumn("PRAGMA integrity_check;")) {
    if (!result.empty()) result += "; ";
    result += line;
  }
  return result;
}

std::vector<std::string> inconsistentSessions() {
  std::vector<std::string> sessions;
  // With created_at 100 and updated_at 160, a play_time of 59 or 60 passes and 58 or 61 is
  // returned. The IS NULL tests make a half-closed row false rather than NULL, so NOT still
  // selects it.
  for (const testing_support::Row& row : testing_support::gameDatabase().rows(
           "SELECT ROWID, rom_id, play_time, created_at, updated_at "
           "FROM play_activity WHERE NOT ("
           "(play_time IS NULL AND updated_at IS NULL) OR "
           "(play_time IS NOT NULL AND updated_at IS NOT NULL AND "
           " play_time BETWEEN updated_at - created_at - 1 AND updated_at - created_at));")) {
    std::string text;
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i].value_or("NULL");
    sessions.push_back(text);
  }
  return sessions;
}

std::string statisticsMismatch() {
  const testing_support::TestDatabase db = testing_support::gameDatabase();
  // Games without sessions, or with only open ones, sum to NULL and fail t > 0.
  const int64_t games = db.integer(
      "SELECT COUNT(*) FROM (SELECT SUM(play_time) AS t FROM rom "
      "LEFT JOIN play_activity ON rom.id = play_activity.rom_id GROUP BY rom.id) WHERE t > 0;");
  // Sums of no rows are NULL: nothing played.
  const int64_t listed = db.integerIfAny(
      "SELECT SUM(t) FROM (SELECT SUM(play_time) AS t FROM rom "
      "LEFT JOIN play_activity ON rom.id = play_activity.rom_id GROUP BY rom.id) WHERE t > 0;")
                             .value_or(0);
  // Only games above 60 seconds count here: one with 60 adds nothing, one with 61 adds 61. Without
  // the join to rom, sessions whose game has no row count too.
  const int64_t total = db.integerIfAny(
      "SELECT SUM(t) FROM (SELECT SUM(play_time) AS t FROM play_activity GROUP BY rom_id) "
      "WHERE t > 60;")
                            .value_or(0);

  std::string mismatch;
  PlayActivityList* list = play_activity_find_all();
  // Without a list the total play time is not compared either.
  if (list == nullptr) return "find_all gave no list";
  if (list->count != games) {
    mismatch += "find_all lists " + std::to_string(list->count) + " games, the tables " +
                std::to_string(games) + "; ";
  }
  if (list->play_time_total != listed) {
    mismatch += "find_all adds up to " + std::to_string(list->play_time_total) + ", the tables " +
                std::to_string(listed) + "; ";
  }
  free_play_activities(list);
  const int reported = play_activity_get_total_play_time();
  if (reported != total) {
    mismatch += "total play time " + std::to_string(reported) + ", the tables " +
                std::to_string(total);
  }
  return mismatch;
}

}  // namespace robustness
