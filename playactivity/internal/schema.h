// Every table of game_logs.sqlite, in one place: the two that the database
// is made with, and the additive tables that the session clock, `move` and
// `import` keep beside them (other programs may ignore those).
//
// Each text is one batch for sqlite3_exec and is never formatted, so "%s" is
// strftime's Unix-seconds format.
#pragma once

namespace playactivity {

// The games. A new database is made with this batch (under its temporary
// name, so the DROP only ever meets an unfinished file).
inline constexpr char kRomSchema[] =
    "DROP TABLE IF EXISTS rom;"
    "CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, "
    "image_path TEXT, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE UNIQUE INDEX rom_id_index ON rom(id);";

// The play sessions; play_time is NULL while a session is open.
inline constexpr char kPlayActivitySchema[] =
    "DROP TABLE IF EXISTS play_activity;"
    "CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, "
    "created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);"
    "CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);";

// The session clock's records (session_clock.h says what they mean). Made by
// the first start that records a session, never at an open.
#define PLAY_ACTIVITY_CLOCK_SCHEMA                                                           \
  "CREATE TABLE IF NOT EXISTS play_activity_clock(session INTEGER PRIMARY KEY, "           \
  "rom_id INTEGER NOT NULL, created_at INTEGER NOT NULL, boot_id TEXT NOT NULL, "          \
  "started_ns INTEGER NOT NULL, played INTEGER NOT NULL DEFAULT 0, "                       \
  "interrupted INTEGER NOT NULL DEFAULT 0);"
inline constexpr char kClockSchema[] = PLAY_ACTIVITY_CLOCK_SCHEMA;

// A game moved away from its path (`move`) leaves its old relative path and
// the entry its sessions went to; later moves re-point the rows to where the
// sessions went next, so one step follows a chain of moves.
inline constexpr char kMovedGamesSchema[] =
    "CREATE TABLE IF NOT EXISTS play_activity_moved(old_path TEXT PRIMARY KEY, "
    "rom_id INTEGER NOT NULL);";

// What earlier imports of a RetroArch runtime log gave each game (`log` is
// the log's path under the folder imported), so that a log that grew gives
// only the time that is new.
inline constexpr char kImportedSchema[] =
    "CREATE TABLE IF NOT EXISTS play_activity_imported(rom_id INTEGER NOT NULL, "
    "log TEXT NOT NULL, seconds INTEGER NOT NULL, PRIMARY KEY(rom_id, log));";

// The sessions that imports brought (time another tracker measured, kept
// apart from what this handheld measured). A mark names its session by row
// id and start, as the clock's records do, so that a row id taken again by
// another session is not counted as imported.
inline constexpr char kImportedSessionsSchema[] =
    "CREATE TABLE IF NOT EXISTS play_activity_imported_session(session INTEGER PRIMARY KEY, "
    "created_at INTEGER NOT NULL);";
// The condition that the record `clock` (a play_activity_clock row, by its
// table's name or alias) belongs to the row `session` (of play_activity):
// the one match of a clock record to its session.
#define PLAY_ACTIVITY_CLOCK_MATCHES_OF(clock, session)   \
  clock ".session = " session ".rowid AND "              \
  clock ".rom_id = " session ".rom_id AND "              \
  clock ".created_at = " session ".created_at"
// The condition that the mark `mark` (a play_activity_imported_session row,
// by alias) names the session `session` (of play_activity).
#define PLAY_ACTIVITY_IMPORT_MARK_MATCHES_OF(mark, session) \
  mark ".session = " session ".rowid AND " mark ".created_at = " session ".created_at"

// The sessions a player put right (`playactivity forget`, `trim`): each
// edit keeps the session as it was, named by row id and start as the marks
// above are, so that `history` can show a trimmed session as edited and a
// forgotten one stays on record.
inline constexpr char kSessionEditsSchema[] =
    "CREATE TABLE IF NOT EXISTS play_activity_edit(session INTEGER NOT NULL, created_at INTEGER, "
    "kind TEXT NOT NULL, rom_id INTEGER, play_time INTEGER, updated_at INTEGER, edited_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS play_activity_edit_session ON play_activity_edit(session);";
// The condition that the edit `edit` (a play_activity_edit row, by alias)
// names the session `session` (of play_activity).
#define PLAY_ACTIVITY_EDIT_MATCHES_OF(edit, session) \
  edit ".session = " session ".rowid AND " edit ".created_at IS " session ".created_at"

// The names of the tables, for the one check of whether a card has one.
inline constexpr char kClockTable[] = "play_activity_clock";
inline constexpr char kMovedGamesTable[] = "play_activity_moved";
inline constexpr char kImportedTable[] = "play_activity_imported";
inline constexpr char kImportedSessionsTable[] = "play_activity_imported_session";
inline constexpr char kSessionEditsTable[] = "play_activity_edit";

}  // namespace playactivity
