/*
 * Forgets or trims closed sessions of the card, all of them or none. Every session asked for is
 * read and checked before the first write, so a refusal leaves nothing half done, and a dry run
 * stops after the checks. A real run then copies each row into the edit table before changing or
 * deleting it. The edit is first tried in place; only when that runs out of room is the same work
 * repeated on a whole copy of the database.
 */
#include "edit_sessions.h"

#include <cstdio>
#include <ctime>

#include "card_database.h"
#include "play_record.h"
#include "schema.h"
#include "session_clock.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

constexpr char kDatabasePath[] = GAME_DATABASE_FILE;
// readSession reads these columns by position, 0 to 5, so the two change together. The LEFT JOIN
// keeps a session whose game has no rom row; column 3 is then 0.
constexpr char kSession[] =
    "SELECT p.rom_id, p.created_at, p.play_time, r.id IS NOT NULL, r.name, r.file_path FROM play_activity AS p "
    "LEFT JOIN rom AS r ON r.id = p.rom_id WHERE p.rowid = ?1;";

// A text column into `out` (cut to fit); false for NULL.
bool copyText(sqlite3_stmt* row, int column, char (&out)[256]) {
  // The type is asked before the text, because reading a column as text may convert it. The copy
  // is needed since SQLite's text lives only as long as the statement stays on its row.
  out[0] = '\0';
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return false;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
  return true;
}

// The session as it was, before the edit; ?3 the edit's kind, ?4 now.
constexpr char kKeepEdit[] =
    "INSERT INTO play_activity_edit(session, created_at, kind, rom_id, play_time, updated_at, edited_at) "
    "SELECT rowid, created_at, ?3, rom_id, play_time, updated_at, ?4 FROM play_activity WHERE rowid = ?1;";
constexpr char kForget[] = "DELETE FROM play_activity WHERE rowid = ?1;";
// The end moves with the length: a session begun at 1000 and trimmed to 600 ends at 1600. The
// start stays, and a NULL start gives a NULL end.
constexpr char kTrim[] =
    "UPDATE play_activity SET play_time = ?2, updated_at = created_at + ?2 WHERE rowid = ?1;";
// A forgotten session's clock record and import mark go with it, so that a
// later session given its row id inherits neither.
struct Companion {
  // Named apart from the statement so that writeEdit can pass over a table the card does not have;
  // preparing a DELETE on it would fail.
  const char* table;
  const char* sql;
};
constexpr Companion kCompanions[] = {
    {kClockTable, "DELETE FROM play_activity_clock WHERE session = ?1;"},
    {kImportedSessionsTable, "DELETE FROM play_activity_imported_session WHERE session = ?1;"},
};

const char* kindName(SessionEditRequest::Kind kind) {
  return kind == SessionEditRequest::Kind::Trim ? "trim" : "forget";
}

// Runs `sql` with the session, the length, the kind and now bound.
bool runForSession(sqlite3* db, const char* sql, long long number, const SessionEditRequest& request,
                   long long now) {
  // One binder serves all the statements. The parameter count is the highest number used, so a
  // DELETE with only ?1 gets just the session, while kKeepEdit, which skips ?2, still has it bound
  // harmlessly.
  const Statement stmt = prepare(quietly(db), sql);
  if (!stmt) return false;
  sqlite3_stmt* raw = stmt.get();
  sqlite3_bind_int64(raw, 1, number);
  if (sqlite3_bind_parameter_count(raw) >= 2) sqlite3_bind_int64(raw, 2, request.length);
  // SQLITE_STATIC makes no copy, which holds because kindName returns string literals.
  if (sqlite3_bind_parameter_count(raw) >= 3) sqlite3_bind_text(raw, 3, kindName(request.kind), -1, SQLITE_STATIC);
  if (sqlite3_bind_parameter_count(raw) >= 4) sqlite3_bind_int64(raw, 4, now);
  return sqlite3_step(raw) == SQLITE_DONE;
}

