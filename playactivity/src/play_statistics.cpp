// The exported statistics, and the report that the library prints.
#include <cstdio>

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
  playactivity::writeGamesReport(stdout, total, list);
  free_play_activities(list);
}

void free_play_activities(PlayActivityList* list) { playactivity::freePlayedGames(list); }

}  // extern "C"
