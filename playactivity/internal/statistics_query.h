// The statistics query: one row per game with a positive play time, its
// sessions counted and summed, greatest play time first. The library's list
// is read with it (statistics.cpp); the benchmark times the same text
// on a plain connection (bench/playactivity_bench.cpp).
#pragma once

namespace playactivity {

inline constexpr char kStatisticsQuery[] =
    "SELECT * FROM (    SELECT rom.id, rom.type, rom.name, rom.file_path,"
    "            COUNT(play_activity.ROWID) AS play_count_total,"
    "            SUM(play_activity.play_time) AS play_time_total,"
    "            SUM(play_activity.play_time)/COUNT(play_activity.ROWID) AS play_time_average,"
    "            datetime(MIN(play_activity.created_at), 'unixepoch') AS first_played_at,"
    "            datetime(MAX(play_activity.created_at), 'unixepoch') AS last_played_at"
    "     FROM rom LEFT JOIN play_activity ON rom.id = play_activity.rom_id"
    "     GROUP BY rom.id) WHERE play_time_total > 0 ORDER BY play_time_total DESC;";

}  // namespace playactivity
