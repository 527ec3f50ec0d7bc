/* The public header must compile as C11: included here by a C translation
 * unit, with the record layouts checked field by field. */
#include <stddef.h>

#include "play_activity.h"

_Static_assert(offsetof(Rom, id) == 0, "Rom.id first");
_Static_assert(offsetof(Rom, type) < offsetof(Rom, name), "Rom field order");
_Static_assert(offsetof(Rom, name) < offsetof(Rom, file_path), "Rom field order");
_Static_assert(offsetof(Rom, file_path) < offsetof(Rom, image_path), "Rom field order");
_Static_assert(offsetof(PlayActivity, rom) == 0, "PlayActivity.rom first");
_Static_assert(offsetof(PlayActivity, play_count_total) < offsetof(PlayActivity, play_time_total),
               "PlayActivity field order");
_Static_assert(offsetof(PlayActivity, play_time_total) < offsetof(PlayActivity, play_time_average),
               "PlayActivity field order");
_Static_assert(offsetof(PlayActivity, play_time_average) < offsetof(PlayActivity, first_played_at),
               "PlayActivity field order");
_Static_assert(offsetof(PlayActivity, first_played_at) < offsetof(PlayActivity, last_played_at),
               "PlayActivity field order");
_Static_assert(offsetof(PlayActivityList, entries) == 0, "PlayActivityList.entries first");
_Static_assert(offsetof(PlayActivityList, count) < offsetof(PlayActivityList, play_time_total),
               "PlayActivityList field order");
_Static_assert(sizeof(((PlayActivityList*)0)->count) == 4, "32-bit count");

/* Called from a C++ test so that this unit is linked and its calls resolve
 * against the library. */
int header_check_list_count(void) {
  PlayActivityList* list = play_activity_find_all();
  int (*operation)(sqlite3*) = __db_get_active_closed_activity;
  int count = list ? list->count : -1;
  free_play_activities(list);
  return operation ? count : -1;
}
