// A title's story (game_titles.h): its total, its sessions, when it was
// first and last played, its longest and average session, its interrupted
// and undated sessions, its play per local month and its files. Read with
// the sessions of the title's games only, through the index on their game,
// so that it costs a title's sessions rather than the whole record's.
#pragma once

#include <cstddef>

#include "game_titles.h"
#include "heap_array.h"
#include "text.h"
#include "period_tally.h"
#include "play_record.h"

namespace playactivity {

// One file of a title, with its own part of the play (as the title's
// totals: undated sessions apart).
struct TitleFile {
  long long id = 0;
  GameNames names;  // views into the story's games
  long long playTime = 0;
  long long sessions = 0;
};

// A title's figures, counted one of its sessions at a time: what every
// telling of its story (the `game` command, a title's part of the report)
// says alike.
struct StoryFigures {
  long long playTime = 0;  // dated and imported sessions' (undated ones stay apart)
  long long sessions = 0;
  // The imported time is in the totals above and the files', in no month and
  // no moment below.
  CountedApart apart;
  bool played = false;  // a dated session measured here: the moments below are known
  long long firstPlayed = 0;
  long long lastPlayed = 0;  // the latest end (now for an open session)
  long long longestSession = 0;
  long long averageSession = 0;  // over the dated sessions, once finished
  long long datedSessions = 0;
  long long datedTime = 0;

  // Counts one session of `span` (spanOf); true when it counts in the totals,
  // with `seconds` its part of them (an undated session is counted apart).
  bool add(const SessionRow& row, const SessionSpan& span, long long& seconds);
  // Works out the average once every session is added.
  void finish();
};

struct GameStory : StoryFigures {
  Games games;    // the rom table, which the names below point into
  Titles titles;
  long long titleId = 0;
  TitleNames names;
  HeapArray<TitleFile> files;  // lowest id first
  PeriodTotals months;         // play per local month, oldest first
};

enum class StoryLookup {
  Found,
  Unknown,    // no game at that path, and no title of that name
  Ambiguous,  // the title names games in several systems
  Failed,     // the record could not be read; its readProblem() tells
};

// The story of the title that `pathOrTitle` names: a game file (as the
// library finds it), else a cleaned title matched ignoring ASCII case, as it
// stands up to `now`. For Ambiguous, `systems` holds the systems' names
// (", " between them).
StoryLookup readGameStory(PlayRecord& record, const char* pathOrTitle, long long now, GameStory& story,
                          Text& systems);

}  // namespace playactivity
