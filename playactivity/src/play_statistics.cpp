// The exported statistics, and the report that the library prints.
#include <cstdio>

#include "duration_text.h"
#include "library_lines.h"
#include "play_activity.h"
#include "statistics.h"

using playactivity::kLibraryLines;

extern "C" {

int play_activity_get_total_play_time(void) { return playactivity::totalPlayTime(kLibraryLines); }

PlayActivityList* play_activity_find_all(void) { return playactivity::readPlayedGames(kLibraryLines); }

void play_activity_list_all(void) {
  const int total = play_activity_get_total_play_time();
  PlayActivityList* list = play_activity_find_all();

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

void free_play_activities(PlayActivityList* list) { playactivity::freePlayedGames(list); }

}  // extern "C"
