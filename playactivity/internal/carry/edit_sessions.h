// Putting a session right: `forget` removes sessions (a game left running
// that should not count at all), `trim` shortens one (a game left running
// on the couch). Each edit keeps the session as it was in an additive table
// (schema.h's play_activity_edit), so `history` shows a trimmed session as
// edited; the specified tables keep their columns. Sessions are named by
// their row id, the number `history` shows.
#pragma once

#include <cstddef>

#include "heap_array.h"
#include "play_record.h"
#include "problem.h"

namespace playactivity {

struct SessionEditRequest {
  enum class Kind { Forget, Trim };
  Kind kind = Kind::Forget;
  const long long* sessions = nullptr;  // their numbers; Trim: exactly one
  size_t count = 0;
  long long length = 0;  // Trim: the new play time, in seconds, below the old one
  bool dryRun = false;   // check and tell, write nothing
};

// A session as it was, and its play time after the edit (0 for one
// forgotten).
struct EditedSession {
  long long number;
  long long game;  // kNoGame for none
  bool hasStart;
  long long start;
  long long playTime;
  long long newPlayTime;
  // Its game's rom row, as stored (cut at 255 bytes): `known` when there is one.
  bool known;
  bool hasName, hasPath;
  char name[256];
  char filePath[256];
  GameNames names() const { return {known, hasName, hasPath, name, filePath}; }
};

struct SessionEditResult {
  bool dryRun = false;
  HeapArray<EditedSession> sessions;  // in the order asked
};

// Edits every session asked, all or none: in one write transaction, or as
// one step on a whole copy when the journal cannot hold it. False, with
// `problem` described and nothing written, when a session is not there, is
// still open (its game is being played), is named twice, or (trim) is not
// longer than the new length, or when the card cannot be read or written.
bool editSessions(const SessionEditRequest& request, SessionEditResult& result, Problem& problem);

}  // namespace playactivity
