#include "title_stories.h"

#include <algorithm>

namespace playactivity {

namespace {

PeriodScope byMonth() {
  PeriodScope scope;
  scope.by = Grouping::Month;
  return scope;
}

// A title's dated sessions first, the newest first; then the undated, then
// the imported; the latest recorded first among equals.
bool listedBefore(const StorySession& a, const StorySession& b) {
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
    : games_(games),
      titles_(titles),
      now_(now),
      earliest_(earliest),
      months_(byMonth(), now, earliest),
      ready_(stories_.assign(titles.titleCount(), TitleStory{})) {}

// The story of `title`, whose place is `position` (kUnknownPlace for a game
// no rom row has: then where it is put); null when memory runs out.
TitleStory* StoryTally::storyOf(long long title, size_t& position) {
  if (position != kUnknownPlace) {
    stories_[position].titleId = title;
    return &stories_[position];
  }
  TitleStory fresh;
  fresh.titleId = title;
  TitleStory* story = unknownPositions_.entryOf(stories_, title, fresh);
  if (story != nullptr) position = static_cast<size_t>(story - stories_.begin());
  return story;
}

bool StoryTally::add(const SessionRow& row, long long title, size_t place) {
  // Sessions of no game make no title's story.
  if (!row.hasGame) return true;
  size_t position = place;
  TitleStory* story = ready_ ? storyOf(title, position) : nullptr;
  if (story == nullptr) return false;
  const SessionSpan span = spanOf(row, now_, earliest_);
  long long seconds = 0;
  const bool counted = story->add(row, span, seconds);
  StorySession session;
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
  if (!sessions_.push_back(session) || !sessionStories_.push_back(static_cast<uint32_t>(position))) return false;
  // The months count under the story's place (the imported sessions in
  // none), which finish turns into its title.
  SessionRow ofStory = row;
  ofStory.gameId = static_cast<long long>(position);
  return months_.add(ofStory);
}

// Every file of each title with a story, by title and then id (their play
// is summed with the sessions).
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
  return true;
}

// Each title's sessions (counted into its place by rank, their order kept
// as indices), its files' play summed from them, and its newest
// `stories.sessionsKept` kept as listed: they cost little to order, since
// the record gives them mostly oldest first.
bool StoryTally::keepSessions(const HeapArray<size_t>& rankOf, TitleStories& stories) {
  const size_t titles = stories.titles.size();
  HeapArray<size_t> next;
  HeapArray<uint32_t> order;
  if (!next.assign(titles + 1, 0) || !order.assign(sessions_.size(), 0)) return false;
  for (const size_t position : sessionStories_) ++next[rankOf[position] + 1];
  for (size_t rank = 1; rank <= titles; ++rank) next[rank] += next[rank - 1];
  for (size_t i = 0; i < sessions_.size(); ++i) {
    order[next[rankOf[sessionStories_[i]]]++] = static_cast<uint32_t>(i);
  }
  const auto before = [&](uint32_t a, uint32_t b) { return listedBefore(sessions_[a], sessions_[b]); };
  size_t first = 0;
  for (TitleStory& story : stories.titles) {
    const size_t count = static_cast<size_t>(story.allSessions());
    uint32_t* const from = order.begin() + first;
    uint32_t* const to = from + count;
    first += count;
    TitleFile* const files = stories.files.begin() + story.firstFile;
    for (const uint32_t* at = from; at != to; ++at) {
      const StorySession& session = sessions_[*at];
      if (!session.counted) continue;
      TitleFile* file = std::lower_bound(files, files + story.fileCount, session.game,
                                         [](const TitleFile& f, long long id) { return f.id < id; });
      if (file == files + story.fileCount || file->id != session.game) continue;
      file->playTime += session.seconds;
      ++file->sessions;
    }
    std::reverse(from, to);
    const size_t kept = std::min(count, stories.sessionsKept);
    if (!std::is_sorted(from, to, before)) std::partial_sort(from, from + kept, to, before);
    story.firstSession = stories.sessions.size();
    story.sessionCount = kept;
    for (const uint32_t* at = from; at != from + kept; ++at) {
      if (!stories.sessions.push_back(sessions_[*at])) return false;
    }
  }
  return true;
}

bool StoryTally::finish(TitleStories& stories) {
  const size_t kept = stories.sessionsKept;
  stories = TitleStories{};
  stories.sessionsKept = kept;
  if (!ready_) return false;
  // The stories by title id, and where each place goes among them.
  HeapArray<size_t> order, rankOf;
  if (!order.reserve(stories_.size()) || !rankOf.assign(stories_.size(), 0)) return false;
  for (size_t i = 0; i < stories_.size(); ++i) {
    if (stories_[i].allSessions() > 0) static_cast<void>(order.push_back(i));
  }
  if (!stories.titles.reserve(order.size())) return false;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return stories_[a].titleId < stories_[b].titleId; });
  for (size_t rank = 0; rank < order.size(); ++rank) {
    rankOf[order[rank]] = rank;
    stories_[order[rank]].finish();
    static_cast<void>(stories.titles.push_back(stories_[order[rank]]));
  }
  if (!listFiles(stories) || !keepSessions(rankOf, stories)) return false;
  // The months, counted under each story's place, by title.
  if (!months_.finishByGame(stories.months, rankOf)) return false;
  for (GamePeriod& month : stories.months) month.game = stories_[static_cast<size_t>(month.game)].titleId;
  markRuns(stories.titles, stories.months, [](const GamePeriod& month) { return month.game; },
           &TitleStory::firstMonth, &TitleStory::monthCount);
  return true;
}

}  // namespace playactivity
