#include "statistics.h"

#include <cstdlib>
#include <cstring>

#include "duration_text.h"
#include "games.h"
#include "heap_array.h"
#include "statistics_query.h"

namespace playactivity {

namespace {

constexpr char kTotalQuery[] =
    "SELECT SUM(play_time_total) FROM (SELECT SUM(play_time) AS play_time_total "
    "FROM play_activity GROUP BY rom_id) WHERE play_time_total > 60;";

// Room for the entries before the first growth; the array is there even for
// an empty list.
constexpr size_t kFirstEntries = 16;

enum Column {
  kId,
  kType,
  kName,
  kFilePath,
  kPlayCountTotal,
  kPlayTimeTotal,
  kPlayTimeAverage,
  kFirstPlayedAt,
  kLastPlayedAt,
};

// A copy of a text column; null when the column is NULL or memory runs out.
char* copyColumn(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return text ? strdup(reinterpret_cast<const char*>(text)) : nullptr;
}

// A copy of a text column in which NULL reads as the empty text.
char* copyColumnOrEmpty(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  return strdup(text ? reinterpret_cast<const char*>(text) : "");
}

void freeRom(Rom* rom) {
  if (rom == nullptr) return;
  free(rom->type);
  free(rom->name);
  free(rom->file_path);
  free(rom->image_path);
  free(rom);
}

void freeEntry(PlayActivity* entry) {
  if (entry == nullptr) return;
  free(entry->first_played_at);
  free(entry->last_played_at);
  freeRom(entry->rom);
  free(entry);
}

Rom* readRom(sqlite3_stmt* row) {
  Rom* rom = static_cast<Rom*>(calloc(1, sizeof(Rom)));
  if (rom == nullptr) return nullptr;
  rom->id = sqlite3_column_int(row, kId);
  rom->type = copyColumnOrEmpty(row, kType);
  rom->name = copyColumnOrEmpty(row, kName);
  bool complete = rom->type != nullptr && rom->name != nullptr;
  if (sqlite3_column_type(row, kFilePath) != SQLITE_NULL) {
    rom->file_path = copyColumn(row, kFilePath);
    rom->image_path = static_cast<char*>(calloc(PLAY_ACTIVITY_PATH_SIZE, 1));
    complete = complete && rom->file_path != nullptr && rom->image_path != nullptr;
    if (complete) gameImagePath(rom->file_path, rom->image_path);
  }
  if (!complete) {
    freeRom(rom);
    return nullptr;
  }
  return rom;
}

// One row of the statistics query as an entry; null when memory runs out.
PlayActivity* readEntry(sqlite3_stmt* row) {
  PlayActivity* entry = static_cast<PlayActivity*>(calloc(1, sizeof(PlayActivity)));
  if (entry == nullptr) return nullptr;
  entry->rom = readRom(row);
  entry->play_count_total = sqlite3_column_int(row, kPlayCountTotal);
  entry->play_time_total = sqlite3_column_int(row, kPlayTimeTotal);
  entry->play_time_average = sqlite3_column_int(row, kPlayTimeAverage);
  bool complete = entry->rom != nullptr;
  if (sqlite3_column_type(row, kFirstPlayedAt) != SQLITE_NULL) {
    entry->first_played_at = copyColumn(row, kFirstPlayedAt);
    complete = complete && entry->first_played_at != nullptr;
  }
  if (sqlite3_column_type(row, kLastPlayedAt) != SQLITE_NULL) {
    entry->last_played_at = copyColumn(row, kLastPlayedAt);
    complete = complete && entry->last_played_at != nullptr;
  }
  if (!complete) {
    freeEntry(entry);
    return nullptr;
  }
  return entry;
}

void freeEntries(HeapArray<PlayActivity*>& entries) {
  for (PlayActivity* entry : entries) freeEntry(entry);
  entries.clear();
}

// Reads every row of the statistics query into `entries`. The rows are read
// in one pass of one statement, so they come from one consistent state of
// the database and the query, which visits every session, runs once. After
// a failure the entries are empty.
void readStatistics(Database db, HeapArray<PlayActivity*>& entries) {
  const Statement stmt = prepare(db, kStatisticsQuery);
  if (!stmt) return;
  int rc;
  while ((rc = step(db, stmt.get())) == SQLITE_ROW) {
    PlayActivity* entry = readEntry(stmt.get());
    if (entry == nullptr || !entries.push_back(entry)) {
      freeEntry(entry);
      freeEntries(entries);
      return;
    }
  }
  // A read cut short (a damaged page) is a failure, not a shorter list.
  if (rc != SQLITE_DONE) freeEntries(entries);
}

}  // namespace

int totalPlayTime(const FailureReport& report) {
  Connection db(openDatabase(report));
  return queryInt({db.get(), &report}, kTotalQuery, 0);
}

PlayActivityList* readPlayedGames(const FailureReport& report) {
  HeapArray<PlayActivity*> entries;
  if (!entries.reserve(kFirstEntries)) return nullptr;
  PlayActivityList* list = static_cast<PlayActivityList*>(calloc(1, sizeof(PlayActivityList)));
  if (list == nullptr) return nullptr;
  {
    Connection db(openStatisticsDatabase(report));
    readStatistics({db.get(), &report}, entries);
  }
  for (const PlayActivity* entry : entries) list->play_time_total += entry->play_time_total;
  list->count = static_cast<int>(entries.size());
  list->entries = entries.release();
  return list;
}

void freePlayedGames(PlayActivityList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) freeEntry(list->entries[i]);
  free(list->entries);
  free(list);
}

void writeGamesReport(std::FILE* out, int total, const PlayActivityList* list) {
  std::fprintf(out, "\n");
  const int count = list ? list->count : 0;
  for (int i = 0; i < count; ++i) {
    const PlayActivity* entry = list->entries[i];
    char title[PLAY_ACTIVITY_PATH_SIZE];
    char playTime[fw::kDurationTextSize];
    cleanName(title, entry->rom->name);
    serializeTime(playTime, entry->play_time_total);
    std::fprintf(out, "%03d: %s (%s) [%s]\n", i + 1, title, playTime, entry->rom->type);
  }
  char totalText[fw::kDurationTextSize];
  serializeTime(totalText, total);
  std::fprintf(out, "\nTotal: %s\n", totalText);
}

}  // namespace playactivity
