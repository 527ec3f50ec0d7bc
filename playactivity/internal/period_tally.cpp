/*
 * Turns session rows into play time per period. A tally takes rows one at a time through add,
 * which routes imported and undated ones to separate counters and cuts the rest into pieces, one
 * per period touched. The pieces stay unsorted until finish or finishByGame groups them and sums
 * each group through the same periodOf. The two free functions at the end drive this over a whole
 * record, optionally replacing game ids by title ids on the way in.
 */
#include "period_tally.h"

#include <algorithm>
#include <utility>

#include "game_titles.h"

namespace playactivity {

DayNumber periodStartOf(DayNumber day, Grouping by) {
  switch (by) {
    case Grouping::Day:
      return day;
    case Grouping::Week:
      return day - isoWeekdayOf(day);
    case Grouping::Month: {
      CivilDate date = civilDateOf(day);
      date.day = 1;
      return dayNumberOf(date);
    }
    case Grouping::Year:
      return dayNumberOf({civilDateOf(day).year, 1, 1});
  }
  return day;
}

// The scope is clamped to the calendar's days, while periodBase_ comes from the calendar's own
// first day, so period numbers do not depend on the scope and never go negative.
PeriodTally::PeriodTally(const PeriodScope& scope, long long now, long long earliest)
    : scope_(scope),
      now_(now),
      earliest_(earliest),
      calendar_(localDayOf(earliest), localDayOf(now)),
      firstDay_(scope.hasFrom ? std::max(scope.from, calendar_.firstDay()) : calendar_.firstDay()),
      lastDay_(scope.hasTo ? std::min(scope.to, calendar_.lastDay()) : calendar_.lastDay()),
      periodBase_(periodStartOf(calendar_.firstDay(), scope.by)) {}

void PeriodTally::reserve(size_t sessions) {
  // A session over midnight makes two pieces: an eighth more than the
  // sessions covers most records. Without the room, pieces grow as they come.
  static_cast<void>(pieces_.reserve(sessions + sessions / 8));
}

// By month with a calendar from 1 January 2000, 15 February gives 31, the days from the base to 1
// February.
int32_t PeriodTally::periodOf(DayNumber day) const {
  return static_cast<int32_t>(periodStartOf(day, scope_.by) - periodBase_);
}

bool PeriodTally::addPiece(long long game, DayNumber day, long long seconds, bool interrupted,
                           size_t sessionFirstPiece) {
  // Only the last piece is compared, which relies on a session's days arriving in order.
  // sessionFirstPiece keeps the merge from reaching into the session before, which would lose one
  // from the session count.
  const int32_t period = periodOf(day);
  // The days of one session in one period make one piece.
  if (pieces_.size() > sessionFirstPiece && pieces_.back().period == period) {
    pieces_.back().seconds += static_cast<uint32_t>(seconds);
    return true;
  }
  return pieces_.push_back({game, period, static_cast<uint32_t>(seconds), interrupted});
}

// An imported session says how long another tracker measured and when its
// log was last played, not on which days: it is counted apart, in the
// scope when that last play is (or, undated, when the scope has no limits).
bool PeriodTally::addImported(const SessionRow& row) {
  long long end = 0;
  const bool dated = endOf(row, end) && row.start >= earliest_ && end <= now_;
  const DayNumber day = dated ? localDayOf(end) : 0;
  const bool inScope = dated ? day >= firstDay_ && day <= lastDay_ : !scope_.hasFrom && !scope_.hasTo;
  // Outside the scope is no failure: false is kept for lack of memory.
  if (!inScope) return true;
  const long long seconds = undatedSecondsOf(row);
  apart_.imported.add(seconds);
  return importedByGame_.add(row.game(), seconds);
}

bool PeriodTally::add(const SessionRow& row) {
  if (row.imported) return addImported(row);
  const SessionSpan span = spanOf(row, now_, earliest_);
  if (!span.dated) {
    // Undated sessions are counted whatever days the scope keeps, having no day to compare.
    apart_.undated.add(undatedSecondsOf(row));
    return true;
  }
  const size_t before = pieces_.size();
  bool kept = true;
  forEachDayPiece(calendar_, span.start, span.end, firstDay_, lastDay_,
                  [&](DayNumber day, long long from, long long to) {
                    // Once a piece fails, kept stays false and the remaining days of the session
                    // add nothing.
                    kept = kept && addPiece(row.game(), day, to - from, row.interrupted, before);
                  });
  // A session of no length counts on the day it began.
  const DayNumber startDay = calendar_.dayOf(span.start);
  if (span.seconds() == 0 && startDay >= firstDay_ && startDay <= lastDay_) {
    kept = kept && pieces_.push_back({row.game(), periodOf(startDay), 0, row.interrupted});
  }
  if (!kept) return false;
  // A session counts once however many pieces it made, and not at all when no day of it lies in
  // the scope.
  if (pieces_.size() > before) {
    ++sessions_;
    apart_.interrupted += row.interrupted;
  }
  return true;
}

// The pieces of one period (sorted by game): its figures.
Period PeriodTally::periodOf(const Piece* first, const Piece* last) const {
  Period period;
  period.start = first->period + periodBase_;
  for (const Piece* piece = first; piece != last;) {
    const long long game = piece->game;
    long long seconds = 0;
    for (; piece != last && piece->game == game; ++piece) {
      seconds += piece->seconds;
      ++period.sessions;
      period.interrupted += piece->interrupted;
    }
    ++period.games;
    period.playTime += seconds;
    // The strict comparison leaves a tie with the lower id, which comes first. The second test
    // lets a game of 0 seconds be the top one, and lets a game replace the sessions without one,
    // since kNoGame sorts before every id.
    if (seconds > period.topGamePlayTime || period.topGame == kNoGame) {
      period.topGame = game;
      period.topGamePlayTime = seconds;
    }
  }
  return period;
}

bool PeriodTally::finish(PeriodTotals& totals) {
  std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
    return a.period != b.period ? a.period < b.period : a.game < b.game;
  });
  totals = PeriodTotals{};
  for (size_t first = 0; first < pieces_.size();) {
    size_t last = first;
    while (last < pieces_.size() && pieces_[last].period == pieces_[first].period) ++last;
    const Period period = periodOf(pieces_.begin() + first, pieces_.begin() + last);
    if (!totals.periods.push_back(period)) return false;
    totals.playTime += period.playTime;
    first = last;
  }
  // Not the sum of the periods' sessions, where one that crosses into a second period appears
  // twice.
  totals.sessions = sessions_;
  totals.apart = apart_;
  for (const TotalsById::Entry& entry : importedByGame_) {
    if (!totals.importedByGame.push_back({entry.id, entry.seconds})) return false;
  }
  std::sort(totals.importedByGame.begin(), totals.importedByGame.end(), [](const GameTime& a, const GameTime& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.game < b.game;
  });
  return true;
}

