// This card's game_logs.sqlite as merge, move and import use it: opened for
// one transaction, and the one lookup of a game by its path that a run and
// a dry run share (the library's rules, and the games that `move` took
// away from a path).
#pragma once

#include <sqlite3.h>

#include "card_paths.h"
#include "problem.h"
#include "database.h"
#include "games.h"

namespace playactivity {

// game_logs.sqlite for one carry. A run opens it as the library does
// (created when missing, as the library creates it, with the folders it
// needs; the library's lock wait) and holds the write lock from begin() to
// commit(). A dry run opens it read-only and never writes; a card without it
// reads as an empty one. Either way its temp schema (in memory) holds the
// carry's small lists.
//
// Every step that fails describes why in the problem given at construction.
class CardDatabase {
 public:
  CardDatabase(bool dryRun, Problem& problem) : dryRun_(dryRun), problem_(problem) {}
  // How a run writes: in place, in transactions (begin, commit), or all
  // through runWhole, whose copy brings its own reserve (so the open
  // leaves a low reserve alone).
  enum class Writes { InPlace, WholeStep };
  bool open(Writes writes);
  // Also checks that the card has the tables a carry reads and writes.
  bool begin();
  // How many rows the rom table has now (-1 when it cannot be read), and
  // had when the transaction began.
  long long romRows() const;
  long long romRowsAtBegin() const { return romRowsAtBegin_; }
  // The transaction is rolled back when the commit fails (and always in a
  // dry run).
  bool commit();
  // For a run that looks up many games (a merge): indexes the rom table's
  // paths and types within the transaction, so that the library's lookups
  // of a game by path and of an orphan (each a scan of the table without)
  // find their row as the scan would, the lowest id among equals.
  // dropLookupIndexes removes them again before the commit, so the file
  // keeps its schema. A dry run, read-only, keeps its scans.
  bool indexForLookups();
  bool dropLookupIndexes();

  // Runs `work` (a callable returning bool) as one all-or-nothing step: in a
  // dry run on the card's database itself; in a run on a whole copy of it
  // without a journal, which replaces the card's database once `work`
  // returned true (database_replacement.h). However much it writes, no
  // journal bounds it and the card's file never grows in place. A failure
  // of `work` (described by it) or of the replacement leaves the card's
  // database as it was.
  template <typename Work>
  bool runWhole(Work& work) {
    return runWhole([](void* context) { return (*static_cast<Work*>(context))(); }, &work);
  }

  sqlite3* get() const { return working_ != nullptr ? working_ : db_.get(); }
  // The connection for the core's statements; the carry says itself what
  // failed.
  Database database() const { return quietly(get()); }
  bool dryRun() const { return dryRun_; }
  // Describes the failed step with SQLite's message; false.
  bool fail(const char* step) const;
  // Whether the last failed step ran out of room: the journal's or the
  // file's reserve (SQLITE_FULL), which a whole step does not meet.
  bool ranOutOfRoom() const { return (failedCode_ & 0xff) == SQLITE_FULL; }
  // Describes what is wrong with `subject` (a path, a file); false.
  bool refuse(const char* subject, const char* what) const;

  // The entry that the game moved away from `relativePath` went to, or -1
  // (no such move, or that entry is gone). False when the card cannot be
  // read.
  bool movedGame(const char* relativePath, long long& id) const;
  // A dry run's id for an entry that the run would add, the same for the
  // same `key` of one `kind`: below zero, from -2 down. False when the
  // card's temp schema cannot be written.
  bool standInId(int kind, const char* key, long long& id) const;

 private:
  bool openForWriting(Writes writes);
  bool openReadOnly();
  bool runWhole(bool (*work)(void*), void* context);
  static bool workOnCopy(sqlite3* copy, void* step);

  bool dryRun_;
  Problem& problem_;
  long long romRowsAtBegin_ = 0;
  mutable int failedCode_ = SQLITE_OK;
  Connection db_;
  // The copy that a run works on, while it does (runWhole).
  sqlite3* working_ = nullptr;
  // Prepared at the first use; movedGame_ stays null while the card has no
  // moved games.
  mutable Statement movedGame_;
  mutable bool movedGameLooked_ = false;
  mutable Statement standIn_;
};

// A game as the library takes it (a path under the games root) and as the
// rom table stores it (its relative game path; `game.fits` is false when it
// cannot be stored). `game.path` points into the card game itself, which
// therefore is never copied.
struct CardGame {
  CardGame() = default;
  CardGame(const CardGame&) = delete;
  CardGame& operator=(const CardGame&) = delete;

  char path[PLAY_ACTIVITY_REL_PATH_SIZE + sizeof GAMES_ROOT + 1] = "";
  Game game = {};
};

// A game path as a person gives it: absolute, or relative to the games root.
void gameAtPath(CardGame& game, const char* path);
// A relative game path as another card's rom table stores it.
void gameAtRelativePath(CardGame& game, const char* relativePath);

enum class Lookup {
  OwnEntry,    // the entry at the game's own path, nothing else
  Known,       // its own entry, else the entry it was moved to; never writes
  Carried,     // Known, else by the library's rules: an orphan row named like
               // it (adopted), else a new entry
  MoveTarget,  // its own entry, else by the library's rules: a move's new
               // path never follows an earlier move
};

struct FoundGame {
  long long id = -1;   // -1: none, or a path that cannot be stored
  bool added = false;  // a new entry (a dry run: one it would add)
};

// The carries' one lookup of a game by its path on the card they write (the
// library's calls have theirs: findGame, sessions.h). A dry run writes
// nothing: it gets what the run would get, with a stand-in id below zero for
// an entry the run would add. False (the problem described) when the card cannot be read or
// the library cannot register the game.
bool findCardGame(const CardDatabase& card, const CardGame& game, Lookup lookup, FoundGame& found);

// An orphan row (a game without a path) named `name`: this card's orphan of
// that name, else a new one (a dry run: a stand-in). False when the card
// cannot be read or written.
bool findOrphan(const CardDatabase& card, const char* name, FoundGame& found);


}  // namespace playactivity
