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

bool StoryTally::add(const SessionRow& row, long long title) {
  // Sessions of no game make no title's story.
  if (!row.hasGame) return true;
  TitleStory fresh;
  fresh.titleId = title;
  TitleStory* story = storyPositions_.entryOf(stories_, title, fresh);
  if (story == nullptr) return false;
  const size_t position = static_cast<size_t>(story - stories_.begin());
  const SessionSpan span = spanOf(row, now_, earliest_);
  long long seconds = 0;
  const bool counted = story->add(row, span, seconds);
  StorySession session;
  session.title = title;
  session.number = row.number;
  session.game = row.gameId;
  session.dated = span.dated && !row.imported;
  session.start = session.dated ? span.start : row.start;
  session.seconds = seconds;
  session.counted = counted;
  session.imported = row.imported;
  session.interrupted = row.interrupted;
  session.open = row.open;
  session.edited = row.edited;
  if (!sessions_.push_back(session) || !sessionStories_.push_back(position)) return false;
  // The months count under the story's place (the imported sessions in
  // none), which finish turns into its title.
  SessionRow ofStory = row;
  ofStory.gameId = static_cast<long long>(position);
  return months_.add(ofStory);
}

// Every file of each title with a story, by title and then id, with its
// part of the play: the sessions counted in the totals, from each title's
// own (`stories` has them by title).
bool StoryTally::listFiles(TitleStories& stories) const {
  struct OfTitle {
    long long title;
    TitleFile file;
  };
  HeapArray<OfTitle> files;
  bool kept = true;
  games_.forEach([&](long long id, const GameNames& names) {
    const long long title = titles_.titleIdOf(id);
    if (!kept || stories.find(title) == nullptr) return;
    OfTitle entry{title, TitleFile{}};
    entry.file.id = id;
    entry.file.names = names;
    kept = files.push_back(entry);
  });
  if (!kept || !stories.files.reserve(files.size())) return false;
  std::sort(files.begin(), files.end(), [](const OfTitle& a, const OfTitle& b) {
    return a.title != b.title ? a.title < b.title : a.file.id < b.file.id;
  });
  for (const OfTitle& entry : files) static_cast<void>(stories.files.push_back(entry.file));
  markRuns(stories.titles, files, [](const OfTitle& entry) { return entry.title; }, &TitleStory::firstFile,
           &TitleStory::fileCount);
  for (const TitleStory& story : stories.titles) {
    TitleFile* const first = stories.files.begin() + story.firstFile;
    TitleFile* const last = first + story.fileCount;
    for (size_t i = story.firstSession; i < story.firstSession + story.sessionCount; ++i) {
      const StorySession& session = stories.sessions[i];
      if (!session.counted) continue;
      TitleFile* file = std::lower_bound(first, last, session.game,
                                         [](const TitleFile& f, long long id) { return f.id < id; });
      if (file == last || file->id != session.game) continue;
      file->playTime += session.seconds;
      ++file->sessions;
    }
  }
  return true;
}

// The sessions by title (lowest id first), each title's as listed: counted
// into each title's place, then put in order title by title, which costs
// little since the record gives them mostly oldest first.
bool StoryTally::sortSessions(const HeapArray<size_t>& rankOf, size_t titles, HeapArray<StorySession>& sorted) {
  HeapArray<size_t> next;
  if (!next.assign(titles + 1, 0) || !sorted.assign(sessions_.size(), StorySession{})) return false;
  for (const size_t position : sessionStories_) ++next[rankOf[position] + 1];
  for (size_t rank = 1; rank <= titles; ++rank) next[rank] += next[rank - 1];
  for (size_t i = 0; i < sessions_.size(); ++i) sorted[next[rankOf[sessionStories_[i]]]++] = sessions_[i];
  const auto before = [](const StorySession& a, const StorySession& b) { return listedBefore(a, b); };
  for (size_t first = 0; first < sorted.size();) {
    size_t last = first;
    while (last < sorted.size() && sorted[last].title == sorted[first].title) ++last;
    std::reverse(sorted.begin() + first, sorted.begin() + last);
    if (!std::is_sorted(sorted.begin() + first, sorted.begin() + last, before)) {
      std::sort(sorted.begin() + first, sorted.begin() + last, before);
    }
    first = last;
  }
  return true;
}

bool StoryTally::finish(TitleStories& stories) {
  stories = TitleStories{};
  // The stories by title id, and where each one of the order they came in goes.
  HeapArray<size_t> order, rankOf;
  if (!order.reserve(stories_.size()) || !rankOf.assign(stories_.size(), 0) ||
      !stories.titles.reserve(stories_.size())) {
    return false;
  }
  for (size_t i = 0; i < stories_.size(); ++i) static_cast<void>(order.push_back(i));
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return stories_[a].titleId < stories_[b].titleId; });
  for (size_t rank = 0; rank < order.size(); ++rank) {
    rankOf[order[rank]] = rank;
    stories_[order[rank]].finish();
    static_cast<void>(stories.titles.push_back(stories_[order[rank]]));
  }
  if (!sortSessions(rankOf, order.size(), stories.sessions)) return false;
  markRuns(stories.titles, stories.sessions, [](const StorySession& session) { return session.title; },
           &TitleStory::firstSession, &TitleStory::sessionCount);
  // The months, counted under each story's place, by title.
  if (!months_.finishByGame(stories.months, rankOf)) return false;
  for (GamePeriod& month : stories.months) month.game = stories_[static_cast<size_t>(month.game)].titleId;
  markRuns(stories.titles, stories.months, [](const GamePeriod& month) { return month.game; },
           &TitleStory::firstMonth, &TitleStory::monthCount);
  return listFiles(stories);
}

}  // namespace playactivity
