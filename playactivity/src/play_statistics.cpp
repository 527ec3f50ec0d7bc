// Play statistics: the total play time, the ranked list of played games and
// the printed report.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "duration_text.h"
#include "play_activity.h"
#include "statistics_query.h"

namespace {

using playactivity::Connection;
using playactivity::kStatisticsQuery;
using playactivity::Statement;

constexpr char kTotalQuery[] =
    "SELECT SUM(play_time_total) FROM (SELECT SUM(play_time) AS play_time_total "
    "FROM play_activity GROUP BY rom_id) WHERE play_time_total > 60;";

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
    if (complete) get_rom_image_path(rom->file_path, rom->image_path);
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

// Empties a list after a failure, keeping the record and an empty array.
void clearEntries(PlayActivityList* list) {
  for (int i = 0; i < list->count; ++i) freeEntry(list->entries[i]);
  list->count = 0;
  list->play_time_total = 0;
}

// Appends an entry, growing the array geometrically; false when memory runs
// out (the entry is then still the caller's).
bool appendEntry(PlayActivityList* list, int* capacity, PlayActivity* entry) {
  if (list->count == *capacity) {
    const int grown = *capacity * 2;
    void* entries = realloc(list->entries, sizeof(PlayActivity*) * static_cast<size_t>(grown));
    if (entries == nullptr) return false;
    list->entries = static_cast<PlayActivity**>(entries);
    *capacity = grown;
  }
  list->entries[list->count++] = entry;
  list->play_time_total += entry->play_time_total;
  return true;
}

// Reads every row of the statistics query into the list. The rows are read in
// one pass of one statement, so they come from one consistent state of the
// database and the query, which visits every session, runs once.
void readStatistics(sqlite3* db, PlayActivityList* list, int* capacity) {
  Statement stmt = playactivity::prepare(db, kStatisticsQuery);
  if (!stmt) return;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    PlayActivity* entry = readEntry(stmt.get());
    if (entry == nullptr || !appendEntry(list, capacity, entry)) {
      freeEntry(entry);
      clearEntries(list);
      return;
    }
  }
}

int totalPlayTime() {
  Connection db(playactivity::openDatabase());
  return playactivity::queryInt(db.get(), kTotalQuery, 0);
}

PlayActivityList* findAll() {
  PlayActivityList* list = static_cast<PlayActivityList*>(calloc(1, sizeof(PlayActivityList)));
  if (list == nullptr) return nullptr;
  int capacity = 16;
  list->entries = static_cast<PlayActivity**>(calloc(static_cast<size_t>(capacity),
                                                     sizeof(PlayActivity*)));
  if (list->entries == nullptr) {
    free(list);
    return nullptr;
  }
  Connection db(playactivity::openStatisticsDatabase());
  readStatistics(db.get(), list, &capacity);
  return list;
}

}  // namespace

extern "C" {

int play_activity_get_total_play_time(void) { return totalPlayTime(); }

PlayActivityList* play_activity_find_all(void) { return findAll(); }

void play_activity_list_all(void) {
  const int total = totalPlayTime();
  PlayActivityList* list = findAll();

  printf("\n");
  const int count = list ? list->count : 0;
  for (int i = 0; i < count; ++i) {
    const PlayActivity* entry = list->entries[i];
    char title[PLAY_ACTIVITY_PATH_SIZE];
    char playTime[fw::kDurationTextSize];
    cleanName(title, entry->rom->name);
    serializeTime(playTime, entry->play_time_total);
    printf("%03d: %s (%s) [%s]\n", i + 1, title, playTime, entry->rom->type);
  }

  char totalText[fw::kDurationTextSize];
  serializeTime(totalText, total);
  printf("\nTotal: %s\n", totalText);
  free_play_activities(list);
}

void free_play_activities(PlayActivityList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) freeEntry(list->entries[i]);
  free(list->entries);
  free(list);
}

}  // extern "C"