// The session `number` as it is; false after describing why it cannot be
// edited.
bool readSession(CardDatabase& card, long long number, const SessionEditRequest& request, EditedSession& session) {
  char subject[40];
  std::snprintf(subject, sizeof subject, "session %lld", number);
  const Statement stmt = prepare(card.database(), kSession);
  if (!stmt) return card.fail("cannot read the sessions");
  sqlite3_stmt* raw = stmt.get();
  sqlite3_bind_int64(raw, 1, number);
  const int rc = sqlite3_step(raw);
  if (rc == SQLITE_DONE) return card.refuse(subject, "no such session (playactivity history shows their numbers)");
  if (rc != SQLITE_ROW) return card.fail("cannot read the sessions");
  // A NULL play time marks a session still open. It has no length to keep or shorten, so both
  // kinds of edit refuse it.
  if (sqlite3_column_type(raw, 2) == SQLITE_NULL) {
    // Left open by a boot that ended (a card that has not booted this
    // firmware yet), or its game is being played now.
    const bool earlierBoot = beganInAnEarlierBoot(readSessionClock(), sqlite3_column_type(raw, 1) != SQLITE_NULL,
                                                  sqlite3_column_int64(raw, 1));
    return card.refuse(subject, earlierBoot ? "still open, left by an earlier boot (playactivity stop-all closes it)"
                                            : "still open: its game is being played (stop it first)");
  }
  session.number = number;
  session.game = sqlite3_column_type(raw, 0) == SQLITE_NULL ? kNoGame : sqlite3_column_int64(raw, 0);
  session.hasStart = sqlite3_column_type(raw, 1) != SQLITE_NULL;
  // A NULL start reads as 0 here; hasStart tells it from a real 0.
  session.start = sqlite3_column_int64(raw, 1);
  session.playTime = sqlite3_column_int64(raw, 2);
  session.newPlayTime = request.kind == SessionEditRequest::Kind::Trim ? request.length : 0;
  session.known = sqlite3_column_int(raw, 3) != 0;
  session.hasName = copyText(raw, 4, session.name);
  session.hasPath = copyText(raw, 5, session.filePath);
  // An equal length is refused too: a session of 3600 seconds can be trimmed to 3599 but not to
  // 3600.
  if (request.kind == SessionEditRequest::Kind::Trim && request.length >= session.playTime) {
    return card.refuse(subject, "not longer than the new length: trim only shortens a session");
  }
  return true;
}

bool writeEdit(CardDatabase& card, const SessionEditRequest& request, long long number, long long now) {
  sqlite3* db = card.get();
  // Must come first, as it copies the row from play_activity: after the trim it would keep the new
  // length, after the delete it would find no row.
  if (!runForSession(db, kKeepEdit, number, request, now)) return false;
  if (request.kind == SessionEditRequest::Kind::Trim) return runForSession(db, kTrim, number, request, now);
  for (const Companion& companion : kCompanions) {
    if (hasTable(db, companion.table) && !runForSession(db, companion.sql, number, request, now)) return false;
  }
  return runForSession(db, kForget, number, request, now);
}

bool editInTransaction(CardDatabase& card, const SessionEditRequest& request, SessionEditResult& result) {
  // A second attempt on the copy runs this again, and would otherwise list the sessions of the
  // first one twice.
  result.sessions.clear();
  for (size_t i = 0; i < request.count; ++i) {
    // Each number is compared with those before it, which is cheap for the few sessions a person
    // names. A repeat would be listed twice, and its second kept row would no longer show the
    // session as it was.
    for (size_t j = 0; j < i; ++j) {
      if (request.sessions[j] == request.sessions[i]) {
        char subject[40];
        std::snprintf(subject, sizeof subject, "session %lld", request.sessions[i]);
        return card.refuse(subject, "named twice");
      }
    }
    EditedSession session{};
    if (!readSession(card, request.sessions[i], request, session)) return false;
    if (!result.sessions.push_back(session)) return card.refuse(kDatabasePath, "out of memory");
  }
  // Leaves before the edit table is created; for a dry run commit() rolls back.
  if (card.dryRun()) return card.commit();
  if (fw::execute(card.get(), kSessionEditsSchema) != SQLITE_OK) return card.fail("cannot keep the edits");
  // Taken once, so all sessions of one request carry the same edit time.
  const long long now = std::time(nullptr);
  for (const EditedSession& session : result.sessions) {
    if (!writeEdit(card, request, session.number, now)) return card.fail("cannot edit the sessions");
  }
  return card.commit();
}

}  // namespace

bool editSessions(const SessionEditRequest& request, SessionEditResult& result, Problem& problem) {
  result.dryRun = request.dryRun;
  // Asked before opening, because a run's open would create the missing database.
  if (databaseIsMissing()) {
    describeProblem(problem, "%s: no sessions to edit", kDatabasePath);
    return false;
  }
  {
    // A few rows: a transaction in place.
    CardDatabase card(request.dryRun, problem);
    if (!card.open(CardDatabase::Writes::InPlace)) return false;
    if (card.begin() && editInTransaction(card, request, result)) return true;
    // Only a lack of room is worth another try; other failures would come back, and their problem
    // is already described. The block ends here so that the first card is gone before the second
    // is opened.
    if (request.dryRun || !card.ranOutOfRoom()) return false;
  }
  // More than the journal holds (rolled back): the whole edit as one step
  // on a copy.
  CardDatabase card(false, problem);
  if (!card.open(CardDatabase::Writes::WholeStep)) return false;
  // begin() belongs inside the work: only while runWhole runs it does card.get() give the copy.
  // The lambda needs a name because runWhole takes it by non-const reference.
  auto edit = [&] { return card.begin() && editInTransaction(card, request, result); };
  return card.runWhole(edit);
}

}  // namespace playactivity
