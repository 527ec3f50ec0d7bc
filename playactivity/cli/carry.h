// What merge, move and import share: their command lines, the card's
// database opened for one transaction, the library's registration of a game
// by its path, the carrying of sessions without counting any twice, and the
// summary they print.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string_view>

#include "carried_sessions.h"
#include "command_line.h"
#include "sqlite_owners.h"

namespace playactivity_cli {

// The words of one carry command: --dry-run, --json, --system FOLDER (when
// the command takes it), then `wanted` operands; "--" ends the options.
struct CarryArguments {
  bool dryRun = false;
  bool json = false;
  const char* system = nullptr;
  const char* operands[2] = {nullptr, nullptr};
};

// False with the invocation's error set (for reportUsageError) when the
// words are wrong.
bool parseCarryArguments(Invocation& invocation, int wanted, bool takesSystem, CarryArguments& out);

// True when the card has no game_logs.sqlite yet.
bool cardDatabaseIsMissing();

// The first statement of `sql` on `db`; null when it cannot be prepared.
fw::Statement prepareStatement(sqlite3* db, const char* sql);

// A message naming what failed, on standard error; the failure status.
int reportCarryFailure(const char* what, const char* reason);

// game_logs.sqlite for one carry. A run opens it through the library
// (created when missing, as the library creates it; the library's lock
// wait) and holds the write lock from begin() to commit(). A dry run opens
// it read-only and never writes; a card without it reads as an empty one.
// Either way its temp schema (in memory) holds the command's small lists.
class CardDatabase {
 public:
  explicit CardDatabase(bool dryRun) : dryRun_(dryRun) {}
  // False after printing why.
  bool open();
  bool begin();
  // False after printing why; the transaction is then rolled back.
  bool commit();
  sqlite3* get() const { return db_.get(); }
  // The entry that the game moved away from `relativePath` went to; -1
  // when none (no such move, or that entry is gone).
  long long movedGame(const char* relativePath) const;
  bool dryRun() const { return dryRun_; }
  // Prints SQLite's message about the last failed step and returns kFailed.
  int fail(const char* step) const;

 private:
  bool dryRun_;
  fw::Connection db_;
  // Prepared at the first lookup; null while the card has no moved games.
  mutable fw::Statement movedGame_;
  mutable bool movedGameLooked_ = false;
};

// Runs `sql` on the card's database; false after printing SQLite's message.
bool executeOrReport(const CardDatabase& db, const char* sql);

// The game at the relative game path `relativePath` in this card's rom
// table: its own entry; else, when the game was moved away, the entry it
// went to (while that entry exists); else found and registered by the
// library's rules (an orphan named like it, else a new row). A dry run registers nothing: a game
// it would add gets an id of its own below zero, taken from `nextNewId`.
// -1 when the path cannot be stored.
constexpr long long kFirstNewGameId = -2;
// The game's own entry, or the entry it was moved to; -1 when neither is
// there. Registers nothing.
long long knownGameForPath(const CardDatabase& db, const char* relativePath);
long long gameIdForPath(const CardDatabase& db, const char* relativePath, long long& nextNewId);

struct CarryTotals {
  long long gamesAdded = 0;
  long long sessionsAdded = 0;
  long long secondsAdded = 0;
};

// Adds (a dry run: counts) the incoming sessions that are not on the card
// yet (markNewSessions), in the order they came; the games counted are the
// rom rows added since `romRowsBefore`, or for a dry run the new games whose
// sessions would come.
bool carrySessions(const CardDatabase& db, GrowingArray<CarriedSession>& incoming,
                   long long romRowsBefore, CarryTotals& totals);

// The number of rows in this card's rom table (0 for an empty stand-in).
long long romRowCount(const CardDatabase& db);

// "added" or "would add" lines for people, or the members of a JSON object
// (without the braces) for scripts.
void printTotals(std::FILE* out, const CarryTotals& totals, bool dryRun, bool json);

// Writes `text` as a JSON string.
void printJsonString(std::FILE* out, std::string_view text);

}  // namespace playactivity_cli
