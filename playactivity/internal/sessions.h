// Play sessions: a play_activity row opens when a game starts and closes, with
// its length, when the game stops. The length is measured on the session
// clock (session_clock.h) where the session has a valid record of it, and
// by the wall clock otherwise, as sessions written without one always were.
// Each operation opens its own connection and returns what became of it; the
// library's exported functions decide what ends the process.
#pragma once

#include "database.h"
#include "games.h"

namespace playactivity {

// The id of the game at `path` on a connection of its own (found, adopted
// from an orphan row, or with Register inserted), or -1.
int findGame(const char* path, Registration registration, const FailureReport& report);

// Finds or registers the game at `path` and opens its session (as
// openSession does), all in one write transaction on one connection, so a
// cut leaves neither a registered game without its session nor a session
// half made. `romId` is the game's id, -1 when it could be neither found nor
// registered (then SQLITE_NOTFOUND, or the failure's code). SQLite's result
// code (misuse when the database cannot be opened).
int startGame(const char* path, const FailureReport& report, int& romId);

// Opens a session of the game with its clock record; in the same
// transaction, the game's sessions left open by an earlier boot are closed
// with what is known of them. Without the boot's identity (no /proc) the
// session is opened as it always was, without a record. SQLite's result
// code (misuse when the database cannot be opened).
int openSession(int romId, const FailureReport& report);

// Finds the game at `path` as a stop does (adopting an orphan row named like
// it, never registering) and closes every open session of it, in one write
// transaction on one connection. `romId` is the game's id, -1 when there is
// no such game (SQLITE_NOTFOUND). SQLite's result code (misuse when the
// database cannot be opened).
int stopGame(const char* path, const FailureReport& report, int& romId);

// Closes every open session of the game, or of every game (then also
// dropping the sessions of negative length), in one transaction; SQLite's
// result code.
int closeSessionsOfGame(int romId, const FailureReport& report);
int closeAllSessions(const FailureReport& report);
// The same, but a card without the database holds no open session: nothing
// is made for it (a boot's stop-all on a card with no play yet, maybe no
// folder for the database yet either), SQLITE_OK.
int closeAllSessionsIfAny(const FailureReport& report);

// The game path of the launch-command file, its last single-quoted part,
// into `dst` (PLAY_ACTIVITY_PATH_SIZE bytes); false when it names none.
bool activeGamePath(char* dst);
// The active game's id when it has no open session, else -1.
int activeGameWithoutOpenSession(Database db);
// The same on a connection of its own.
int resumableGame(const FailureReport& report);

// The sum of the closed sessions of the game at `path`; 0 when there is no
// such game or on any failure.
int playTimeOf(const char* path, const FailureReport& report);

}  // namespace playactivity
