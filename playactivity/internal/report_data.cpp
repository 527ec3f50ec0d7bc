/*
 * Turns a stream of session rows into totals per day, hour, weekday and game, then answers the
 * page's questions from those totals alone. A tally first fixes the counted days and makes one
 * slot for each; a session is then handled as imported, dated or undated, and a dated one is cut
 * at day and hour borders. Streaks, busiest periods, comparisons and rankings run afterwards on
 * the filled ReportData and never read the record again. A tally only refers to its ReportData,
 * which must outlive it, and ready() has to be true before the first session is added. Title ids
 * replace game ids before counting, so the same code serves both.
 */
#include "report_data.h"

#include <algorithm>

#include "game_titles.h"
#include "title_stories.h"

namespace playactivity {

namespace {

constexpr long long kSecondsPerHour = 3600;

// The days that the page counts and maps: a whole year, or everything with
// the last 53 weeks on the map.
bool chooseDays(const ReportScope& scope, DayNumber calendarFirst, DayNumber today, ReportData& data) {
  data.today = today;
  if (scope.hasYear) {
    // The map takes the whole year while the counted days are cut to what the calendar holds: on
    // 10 March of the running year the map still ends on 31 December, but lastDay is 10 March. A
    // year wholly outside the calendar leaves lastDay before firstDay.
    data.mapFirstDay = dayNumberOf({scope.year, 1, 1});
    data.mapLastDay = dayNumberOf({scope.year, 12, 31});
    data.firstDay = std::max(data.mapFirstDay, calendarFirst);
    data.lastDay = std::min(data.mapLastDay, today);
  } else {
    data.mapLastDay = today;
    // Goes back to this week's Monday and then 52 weeks more, so the map starts on a Monday. On a
    // Wednesday (weekday 2) that is 366 days before today.
    data.mapFirstDay = today - 52 * 7 - isoWeekdayOf(today);
    data.firstDay = calendarFirst;
    data.lastDay = today;
  }
  // An empty range is a success with no slots at all. Otherwise both ends are counted, hence the +
  // 1: a single day needs one slot.
  return data.lastDay < data.firstDay ||
         data.dayTotals.assign(static_cast<size_t>(data.lastDay - data.firstDay + 1), 0);
}

// The id settles equal times because std::sort does not keep the order of equals; without it, tied
// games could swap places.
bool byTimeThenId(const Ranked& a, const Ranked& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
}

bool byPlayThenId(const GamePlay& a, const GamePlay& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
}

bool byLastPlayedThenId(const GamePlay& a, const GamePlay& b) {
  return a.lastPlayed != b.lastPlayed ? a.lastPlayed > b.lastPlayed : a.id < b.id;
}

bool byTimeThenLabel(const Ranked& a, const Ranked& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.label < b.label;
}

}  // namespace

bool ApartList::add(const SessionRow& row, long long seconds) {
  ++count;
  playTime += seconds;
  // The count and the time above grow for every session, also past the cap; only the list stops.
  // False therefore means that the list could not grow, not that it is full.
  return listed.size() >= kListedApart ||
         listed.push_back({row.game(), row.start, row.hasStart, row.playTime, row.open});
}

long long ReportData::secondsOn(DayNumber day) const {
  // The range is tested before the cast, since a day before firstDay would become a huge index.
  // With an empty range no day passes the test, so the empty array is never touched.
  return day >= firstDay && day <= lastDay ? dayTotals[static_cast<size_t>(day - firstDay)] : 0;
}

long long ReportData::daysWithPlay() const {
  long long days = 0;
  for (const long long seconds : dayTotals) days += seconds > 0;
  return days;
}

long long ReportData::gamesPlayed() const {
  long long played = 0;
  // Imported seconds count here too; a game whose sessions all had no length does not.
  for (const GamePlay& game : games) played += game.seconds > 0;
  return played;
}

long long ReportData::busiestMappedDay() const {
  long long most = 0;
  // Only days both mapped and counted matter, so a very long day from before the map's first week
  // does not pale the shades of the days shown.
  for (DayNumber day = std::max(mapFirstDay, firstDay); day <= std::min(mapLastDay, lastDay); ++day) {
    most = std::max(most, secondsOn(day));
  }
  return most;
}

Streak ReportData::longestStreak() const {
  Streak longest;
  long long run = 0;
  for (DayNumber day = firstDay; day <= lastDay; ++day) {
    run = secondsOn(day) > 0 ? run + 1 : 0;
    // The run is compared on each day it grows, so none has to be closed after the loop. With play
    // on days 1 to 3 and 6 to 8, >= lets the second run win: {3, 8}. Without run > 0, a day
    // without play would set lastDay while days is still 0.
    if (run > 0 && run >= longest.days) longest = {run, day};
  }
  return longest;
}

DayPlay ReportData::busiestDay() const {
  DayPlay busiest;
  for (DayNumber day = firstDay; day <= lastDay; ++day) {
    if (secondsOn(day) > busiest.seconds) busiest = {day, secondsOn(day)};
  }
  return busiest;
}

MonthPlay ReportData::busiestMonth() const {
  MonthPlay busiest;
  MonthPlay month;
  // Goes one day past lastDay so that the last month is closed as well; that extra day adds no
  // time.
  for (DayNumber day = firstDay; day <= lastDay + 1; ++day) {
    const CivilDate date = civilDateOf(day);
    // A month ends where the next begins, or after the last day.
    if (day > lastDay || date.month != month.month || date.year != month.year) {
      // The first pass closes the empty starting month, which has 0 seconds and so cannot win.
      if (month.seconds > busiest.seconds) busiest = month;
      month = {date.year, date.month, 0};
    }
    if (day <= lastDay) month.seconds += secondsOn(day);
  }
  return busiest;
}

Streak ReportData::currentStreak() const {
  // A day without play yet still leaves yesterday's run going.
  const DayNumber last = secondsOn(today) > 0 ? today : today - 1;
  // Counts backwards from `last`, and ends at firstDay at the latest because secondsOn gives 0
  // before it. With play on days 8 and 9 and none yet on day 10, today, last is 9 and the streak
  // is 2.
  Streak current{0, last};
  while (secondsOn(last - current.days) > 0) ++current.days;
  return current;
}

namespace {

// The measured play of the days [from, to].
long long playBetween(const ReportData& data, DayNumber from, DayNumber to) {
  long long seconds = 0;
  for (DayNumber day = from; day <= to; ++day) seconds += data.secondsOn(day);
  return seconds;
}

PeriodComparison compare(const ReportData& data, DayNumber start, DayNumber previousStart) {
  PeriodComparison comparison;
  comparison.start = start;
  comparison.previousStart = previousStart;
  // The current period's start needs no test of its own, as it lies between previousStart and
  // today. In a year's report read on 5 January the previous month starts before firstDay, so the
  // comparison is not known.
  comparison.known = previousStart >= data.firstDay && data.today >= data.firstDay && data.today <= data.lastDay;
  if (!comparison.known) return comparison;
  comparison.current = playBetween(data, start, data.today);
  comparison.previous = playBetween(data, previousStart, start - 1);
  return comparison;
}

}  // namespace

PeriodComparison ReportData::weekComparison() const {
  const DayNumber monday = today - isoWeekdayOf(today);
  return compare(*this, monday, monday - 7);
}

PeriodComparison ReportData::monthComparison() const {
  CivilDate month = civilDateOf(today);
  // Set to the 1st before the copy, so stepping back a month always gives a real date: 31 March
  // leads to 1 March and 1 February.
  month.day = 1;
  CivilDate previous = month;
  // January steps to month 0, which becomes December of the year before.
  if (--previous.month == 0) {
    previous.month = 12;
    --previous.year;
  }
  return compare(*this, dayNumberOf(month), dayNumberOf(previous));
}

// Members are initialised in the order the class declares them, and chooseDays needs calendar_, so
// calendar_ must stay declared before ready_. Apart from the days and their slots nothing in
// `data` is reset; the sums go on from what it holds, so pass a fresh one.
ReportTally::ReportTally(const ReportScope& scope, long long now, long long earliest, ReportData& data)
    : now_(now),
      earliest_(earliest),
      wholeRecord_(!scope.hasYear),
      calendar_(localDayOf(earliest), localDayOf(now)),
      data_(data),
      ready_(chooseDays(scope, calendar_.firstDay(), calendar_.lastDay(), data)) {}

bool ReportTally::add(const SessionRow& row) {
  if (row.imported) return addImported(row);
  const SessionSpan span = spanOf(row, now_, earliest_);
  // An undated session goes to its own list whatever the scope, and reaches neither playTime nor a
  // game's entry.
  return span.dated ? addDated(row, span) : data_.undated.add(row, undatedSecondsOf(row));
}

// Counts one dated session: its parts in the counted days, and the session
// itself when it has any or began in them.
bool ReportTally::addDated(const SessionRow& row, const SessionSpan& span) {
  long long seconds = 0;
  if (data_.lastDay >= data_.firstDay) {
    forEachDayPiece(calendar_, span.start, span.end, data_.firstDay, data_.lastDay,
                    [&](DayNumber day, long long from, long long to) {
                      addDayPiece(day, from, to);
                      // Only the part inside the counted days is summed. A session from 23:30 to
                      // 00:45 over New Year gives the old year 1800 seconds and the new one 2700,
                      // and counts as one session in each.
                      seconds += to - from;
                    });
  }
  // A session of no length in the period counts when it began there.
  const DayNumber startDay = calendar_.dayOf(span.start);
  // True here means passed over, not counted; false would stop the reading. With an empty range
  // every day is before firstDay or after lastDay, so all dated sessions leave here.
  if (seconds == 0 && (startDay < data_.firstDay || startDay > data_.lastDay)) return true;
  ++data_.sessions;
  data_.playTime += seconds;
  GamePlay* game = gameOf(row.game());
  if (game == nullptr) return false;
  game->seconds += seconds;
  ++game->sessions;
  // `played` tells whether the two moments are set; a plain min against the initial 0 would stay
  // 0. They come from the whole span, not the cut part, so firstPlayed can lie before the counted
  // days.
  game->firstPlayed = game->played ? std::min(game->firstPlayed, span.start) : span.start;
  game->lastPlayed = game->played ? std::max(game->lastPlayed, span.end) : span.end;
  game->played = true;
  LongestSession& longest = data_.longestSession;
  if (seconds > longest.seconds) longest = {seconds, row.game(), span.start};
  // An interrupted session is already in the totals above; the list names it in addition.
  return !row.interrupted || data_.interrupted.add(row, seconds);
}

// An imported session says how long another tracker measured and when its
// log was last played, not on which days: it counts in the totals and its
// game's, in the year of that last play (undated, in the report of
// everything only), and on no day.
bool ReportTally::addImported(const SessionRow& row) {
  long long end = 0;
  const bool dated = endOf(row, end) && row.start >= earliest_ && end <= now_;
  const DayNumber day = dated ? calendar_.dayOf(end) : 0;
  const bool inScope = dated ? day >= data_.firstDay && day <= data_.lastDay : wholeRecord_;
  if (!inScope) return true;
  const long long seconds = undatedSecondsOf(row);
  data_.imported.add(seconds);
  GamePlay* game = gameOf(row.game());
  if (game == nullptr) return false;
  game->seconds += seconds;
  ++game->sessions;
  // `played` and the two moments stay untouched, which keeps games with imported time only out of
  // the recently played and the new titles.
  game->imported.add(seconds);
  return true;
}

// The game's entry, made with the game's first session; null when memory
// runs out. Looked up by hashing: a million sessions of ten thousand games.
GamePlay* ReportTally::gameOf(long long id) {
  GamePlay fresh;
  fresh.id = id;
  // The index remembers positions in data_.games, so that array must not be sorted or shortened
  // while a tally runs; the rankings below sort copies.
  return gamePositions_.entryOf(data_.games, id, fresh);
}

// Adds one day's part of a session to the day, the hours it spans and its weekday.
void ReportTally::addDayPiece(DayNumber day, long long from, long long to) {
  // No range check is needed, because addDated asks only for pieces between firstDay and lastDay.
  data_.dayTotals[static_cast<size_t>(day - data_.firstDay)] += to - from;
  data_.weekdays[isoWeekdayOf(day)] += to - from;
  const long long dayStart = calendar_.startOf(day);
  while (from < to) {
    // Cuts at the next full hour counted from the day's start. From 5400 to 9000 seconds into the
    // day, the first cut is (5400 / 3600 + 1) * 3600 = 7200: 1800 seconds go to one hour and 1800
    // to the next. The cut is always later than `from`, so the loop ends.
    const long long hourEnd = std::min(to, dayStart + ((from - dayStart) / kSecondsPerHour + 1) * kSecondsPerHour);
    data_.hours[std::min(23, std::max(0, calendar_.hourOf(from, day)))] += hourEnd - from;
    from = hourEnd;
  }
}

bool tallyReport(PlayRecord& record, const ReportScope& scope, long long now, ReportData& data,
                 const Titles* titles) {
  ReportTally tally(scope, now, earliestDatedMoment(), data);
  if (!tally.ready()) return record.fail(kOutOfMemory);
  return forEachSession(record, SessionOrder::Stored, [&](const SessionRow& row) {
    if (titles == nullptr || !row.hasGame) return tally.add(row);
    SessionRow ofTitle = row;
    ofTitle.gameId = titles->titleIdOf(row.gameId);
    return tally.add(ofTitle);
  });
}

bool tallyTitleReport(PlayRecord& record, const ReportScope& scope, long long now, Games& games, Titles& titles,
                      ReportData& data, TitleStories* stories) {
  if (!record.readGames(games)) return false;
  if (!titles.build(games)) return record.fail(kOutOfMemory);
  if (stories == nullptr) return tallyReport(record, scope, now, data, &titles);
  const long long earliest = earliestDatedMoment();
  ReportTally tally(scope, now, earliest, data);
  StoryTally told(games, titles, now, earliest);
  if (!tally.ready()) return record.fail(kOutOfMemory);
  const bool read = forEachSession(record, SessionOrder::Stored, [&](const SessionRow& row) {
    SessionRow ofTitle = row;
    size_t place = StoryTally::kUnknownPlace;
    // After a failed lookup the place is set back, so that nothing the call left in it is used.
    if (row.hasGame && !titles.titleAndPlaceOf(row.gameId, ofTitle.gameId, place)) place = StoryTally::kUnknownPlace;
    // The tally gets the row under its title's id, the story the original row with the title's id
    // beside it.
    return tally.add(ofTitle) && told.add(row, ofTitle.gameId, place);
  });
  return read && (told.finish(*stories) || record.fail(kOutOfMemory));
}

namespace {

// The titles of `everything` first played in `year`, the earliest first.
bool collectNewTitles(const ReportData& everything, int year, HeapArray<long long>& newTitles) {
  const DayNumber first = dayNumberOf(CivilDate{year, 1, 1});
  const DayNumber last = dayNumberOf(CivilDate{year, 12, 31});
  HeapArray<GamePlay> firsts;
  for (const GamePlay& title : everything.games) {
    // Without a measured, dated session firstPlayed is still 0 and would be read as a day around
    // the start of 1970.
    if (!title.played) continue;
    const DayNumber day = localDayOf(title.firstPlayed);
    if (day >= first && day <= last && !firsts.push_back(title)) return false;
  }
  std::sort(firsts.begin(), firsts.end(), [](const GamePlay& a, const GamePlay& b) {
    return a.firstPlayed != b.firstPlayed ? a.firstPlayed < b.firstPlayed : a.id < b.id;
  });
  for (const GamePlay& title : firsts) {
    if (!newTitles.push_back(title.id)) return false;
  }
  return true;
}

}  // namespace

bool tallyYearReview(PlayRecord& record, const ReportScope& scope, long long now, Games& games, Titles& titles,
                     ReportData& data, YearReview& review, TitleStories* stories) {
  if (!record.readGames(games)) return false;
  if (!titles.build(games)) return record.fail(kOutOfMemory);
  // `scope` must name a year: without hasYear all three tallies below would count the whole
  // record.
  ReportScope before = scope;
  --before.year;
  ReportData everything;
  const long long earliest = earliestDatedMoment();
  ReportTally year(scope, now, earliest, data);
  ReportTally previous(before, now, earliest, review.previous);
  ReportTally all(ReportScope{}, now, earliest, everything);
  StoryTally told(games, titles, now, earliest);
  if (!year.ready() || !previous.ready() || !all.ready()) return record.fail(kOutOfMemory);
  const bool read = forEachSession(record, SessionOrder::Stored, [&](const SessionRow& row) {
    SessionRow ofTitle = row;
    size_t place = StoryTally::kUnknownPlace;
    if (row.hasGame && !titles.titleAndPlaceOf(row.gameId, ofTitle.gameId, place)) place = StoryTally::kUnknownPlace;
    // Each tally takes only the part that falls in its own days and returns true for the rest, so
    // the chain breaks only on a real failure. A session over New Year is shared between the two
    // years.
    return year.add(ofTitle) && previous.add(ofTitle) && all.add(ofTitle) &&
           (stories == nullptr || told.add(row, ofTitle.gameId, place));
  });
  if (!read) return false;
  return (collectNewTitles(everything, scope.year, review.newTitles) &&
          (stories == nullptr || told.finish(*stories))) ||
         record.fail(kOutOfMemory);
}

bool emptyReport(const ReportScope& scope, long long now, ReportData& data) {
  // The constructor does all the work: it sets the days and zeroes their slots, and the tally is
  // then dropped.
  return ReportTally(scope, now, earliestDatedMoment(), data).ready();
}

int shadeOf(long long seconds, long long busiest) {
  if (seconds <= 0 || busiest <= 0) return 0;
  // Rounds up, so any play at all gets at least shade 1. With a busiest day of 7200 seconds, 1
  // second and 1800 give 1, 1801 gives 2 and 7200 gives 4. The min holds a day above `busiest` at
  // 4.
  return static_cast<int>(std::min<long long>(4, (seconds * 4 + busiest - 1) / busiest));
}

bool rankGames(const ReportData& data, HeapArray<Ranked>& ranked) {
  for (const GamePlay& game : data.games) {
    if (game.seconds > 0 && !ranked.push_back({{}, game.id, game.seconds})) return false;
  }
  std::sort(ranked.begin(), ranked.end(), byTimeThenId);
  return true;
}

bool everyGame(const ReportData& data, HeapArray<GamePlay>& games) {
  for (const GamePlay& game : data.games) {
    if (game.seconds > 0 && !games.push_back(game)) return false;
  }
  std::sort(games.begin(), games.end(), byPlayThenId);
  return true;
}

bool recentlyPlayed(const ReportData& data, size_t count, HeapArray<GamePlay>& games) {
  HeapArray<GamePlay> played;
  for (const GamePlay& game : data.games) {
    // Tests `played`, not the seconds, so a game whose only session had no length is still listed.
    if (game.played && !played.push_back(game)) return false;
  }
  std::sort(played.begin(), played.end(), byLastPlayedThenId);
  for (size_t i = 0; i < played.size() && i < count; ++i) {
    if (!games.push_back(played[i])) return false;
  }
  return true;
}

bool rankSystems(const ReportData& data, const Games& games, HeapArray<Ranked>& ranked) {
  // The games' totals gathered by system: sorted by system, then summed.
  HeapArray<Ranked> byGame;
  for (const GamePlay& game : data.games) {
    // The label is a view that owns no text, so the text behind it must live as long as `ranked`.
    if (game.seconds > 0 && !byGame.push_back({shownSystemOf(games.find(game.id)), 0, game.seconds})) {
      return false;
    }
  }
  std::sort(byGame.begin(), byGame.end(), [](const Ranked& a, const Ranked& b) { return a.label < b.label; });
  for (const Ranked& game : byGame) {
    // Looking at the last entry is enough because equal labels are now neighbours: A 100, B 50, A
    // 30 is sorted to A, A, B and summed to A 130, B 50.
    if (!ranked.empty() && ranked.back().label == game.label) {
      ranked.back().seconds += game.seconds;
    } else if (!ranked.push_back(game)) {
      return false;
    }
  }
  std::sort(ranked.begin(), ranked.end(), byTimeThenLabel);
  return true;
}

}  // namespace playactivity
