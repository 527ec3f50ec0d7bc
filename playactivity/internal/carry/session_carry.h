// The last step of every carry: the incoming sessions that the card does not
// have yet are added (a dry run: counted), each once.
#pragma once

#include "card_database.h"
#include "carried_sessions.h"
#include "heap_array.h"

namespace playactivity {

struct CarryTotals {
  long long gamesAdded = 0;
  long long sessionsAdded = 0;
  long long secondsAdded = 0;
};

// Adds (a dry run: counts) the incoming sessions that are not on the card
// yet (markNewSessions), in the order they came; the games counted are the
// rom rows added since the transaction began, or for a dry run the new
// games whose sessions would come. False (the card's problem described) on
// a failure.
bool carrySessions(const CardDatabase& card, HeapArray<CarriedSession>& incoming,
                   CarryTotals& totals);

}  // namespace playactivity
