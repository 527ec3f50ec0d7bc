// The lookup of a game by its relative game path: the id of the first rom
// row whose file_path is that path. The registry runs it with the path as an
// SQL literal (games.cpp); the readers of the play record run it as a
// subquery with the path bound, so that they find a game exactly as the
// library does.
#pragma once

// The query's text with `path` standing for the path: "%Q" for
// sqlite3_mprintf, "?1" for a bound parameter. No statement end, so that it
// can stand inside another statement.
#define PLAY_ACTIVITY_GAME_ID_BY_PATH(path) "SELECT id FROM rom WHERE file_path=" path " LIMIT 1"
