// Every title's story at once, for the report's page of each title: what
// readGameStory (game_story.h) tells of one title, counted in the same one
// pass over the sessions as the rest of the report, so that a page of a
// thousand titles costs one read rather than a thousand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game_story.h"
#include "id_index.h"
#include "period_tally.h"

namespace playactivity {

// One session as a title's story lists it.
struct StorySession {
  long long number = 0;  // its row id: the number `forget` and `trim` take
  long long game = 0;    // its file
  long long start = 0;   // when dated
  // What it counts: up to now while open; the recorded time when undated or
  // imported.
  long long seconds = 0;
  bool dated = false;
  bool counted = false;  // in the totals (dated or imported), and its file's
  bool imported = false;
  bool interrupted = false;
  bool open = false;
  bool edited = false;
};

struct TitleStory : StoryFigures {
  long long titleId = 0;
  // Its parts of the arrays of TitleStories, [first, first + count) each.
  size_t firstFile = 0;
  size_t fileCount = 0;
  size_t firstMonth = 0;
  size_t monthCount = 0;
  size_t firstSession = 0;
  size_t sessionCount = 0;  // those kept: the newest TitleStories::sessionsKept

  // Every session of the title: those in the totals and the undated.
  long long allSessions() const { return sessions + apart.undated.sessions; }
};

struct TitleStories {
  // What the caller asks for: each title keeps its newest so many sessions.
  size_t sessionsKept = SIZE_MAX;

  HeapArray<TitleStory> titles;      // the titles with a session, lowest id first
  HeapArray<TitleFile> files;        // by title; each title's every file, lowest id first
  HeapArray<GamePeriod> months;      // by title (the `game` of each), oldest first
  HeapArray<StorySession> sessions;  // by title; dated ones newest first, then undated, then imported

  // The story of `titleId`; null when the title has no session.
  const TitleStory* find(long long titleId) const;
};

class StoryTally {
 public:
  // `games` and `titles` must outlive the stories (their files name games).
  StoryTally(const Games& games, const Titles& titles, long long now, long long earliest);
  // Counts one session of the game it names, whose title `title` stands for
  // at `place` (Titles::titleAndPlaceOf; kUnknownPlace for a game no rom row
  // has); false when memory runs out.
  [[nodiscard]] bool add(const SessionRow& row, long long title, size_t place);
  static constexpr size_t kUnknownPlace = SIZE_MAX;
  // Every title's story of the sessions added, each keeping its newest
  // `stories.sessionsKept` sessions; false when memory runs out.
  [[nodiscard]] bool finish(TitleStories& stories);

 private:
  TitleStory* storyOf(long long title, size_t& position);
  bool listFiles(TitleStories& stories) const;
  bool keepSessions(const HeapArray<size_t>& rankOf, TitleStories& stories);

  const Games& games_;
  const Titles& titles_;
  long long now_;
  long long earliest_;
  PeriodTally months_;  // its games are the stories' places in stories_
  // A story for each title, at the title's place; after them those of games
  // no rom row has, found by id. Those without a session are not stories.
  HeapArray<TitleStory> stories_;
  bool ready_;
  IdIndex unknownPositions_;
  HeapArray<StorySession> sessions_;
  HeapArray<uint32_t> sessionStories_;  // each session's story, its place in stories_
};

}  // namespace playactivity