// Each piece's game must be an index into rankOf, so kNoGame may not occur here. Results are
// appended to what `periods` already holds.
bool PeriodTally::finishByGame(HeapArray<GamePeriod>& periods, const HeapArray<size_t>& rankOf) {
  // Gathered by their game's rank (a count of each game's pieces, then each
  // in its place), each game's put in period order, which costs little since
  // the record gives sessions mostly oldest first.
  HeapArray<size_t> next;
  HeapArray<Piece> sorted;
  if (!next.assign(rankOf.size() + 1, 0) || !sorted.assign(pieces_.size(), Piece{})) return false;
  // Counting one slot further on makes the running sum give each rank its first place: counts of
  // 2, 0 and 3 become starts 0, 2 and 2.
  for (const Piece& piece : pieces_) ++next[rankOf[static_cast<size_t>(piece.game)] + 1];
  for (size_t rank = 1; rank <= rankOf.size(); ++rank) next[rank] += next[rank - 1];
  for (const Piece& piece : pieces_) sorted[next[rankOf[static_cast<size_t>(piece.game)]]++] = piece;
  const auto byPeriod = [](const Piece& a, const Piece& b) { return a.period < b.period; };
  for (size_t first = 0; first < sorted.size();) {
    size_t last = first;
    while (last < sorted.size() && sorted[last].game == sorted[first].game) ++last;
    // Equal periods stay together either way; their order within does not count.
    if (!std::is_sorted(sorted.begin() + first, sorted.begin() + last, byPeriod)) {
      std::sort(sorted.begin() + first, sorted.begin() + last, byPeriod);
    }
    for (size_t from = first; from < last;) {
      size_t to = from;
      while (to < last && sorted[to].period == sorted[from].period) ++to;
      if (!periods.push_back({sorted[from].game, periodOf(sorted.begin() + from, sorted.begin() + to)})) {
        return false;
      }
      from = to;
    }
    first = last;
  }
  return true;
}

bool tallyPeriods(PlayRecord& record, const PeriodScope& scope, long long now, PeriodTotals& totals,
                  const Titles* titles) {
  PeriodTally tally(scope, now, earliestDatedMoment());
  const long long hint = record.sessionCountHint();
  tally.reserve(static_cast<size_t>(hint));
  auto add = [&](const SessionRow& row) {
    // A session without a game has no title to look up and stays under kNoGame.
    if (titles == nullptr || !row.hasGame) return tally.add(row);
    SessionRow ofTitle = row;
    ofTitle.gameId = titles->titleIdOf(row.gameId);
    return tally.add(ofTitle);
  };
  // Stored order is enough because finish sorts. A failed add is already recorded by
  // forEachSession, so only finish has to report its own.
  return forEachSession(record, SessionOrder::Stored, add) &&
         (tally.finish(totals) || record.fail(kOutOfMemory));
}

bool tallyTitlePeriods(PlayRecord& record, const char* path, const PeriodScope& scope, long long now, Games& games,
                       Titles& titles, PeriodTotals& totals) {
  if (!record.readGames(games)) return false;
  if (!titles.build(games)) return record.fail(kOutOfMemory);
  if (path != nullptr) {
    const long long id = record.gameIdAtPath(path);
    // No such game: success, with `totals` left as the caller passed it.
    if (id == -1) return true;
    HeapArray<long long> ids;
    // Narrowing has to come before the pass, whose query is built from it.
    if (!titles.gamesOf(titles.titleIdOf(id), ids) || !record.narrowToGames(ids)) return record.fail(kOutOfMemory);
  }
  return tallyPeriods(record, scope, now, totals, &titles);
}

}  // namespace playactivity
