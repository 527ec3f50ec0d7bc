/* Play-activity library: how long each game is played.
 *
 * The library keeps the SQLite database game_logs.sqlite in the shared
 * user-data directory of the card: a table of games (`rom`) and a table of
 * play sessions (`play_activity`). A game is known by its path relative to
 * the games root; a session is open while its play_time is NULL.
 *
 * No state is kept between calls. Every operation that is not handed a
 * database handle opens the database, does its work and closes it again; the
 * operations that take a handle work on the caller's connection and leave it
 * open. Every connection the library opens waits a few seconds for another
 * process's lock before a statement gives up, so concurrent callers take
 * turns instead of losing sessions.
 *
 * Game ids are rom.id; -1 means "no such game" and also stands for any
 * failure. Times are whole seconds from the database clock.
 *
 * Hard stops: play_activity_start, play_activity_stop and
 * play_activity_resume end the calling process with exit status 1 when their
 * game cannot be resolved.
 *
 * Ownership: a handle from play_activity_db_open is closed with
 * play_activity_db_close; a statement from play_activity_db_prepare is
 * finalized with sqlite3_finalize; a list from play_activity_find_all is
 * released with free_play_activities. Everything else is written into
 * buffers that the caller provides, of the sizes given below. */
#ifndef PLAY_ACTIVITY_H
#define PLAY_ACTIVITY_H

#include <sqlite3.h>
#include <stdbool.h>

#include "export.h"
#include "helpers.h"

FW_BEGIN_DECLS

/* Size of the buffer that receives a relative game path. */
#define PLAY_ACTIVITY_REL_PATH_SIZE 512
/* Size of the buffers for an image path and for the active game path. */
#define PLAY_ACTIVITY_PATH_SIZE 256

/* The game record of one statistics entry. `type` and `name` are never null
 * (a NULL column reads as the empty text); `file_path` is null when the
 * column is NULL, and then `image_path` is null too; otherwise `image_path`
 * points to its own 256-byte buffer. */
typedef struct Rom {
  int id;
  char* type;
  char* name;
  char* file_path;
  char* image_path;
} Rom;

/* One played game: its sessions (open ones included) and the summed length
 * of the closed ones. The dates are "YYYY-MM-DD HH:MM:SS" in UTC, or null. */
typedef struct PlayActivity {
  Rom* rom;
  int play_count_total;
  int play_time_total;
  int play_time_average;
  char* first_played_at;
  char* last_played_at;
} PlayActivity;

/* The played games, greatest play time first. */
typedef struct PlayActivityList {
  PlayActivity** entries;
  int count;
  int play_time_total;
} PlayActivityList;

/* ---- Database ------------------------------------------------------------ */

/* Opens the database, creating the file and its schema when the file does
 * not exist yet. Null (after printing SQLite's message) when it cannot be
 * opened. */
FW_EXPORT sqlite3* play_activity_db_open(void);
/* Closes a handle (null: nothing happens); SQLite's result code. */
FW_EXPORT int play_activity_db_close(sqlite3* db);
/* Prepares the first statement of `sql`. Null, after a message on standard
 * output, when the handle is null ("DB is not open", no line end) or the
 * statement does not compile ("<error>: <sql>"). */
FW_EXPORT sqlite3_stmt* play_activity_db_prepare(sqlite3* db, const char* sql);
/* Runs every statement of `sql` on a connection of its own, stopping at the
 * first that fails; SQLite's result code (0 on success). Prints nothing. */
FW_EXPORT int play_activity_db_execute(const char* sql);
/* Calls `operation` with the handle and returns its result. No SQL
 * transaction is begun: each statement commits by itself. */
FW_EXPORT int play_activity_db_transaction(sqlite3* db, int (*operation)(sqlite3*));

/* ---- ROM registry ---------------------------------------------------------- */

/* Writes the relative game path of `path` into `dst`
 * (PLAY_ACTIVITY_REL_PATH_SIZE bytes). False, with `dst` empty, when the
 * relative path does not fit. */
FW_EXPORT bool __ensure_rel_path(char* dst, const char* path);
/* The id of the game whose relative path is that of `path`, or -1. */
FW_EXPORT int __db_get_rom_id_by_path(sqlite3* db, const char* path);
/* The id of an "ORPHAN" row named like the file of `path` (with or without
 * its extension), or -1. */
FW_EXPORT int __db_get_orphan_rom_id(sqlite3* db, const char* path);
/* Inserts a game; `path` is stored as its relative game path. The new id, or
 * -1 when nothing was inserted. */
FW_EXPORT int __db_insert_rom(sqlite3* db, const char* type, const char* name, const char* path,
                              const char* image_path);
/* Rewrites the game `id`; `path` is stored as its relative game path. */
FW_EXPORT void __db_update_rom(sqlite3* db, int id, const char* type, const char* name,
                               const char* path, const char* image_path);
/* Finds the game by its relative path, else adopts an orphan row named like
 * it, else registers it when `create` is true. The id, or -1. */
FW_EXPORT int __db_rom_find_by_file_path(sqlite3* db, const char* path, bool create);
/* __db_rom_find_by_file_path on a connection of its own. */
FW_EXPORT int play_activity_transaction_rom_find_by_file_path(const char* path, bool create);
/* Writes the image path of a game into `out` (PLAY_ACTIVITY_PATH_SIZE
 * bytes): the game file itself for .p8 and .png games, else the .png of the
 * same name in the .media folder beside it. The empty text when it does not
 * fit. */
FW_EXPORT void get_rom_image_path(const char* rel_path, char* out);

/* ---- Play sessions --------------------------------------------------------- */

/* Opens a session for the game, registering the game when it is new. Ends
 * the process with status 1 when the game can be neither found nor
 * registered. */
FW_EXPORT void play_activity_start(const char* path);
/* Closes every open session of the game. Ends the process with status 1 when
 * the game is not known. */
FW_EXPORT void play_activity_stop(const char* path);
/* Closes every open session of every game, then deletes sessions of negative
 * length; SQLite's result code. */
FW_EXPORT int play_activity_stop_all(void);
/* Opens a session for the game named in the launch-command file when it has
 * none open; otherwise prints "Error: no active rom" and ends the process
 * with status 1. */
FW_EXPORT void play_activity_resume(void);
/* The summed length of the game's closed sessions; 0 when there is none. */
FW_EXPORT int play_activity_get_play_time(const char* path);
/* Writes the game path named in the launch-command file (its last
 * single-quoted part) into `dst` (PLAY_ACTIVITY_PATH_SIZE bytes); false when
 * there is none. */
FW_EXPORT bool _get_active_rom_path(char* dst);
/* The id of the active game when it has no open session, else -1. */
FW_EXPORT int __db_get_active_closed_activity(sqlite3* db);

/* ---- Play statistics ------------------------------------------------------- */

/* The play time of every game above 60 seconds, added up; 0 on failure. */
FW_EXPORT int play_activity_get_total_play_time(void);
/* The played games ranked by play time; an empty list (count 0) when none
 * qualifies or on failure. Release it with free_play_activities. */
FW_EXPORT PlayActivityList* play_activity_find_all(void);
/* Prints the ranked report and the total on standard output. */
FW_EXPORT void play_activity_list_all(void);
/* Releases a list and everything it owns (null: nothing happens). */
FW_EXPORT void free_play_activities(PlayActivityList* list);

FW_END_DECLS

#endif /* PLAY_ACTIVITY_H */
