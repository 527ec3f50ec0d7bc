// The sessions a carry brings, held in memory, and the choice of those that
// are not yet on the card. Plain arrays: sorting two arrays of 100,000
// sessions costs a fraction of what SQLite's sorter and temporary indexes
// would.
#pragma once

#include <cstddef>

#include "heap_array.h"

namespace playactivity {

// A session to carry: this card's game id, whole seconds.
struct CarriedSession {
  long long romId;
  long long start;
  long long length;
  long long end;       // updated_at as the source had it
  bool endKnown;
  bool imported;       // time another tracker measured (see schema.h)
  bool isNew;          // set by markNewSessions
  size_t order;        // the order in which it came
};

// A session of this card: its game and start.
struct SessionIdentity {
  long long romId;
  long long start;
};

// Marks the sessions in `incoming` that are not on the card, whose sessions'
// identities are `existing`; keeps the order in which they came.
//
// A session's identity is its game and its start second: the k-th incoming
// session of a game that starts in a given second is already here when the
// card has k or more sessions (open or closed) of that game starting in that
// second. So nothing is counted twice, and two sessions that really started
// in the same second both come over. Returns the number of games with ids
// below zero (a dry run's new games) that get a new session.
long long markNewSessions(HeapArray<CarriedSession>& incoming,
                          HeapArray<SessionIdentity>& existing);

}  // namespace playactivity
