/* Baseline of `playactivity list --json`: play_activity_find_all called from
 * C, then the same bytes written with plain printf. The benchmark database's
 * texts need no JSON escaping, which this program checks: given a text that
 * would need it, it fails rather than print something else. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "play_activity.h"

/* Quotes, backslashes, control characters and non-ASCII bytes would need the
 * escaping that the real command does. */
static const char* plain(const char* text) {
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
    if (*p < 0x20 || *p >= 0x80 || *p == '"' || *p == '\\') {
      fprintf(stderr, "list_json_baseline: text needs escaping: %s\n", text);
      exit(2);
    }
  }
  return text;
}

static void print_text(const char* name, const char* text, const char* after) {
  if (text == NULL) {
    printf("\"%s\":null%s", name, after);
  } else {
    printf("\"%s\":\"%s\"%s", name, plain(text), after);
  }
}

int main(void) {
  static char buffer[1 << 16];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  PlayActivityList* list = play_activity_find_all();
  printf("{\"count\":%d,\"play_time_total\":%d,\"games\":[", list->count, list->play_time_total);
  for (int i = 0; i < list->count; ++i) {
    const PlayActivity* e = list->entries[i];
    char title[PLAY_ACTIVITY_PATH_SIZE];
    cleanName(title, e->rom->name);
    printf(i == 0 ? "\n{" : ",\n{");
    printf("\"id\":%d,", e->rom->id);
    print_text("name", e->rom->name, ",");
    print_text("title", title, ",");
    print_text("type", e->rom->type, ",");
    print_text("file_path", e->rom->file_path, ",");
    print_text("image_path", e->rom->image_path, ",");
    printf("\"play_count_total\":%d,\"play_time_total\":%d,\"play_time_average\":%d,",
           e->play_count_total, e->play_time_total, e->play_time_average);
    print_text("first_played_at", e->first_played_at, ",");
    print_text("last_played_at", e->last_played_at, "}");
  }
  printf("\n]}\n");
  free_play_activities(list);
  return fflush(stdout) == 0 ? 0 : 1;
}
