#include "title_stories.h"

#include <algorithm>

namespace playactivity {

namespace {

PeriodScope byMonth() {
  PeriodScope scope;
  scope.by = Grouping::Month;
  return scope;
}

// Dated sessions first, the newest first; then the undated, then the
// imported; the latest recorded first among equals.
bool listedBefore(const StorySession& a, const StorySession& b) {
  if (a.title != b.title) return a.title < b.title;
  const int kindA = a.dated ? 0 : a.imported ? 2 : 1;
  const int kindB = b.dated ? 0 : b.imported ? 2 : 1;
  if (kindA != kindB) return kindA < kindB;
  if (a.dated && a.start != b.start) return a.start > b.start;
  return a.number > b.number;
}

// Where each title's run of `items` (sorted by title) begins and how long it
// is, into the stories' `first` and `count` members.
template <typename Item, typename TitleOf>
void markRuns(HeapArray<TitleStory>& stories, const HeapArray<Item>& items, TitleOf titleOf,
              size_t TitleStory::*first, size_t TitleStory::*count) {
  size_t at = 0;
  for (TitleStory& story : stories) {
    while (at < items.size() && titleOf(items[at]) < story.titleId) ++at;
    story.*first = at;
    while (at < items.size() && titleOf(items[at]) == story.titleId) ++at;
    story.*count = at - story.*first;
  }
}

}  // namespace

const TitleStory* TitleStories::find(long long titleId) const {
  const TitleStory* found = std::lower_bound(
      titles.begin(), titles.end(), titleId, [](const TitleStory& story, long long id) { return story.titleId < id; });
  return found != titles.end() && found->titleId == titleId ? found : nullptr;
}

StoryTally::StoryTally(const Games& games, const Titles& titles, long long now, long long earliest)
    : games_(games), titles_(titles), now_(now), earliest_(earliest), months_(byMonth(), now, earliest) {}

bool StoryTally::add(const SessionRow& row) {
  // Sessions of no game make no title's story.
  if (!row.hasGame) return true;
  const long long title = titles_.titleIdOf(row.gameId);
  TitleStory fresh;
  fresh.titleId = title;
  TitleStory* story = storyPositions_.entryOf(stories_, title, fresh);
  if (story == nullptr) return false;
  const SessionSpan span = spanOf(row, now_, earliest_);
  long long seconds = 0;
  if (story->add(row, span, seconds)) {
    FilePlay* file = filePositions_.entryOf(files_, row.gameId, FilePlay{row.gameId, 0, 0});
    if (file == nullptr) return false;
    file->playTime += seconds;
    ++file->sessions;
  }
  StorySession session;
  session.title = title;
  session.number = row.number;
  session.game = row.gameId;
  session.dated = span.dated && !row.imported;
  session.start = session.dated ? span.start : row.start;
  session.seconds = seconds;
  session.imported = row.imported;
  session.interrupted = row.interrupted;
  session.open = row.open;
  session.edited = row.edited;
  if (!sessions_.push_back(session)) return false;
  // The months count under the title (the imported sessions in none).
  SessionRow ofTitle = row;
  ofTitle.gameId = title;
  return months_.add(ofTitle);
}

// Every file of each title with a story, with its part of the play.
bool StoryTally::listFiles(TitleStories& stories) const {
  bool kept = true;
  games_.forEach([&](long long id, const GameNames& names) {
    const long long title = titles_.titleIdOf(id);
    if (!kept || stories.find(title) == nullptr) return;
    TitleFile file;
    file.id = id;
    file.names = names;
    size_t position = 0;
    if (filePositions_.find(id, position)) {
      file.playTime = files_[position].playTime;
      file.sessions = files_[position].sessions;
    }
    kept = stories.files.push_back(file);
  });
  if (!kept) return false;
  std::sort(stories.files.begin(), stories.files.end(), [&](const TitleFile& a, const TitleFile& b) {
    const long long titleA = titles_.titleIdOf(a.id), titleB = titles_.titleIdOf(b.id);
    return titleA != titleB ? titleA < titleB : a.id < b.id;
  });
  return true;
}

bool StoryTally::finish(TitleStories& stories) {
  stories = TitleStories{};
  for (TitleStory& story : stories_) story.finish();
  std::sort(stories_.begin(), stories_.end(),
            [](const TitleStory& a, const TitleStory& b) { return a.titleId < b.titleId; });
  stories.titles = std::move(stories_);
  std::sort(sessions_.begin(), sessions_.end(), listedBefore);
  stories.sessions = std::move(sessions_);
  if (!months_.finishByGame(stories.months) || !listFiles(stories)) return false;
  markRuns(stories.titles, stories.files, [&](const TitleFile& file) { return titles_.titleIdOf(file.id); },
           &TitleStory::firstFile, &TitleStory::fileCount);
  markRuns(stories.titles, stories.months, [](const GamePeriod& month) { return month.game; },
           &TitleStory::firstMonth, &TitleStory::monthCount);
  markRuns(stories.titles, stories.sessions, [](const StorySession& session) { return session.title; },
           &TitleStory::firstSession, &TitleStory::sessionCount);
  return true;
}

}  // namespace playactivity
