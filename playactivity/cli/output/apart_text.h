// The lines of `stats` and `game` about the sessions counted apart from the
// days: one wording for both commands.
#pragma once

#include "formatter.h"
#include "play_record.h"

namespace playactivity_cli {

// "imported (from another tracker, in the total, in no WHERE): TIME in N
// sessions", when there is imported time.
void writeImportedLine(Formatter& out, const playactivity::SessionTime& imported, const char* where);

// The interrupted and the undated sessions, a line each, when there are any.
void writeInterruptedAndUndatedLines(Formatter& out, const playactivity::CountedApart& apart);

}  // namespace playactivity_cli
