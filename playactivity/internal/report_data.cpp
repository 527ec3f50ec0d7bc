#include "report_data.h"

#include <algorithm>

namespace playactivity {

namespace {

constexpr long long kSecondsPerHour = 3600;

// The days that the page counts and maps: a whole year, or everything with
// the last 53 weeks on the map.
bool chooseDays(const ReportScope& scope, DayNumber calendarFirst, DayNumber today, ReportData& data) {
  data.today = today;
  if (scope.hasYear) {
    data.mapFirstDay = dayNumberOf({scope.year, 1, 1});
    data.mapLastDay = dayNumberOf({scope.year, 12, 31});
    data.firstDay = std::max(data.mapFirstDay, calendarFirst);
    data.lastDay = std::min(data.mapLastDay, today);
  } else {
    data.mapLastDay = today;
    data.mapFirstDay = today - 52 * 7 - isoWeekdayOf(today);
    data.firstDay = calendarFirst;
    data.lastDay = today;
  }
  return data.lastDay < data.firstDay ||
         data.dayTotals.assign(static_cast<size_t>(data.lastDay - data.firstDay + 1), 0);
}

bool byTimeThenId(const Ranked& a, const Ranked& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
}

bool byTimeThenLabel(const Ranked& a, const Ranked& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.label < b.label;
}

}  // namespace

bool ApartList::add(const SessionRow& row, long long seconds) {
  ++count;
  playTime += seconds;
  return listed.size() >= kListedApart ||
         listed.push_back({row.game(), row.start, row.hasStart, row.playTime, row.open});
}

long long ReportData::secondsOn(DayNumber day) const {
  return day >= firstDay && day <= lastDay ? dayTotals[static_cast<size_t>(day - firstDay)] : 0;
}

long long ReportData::daysWithPlay() const {
  long long days = 0;
  for (const long long seconds : dayTotals) days += seconds > 0;
  return days;
}

long long ReportData::gamesPlayed() const {
  long long games = 0;
  for (const TotalsById::Entry& game : gameTotals) games += game.used && game.seconds > 0;
  return games;
}

long long ReportData::busiestMappedDay() const {
  long long most = 0;
  for (DayNumber day = std::max(mapFirstDay, firstDay); day <= std::min(mapLastDay, lastDay); ++day) {
    most = std::max(most, secondsOn(day));
  }
  return most;
}

ReportTally::ReportTally(const ReportScope& scope, long long now, long long earliest, ReportData& data)
    : now_(now),
      earliest_(earliest),
      calendar_(localDayOf(earliest), localDayOf(now)),
      data_(data),
      ready_(chooseDays(scope, calendar_.firstDay(), calendar_.lastDay(), data)) {}

bool ReportTally::add(const SessionRow& row) {
  const SessionSpan span = spanOf(row, now_, earliest_);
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
                      seconds += to - from;
                    });
  }
  // A session of no length in the period counts when it began there.
  const DayNumber startDay = calendar_.dayOf(span.start);
  if (seconds == 0 && (startDay < data_.firstDay || startDay > data_.lastDay)) return true;
  ++data_.sessions;
  data_.playTime += seconds;
  return data_.gameTotals.add(row.game(), seconds) && (!row.interrupted || data_.interrupted.add(row, seconds));
}

// Adds one day's part of a session to the day, the hours it spans and its weekday.
void ReportTally::addDayPiece(DayNumber day, long long from, long long to) {
  data_.dayTotals[static_cast<size_t>(day - data_.firstDay)] += to - from;
  data_.weekdays[isoWeekdayOf(day)] += to - from;
  const long long dayStart = calendar_.startOf(day);
  while (from < to) {
    const long long hourEnd = std::min(to, dayStart + ((from - dayStart) / kSecondsPerHour + 1) * kSecondsPerHour);
    data_.hours[std::min(23, std::max(0, calendar_.hourOf(from, day)))] += hourEnd - from;
    from = hourEnd;
  }
}

bool tallyReport(PlayRecord& record, const ReportScope& scope, long long now, ReportData& data) {
  ReportTally tally(scope, now, earliestDatedMoment(), data);
  if (!tally.ready()) return record.fail(kOutOfMemory);
  return forEachSession(record, SessionOrder::Stored, [&](const SessionRow& row) { return tally.add(row); });
}

bool emptyReport(const ReportScope& scope, long long now, ReportData& data) {
  return ReportTally(scope, now, earliestDatedMoment(), data).ready();
}

int shadeOf(long long seconds, long long busiest) {
  if (seconds <= 0 || busiest <= 0) return 0;
  return static_cast<int>(std::min<long long>(4, (seconds * 4 + busiest - 1) / busiest));
}

std::string_view systemOf(const GameNames& game) {
  if (!game.hasPath) return "(unknown)";
  const std::string_view path = game.filePath;
  const size_t slash = path.find('/');
  return slash == std::string_view::npos || slash == 0 ? std::string_view("(games root)")
                                                       : std::string_view(path.data(), slash);
}

bool rankGames(const ReportData& data, HeapArray<Ranked>& ranked) {
  for (const TotalsById::Entry& game : data.gameTotals) {
    if (game.used && game.seconds > 0 && !ranked.push_back({{}, game.id, game.seconds})) return false;
  }
  std::sort(ranked.begin(), ranked.end(), byTimeThenId);
  return true;
}

bool rankSystems(const ReportData& data, const Games& games, HeapArray<Ranked>& ranked) {
  // The games' totals gathered by system: sorted by system, then summed.
  HeapArray<Ranked> byGame;
  for (const TotalsById::Entry& game : data.gameTotals) {
    if (game.used && game.seconds > 0 && !byGame.push_back({systemOf(games.find(game.id)), 0, game.seconds})) {
      return false;
    }
  }
  std::sort(byGame.begin(), byGame.end(), [](const Ranked& a, const Ranked& b) { return a.label < b.label; });
  for (const Ranked& game : byGame) {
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
