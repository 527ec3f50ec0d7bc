/*
 * Turns a path or typed title into one title's figures. The rom table is read and grouped into
 * titles first, then the text is resolved to a title id, the record is narrowed to that title's
 * games, and a single pass over their sessions fills the totals, the files' parts and the months
 * together. Averages wait until that pass is over.
 */
#include "game_story.h"

#include <algorithm>
#include <cstring>

namespace playactivity {

namespace {

// Which title `pathOrTitle` names, into story.titleId.
StoryLookup findTitle(PlayRecord& record, const char* pathOrTitle, GameStory& story, Text& systems) {
  // A path wins over a title. An id of -1, or one absent from the games just read, falls through
  // to the title search.
  const long long id = record.gameIdAtPath(pathOrTitle);
  if (id != -1 && story.games.find(id).known) {
    story.titleId = story.titles.titleIdOf(id);
    return StoryLookup::Found;
  }
  HeapArray<long long> found;
  if (!story.titles.findByTitle(pathOrTitle, found)) {
    record.fail(kOutOfMemory);
    return StoryLookup::Failed;
  }
  if (found.empty()) return StoryLookup::Unknown;
  if (found.size() == 1) {
    story.titleId = found[0];
    return StoryLookup::Found;
  }
  // Systems are listed by the lowest game id of each match, so ids 3 in "GB" and 8 in "NES" give
  // "GB, NES".
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0) systems += ", ";
    const std::string_view system = story.titles.namesOf(found[i]).system;
    systems += system.empty() ? std::string_view("(games root)") : system;
  }
  if (systems.failed()) {
    record.fail(kOutOfMemory);
    return StoryLookup::Failed;
  }
  return StoryLookup::Ambiguous;
}

// Keeps the order of `ids`, which gamesOf gives lowest first; fileOf's binary search depends on
// it.
bool listFiles(GameStory& story, const HeapArray<long long>& ids) {
  for (const long long id : ids) {
    TitleFile file;
    file.id = id;
    file.names = story.games.find(id);
    if (!story.files.push_back(file)) return false;
  }
  return true;
}

TitleFile* fileOf(GameStory& story, long long id) {
  TitleFile* found = std::lower_bound(story.files.begin(), story.files.end(), id,
                                      [](const TitleFile& file, long long wanted) { return file.id < wanted; });
  return found != story.files.end() && found->id == id ? found : nullptr;
}

// One pass over the title's sessions.
bool tellStory(PlayRecord& record, long long now, GameStory& story) {
  PeriodScope months;
  months.by = Grouping::Month;
  const long long earliest = earliestDatedMoment();
  PeriodTally tally(months, now, earliest);
  const bool read = forEachSession(record, SessionOrder::Stored, [&](const SessionRow& row) {
    long long seconds = 0;
    if (story.add(row, spanOf(row, now, earliest), seconds)) {
      if (TitleFile* file = fileOf(story, row.gameId)) {
        ++file->sessions;
        file->playTime += seconds;
      }
    }
    // Imported sessions belong to no month, so they skip the tally and the pass goes on.
    return row.imported || tally.add(row);
  });
  if (!read) return false;
  story.finish();
  return tally.finish(story.months) || record.fail(kOutOfMemory);
}

}  // namespace

bool StoryFigures::add(const SessionRow& row, const SessionSpan& span, long long& seconds) {
  // Only a dated session measured here takes its length from its span.
  seconds = span.dated && !row.imported ? span.seconds() : undatedSecondsOf(row);
  apart.interrupted += row.interrupted;
  // Returning false keeps this session out of the file's figures too, so they agree with the
  // title's totals.
  if (!span.dated && !row.imported) {
    apart.undated.add(seconds);
    return false;
  }
  ++sessions;
  playTime += seconds;
  if (row.imported) {
    apart.imported.add(seconds);
    return true;
  }
  // The first dated session sets both moments outright; a minimum against the initial 0 would stay
  // 0.
  firstPlayed = played ? std::min(firstPlayed, span.start) : span.start;
  lastPlayed = played ? std::max(lastPlayed, span.end) : span.end;
  played = true;
  longestSession = std::max(longestSession, seconds);
  ++datedSessions;
  datedTime += seconds;
  return true;
}

void StoryFigures::finish() {
  // Imported time is left out, and the division drops fractions: 100 seconds over 3 dated sessions
  // give 33.
  if (datedSessions > 0) averageSession = datedTime / datedSessions;
}

StoryLookup readGameStory(PlayRecord& record, const char* pathOrTitle, long long now, GameStory& story,
                          Text& systems) {
  if (!record.readGames(story.games)) return StoryLookup::Failed;
  if (!story.titles.build(story.games)) {
    record.fail(kOutOfMemory);
    return StoryLookup::Failed;
  }
  const StoryLookup lookup = findTitle(record, pathOrTitle, story, systems);
  if (lookup != StoryLookup::Found) return lookup;
  story.names = story.titles.namesOf(story.titleId);
  HeapArray<long long> ids;
  if (!story.titles.gamesOf(story.titleId, ids) || !listFiles(story, ids) || !record.narrowToGames(ids)) {
    record.fail(kOutOfMemory);
    return StoryLookup::Failed;
  }
  return tellStory(record, now, story) ? StoryLookup::Found : StoryLookup::Failed;
}

}  // namespace playactivity
