#include "report_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include "command_line.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "file_modes.h"
#include "game_label.h"
#include "game_titles.h"
#include "html_text.h"
#include "page_markup.h"
#include "page_style.h"
#include "local_calendar.h"
#include "play_record.h"
#include "replacement_file.h"
#include "report_data.h"
#include "time_text.h"
#include "title_stories.h"
#include "write_all.h"

namespace playactivity_cli {

namespace {

using playactivity::ApartList;
using playactivity::ApartSession;
using playactivity::CivilDate;
using playactivity::DayPlay;
using playactivity::LongestSession;
using playactivity::MonthPlay;
using playactivity::tallyYearReview;
using playactivity::YearReview;
using playactivity::civilDateOf;
using playactivity::DayNumber;
using playactivity::emptyReport;
using playactivity::everyGame;
using playactivity::formatDate;
using playactivity::GameNames;
using playactivity::GamePlay;
using playactivity::Games;
using playactivity::HeapArray;
using playactivity::isoWeekdayOf;
using playactivity::kNoGame;
using playactivity::LocalCalendar;
using playactivity::localTimeText;
using playactivity::Opening;
using playactivity::PeriodComparison;
using playactivity::PlayRecord;
using playactivity::rankGames;
using playactivity::Ranked;
using playactivity::rankSystems;
using playactivity::recentlyPlayed;
using playactivity::ReportData;
using playactivity::ReportScope;
using playactivity::shadeOf;
using playactivity::Streak;
using playactivity::tallyTitleReport;
using playactivity::Text;
using playactivity::TimeText;
using playactivity::Period;
using playactivity::StorySession;
using playactivity::TitleFile;
using playactivity::TitleNames;
using playactivity::Titles;
using playactivity::TitleStories;
using playactivity::TitleStory;

constexpr size_t kTopGames = 10;
constexpr size_t kTopSystems = 12;
constexpr size_t kRecentGames = 10;

// ---- The page -----------------------------------------------------------------------


constexpr const char* kWeekdayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The games, the titles they make and their stories.
struct GameIndex {
  Games games;
  Titles titles;  // views into games
  TitleStories stories;
  HeapArray<long long> withPage;  // the titles that have a page of their own here, lowest first
  size_t sessionsListed = 0;      // the most sessions a title's page lists
  size_t monthsListed = 0;        // and months

  bool hasPage(long long id) const { return std::binary_search(withPage.begin(), withPage.end(), id); }
};

// "title-ID": the anchor of a title's page.
ShortText pageAnchorOf(long long id) {
  ShortText anchor;
  std::snprintf(anchor.text, sizeof anchor.text, "title-%lld", id);
  return anchor;
}

// The title that `id` stands for as every output shows it (game_titles.h's
// shownTitleOf), else "(game ID)" or "(no game)".
void appendTitleText(Text& html, const GameIndex& index, long long id) {
  const GameNames game = index.games.find(id);
  const std::string_view shown = playactivity::shownTitleOf(index.titles.namesOf(id), game);
  appendHtmlText(html, shown.empty() ? GameLabel(id).text() : shown);
}

// The title, a link to its page where it has one.
void appendTitle(Text& html, const GameIndex& index, long long id) {
  if (!index.hasPage(id)) {
    appendTitleText(html, index, id);
    return;
  }
  appendAll(html, "<a href=\"#", std::string_view(pageAnchorOf(id).text), "\">");
  appendTitleText(html, index, id);
  html += "</a>";
}

// `<span class="system" title="FOLDER">SHORT</span>`, after `before`: the
// game's system in its short form, the folder's whole name on hover.
void appendSystem(Text& html, const GameIndex& index, long long id, const char* before) {
  if (id == kNoGame) return;
  const std::string_view folder = playactivity::shownSystemOf(index.games.find(id));
  const std::string_view shortName = playactivity::shortSystemName(folder);
  html += "<span class=\"system\"";
  if (shortName.size() != folder.size()) {
    html += " title=\"";
    appendHtmlText(html, folder);
    html += '"';
  }
  html += '>';
  html += before;
  appendHtmlText(html, shortName);
  html += "</span>";
}

// The title with its system, for lists that have no column for it.
void appendGameName(Text& html, const GameIndex& index, long long id) {
  appendTitle(html, index, id);
  appendSystem(html, index, id, " \u00b7 ");
}

// A table's first cell: the title, its system on a line below, so that the
// title takes the table's width and the figures stay beside it on a phone.
void appendTitleCell(Text& html, const GameIndex& index, long long id) {
  html += "<td class=\"name\">";
  appendTitle(html, index, id);
  if (id != kNoGame) html += ' ';
  appendSystem(html, index, id, "");
  html += "</td>";
}

// One figure of a grid of tiles; a duration, or a count when not.
struct Tile {
  const char* label;
  const char* id;
  long long value;
  bool isDuration;
};

void appendTile(Text& html, const Tile& tile) {
  html += "<div class=\"total\"><span class=\"label\">";
  html += tile.label;
  html += "</span><span class=\"value\">";
  if (tile.isDuration) {
    appendDuration(html, tile.id, tile.value);
  } else {
    appendCount(html, tile.id, tile.value);
  }
  html += "</span></div>\n";
}

void appendTiles(Text& html, const char* label, const Tile* tiles, size_t count) {
  html += "<section class=\"tiles tiles-";
  appendNumber(html, static_cast<long long>(std::min<size_t>(count, kMostTiles)));
  html += "\" aria-label=\"";
  html += label;
  html += "\">\n";
  for (size_t i = 0; i < count; ++i) appendTile(html, tiles[i]);
  html += "</section>\n";
}

void appendTotals(Text& html, const ReportData& data) {
  const long long days = data.daysWithPlay();
  const Tile totals[] = {
      {"Play time", "total-play-time", data.totalPlayTime(), true},
      {"Sessions", "total-sessions", data.totalSessions(), false},
      {"Games played", "total-games", data.gamesPlayed(), false},
      {"Days with play", "total-days", days, false},
      {"Per day with play", "average-day", days > 0 ? data.playTime / days : 0, true},
      // Time from before this handheld, on no day: a tile when there is any.
      {"Imported", "total-imported", data.imported.playTime, true},
  };
  appendTiles(html, "Totals", totals, std::size(totals) - (data.imported.sessions > 0 ? 0 : 1));
}

// ---- The calendar ------------------------------------------------------------------

// The calendar is drawn at its own size (one CSS pixel per unit, so that its
// labels keep their size) and scrolls in its box on a narrow screen; the box
// runs right to left so that it opens on its newest weeks. The weekday names
// stay beside the box.
constexpr int kDayCell = 16, kDaySquare = 13, kMonthBand = 18, kCalendarTail = 12;

void appendWeekdayNames(Text& html) {
  html += "<div class=\"days\" aria-hidden=\"true\">";
  for (int weekday = 0; weekday < 7; ++weekday) {
    html += "<span>";
    if (weekday % 2 == 0) html += kWeekdayNames[weekday];
    html += "</span>";
  }
  html += "</div>";
}

// Weeks as columns (Monday on top), each day shaded by its play time.
void appendCalendarMap(Text& html, const ReportData& data, bool wholeYear) {
  const DayNumber first = data.mapFirstDay - isoWeekdayOf(data.mapFirstDay);
  const long long weeks = (data.mapLastDay - first) / 7 + 1;
  const long long busiest = data.busiestMappedDay();
  const long long width = weeks * kDayCell + kCalendarTail, height = kMonthBand + 7 * kDayCell;

  html += "<section class=\"calendar\"><h2>";
  html += wholeYear ? "Every day of the year" : "The last 12 months";
  html += "</h2>\n<div class=\"cal\">";
  appendWeekdayNames(html);
  html += "<div class=\"scroll\" tabindex=\"0\"><svg class=\"map\" role=\"img\" aria-label=\"Play time per day\" "
          "width=\"";
  appendAll(html, width, "\" height=\"", height, "\" viewBox=\"0 0 ", width, ' ', height, "\">\n");
  for (DayNumber day = first; day <= data.mapLastDay; ++day) {
    const long long week = (day - first) / 7;
    const CivilDate date = civilDateOf(day);
    if (date.day == 1 && day >= data.mapFirstDay) {
      appendAll(html, "<text class=\"month\" x=\"", week * kDayCell, "\" y=\"12\">", kMonthNames[date.month - 1],
                "</text>");
    }
    if (day < data.mapFirstDay) continue;
    const long long seconds = data.secondsOn(day);
    appendAll(html, "\n<rect class=\"l", shadeOf(seconds, busiest), "\" x=\"", week * kDayCell, "\" y=\"",
              kMonthBand + isoWeekdayOf(day) * kDayCell, "\" width=\"", kDaySquare, "\" height=\"", kDaySquare,
              "\" rx=\"2\"><title>", dateText(day).text, ": ",
              seconds > 0 ? fw::durationText(seconds).text : "no play", "</title></rect>");
  }
  html += "\n</svg></div></div>\n<div class=\"legend\">less <i class=\"l0\"></i><i class=\"l1\"></i><i class=\"l2\"></i>"
          "<i class=\"l3\"></i><i class=\"l4\"></i> more</div>\n</section>\n";
}

// ---- Lists and charts --------------------------------------------------------------

void appendBar(Text& html, long long seconds, long long most) {
  html += "<span class=\"time\">";
  appendDuration(html, nullptr, seconds);
  html += "</span><div class=\"track\"><div class=\"fill\" style=\"width:";
  appendNumber(html, most > 0 ? seconds * 100 / most : 0);
  html += "%\"></div></div></li>\n";
}

void appendTopGames(Text& html, const HeapArray<Ranked>& ranked, const GameIndex& index) {
  html += "<section><h2>Most played games</h2>\n<ol class=\"bars\" id=\"top-games\">\n";
  for (size_t i = 0; i < ranked.size() && i < kTopGames; ++i) {
    html += "<li><span class=\"name\"";
    if (i == 0) html += " id=\"top-game\"";
    const GameNames game = index.games.find(ranked[i].id);
    if (game.hasPath) {
      html += " title=\"";
      appendHtmlText(html, game.filePath);
      html += '"';
    }
    html += '>';
    appendGameName(html, index, ranked[i].id);
    html += "</span>";
    appendBar(html, ranked[i].seconds, ranked[0].seconds);
  }
  html += "</ol>\n</section>\n";
}

void appendSystems(Text& html, const HeapArray<Ranked>& ranked) {
  html += "<section><h2>Play time per system</h2>\n<ol class=\"bars\">\n";
  for (size_t i = 0; i < ranked.size() && i < kTopSystems; ++i) {
    html += "<li><span class=\"name\">";
    appendHtmlText(html, ranked[i].label);
    html += "</span>";
    appendBar(html, ranked[i].seconds, ranked[0].seconds);
  }
  html += "</ol>\n</section>\n";
}

// Columns for the 24 hours of the day.
void appendHours(Text& html, const ReportData& data) {
  const long long most = *std::max_element(std::begin(data.hours), std::end(data.hours));
  const int width = 24, height = 90;
  html += "<section><h2>By hour of day</h2>\n<svg class=\"bars-svg\" role=\"img\" aria-label=\"Play time by hour "
          "of day\" viewBox=\"0 0 ";
  appendAll(html, 24 * width, ' ', height, "\">\n");
  for (int hour = 0; hour < 24; ++hour) {
    const long long barHeight = most > 0 ? data.hours[hour] * height / most : 0;
    appendAll(html, "<rect x=\"", hour * width + 1, "\" y=\"", height - barHeight, "\" width=\"", width - 2,
              "\" height=\"", std::max<long long>(barHeight, data.hours[hour] > 0 ? 1 : 0), "\"><title>", hour,
              ":00: ", fw::durationText(data.hours[hour]).text, "</title></rect>\n");
  }
  // The hours' names in the page's text, whose size does not shrink with the chart.
  html += "</svg>\n<div class=\"axis\" aria-hidden=\"true\"><span>0:00</span><span>6:00</span><span>12:00</span>"
          "<span>18:00</span></div>\n</section>\n";
}

void appendWeekdays(Text& html, const ReportData& data) {
  const long long most = *std::max_element(std::begin(data.weekdays), std::end(data.weekdays));
  html += "<section><h2>By weekday</h2>\n<ol class=\"bars\">\n";
  for (int weekday = 0; weekday < 7; ++weekday) {
    html += "<li><span class=\"name\">";
    html += kWeekdayNames[weekday];
    html += "</span>";
    appendBar(html, data.weekdays[weekday], most);
  }
  html += "</ol>\n</section>\n";
}

void appendApart(Text& html, const char* id, const char* title, const char* why, const ApartList& apart,
                 const GameIndex& games) {
  if (apart.count == 0) return;
  html += "<section id=\"";
  html += id;
  html += "\"><h2>";
  html += title;
  html += "</h2>\n<p class=\"sub\">";
  html += why;
  html += " ";
  appendNumber(html, apart.count);
  html += apart.count == 1 ? " session, " : " sessions, ";
  appendDuration(html, nullptr, apart.playTime);
  html += ".</p>\n<div class=\"wide\"><table><thead><tr><th class=\"name\">Game</th><th>Start</th><th>Length</th></tr></thead><tbody>\n";
  for (const ApartSession& session : apart.listed) {
    html += "<tr>";
    appendTitleCell(html, games, session.game);
    html += "<td class=\"when\">";
    if (session.hasStart) {
      appendLocalTime(html, session.start);
    } else {
      html += "unknown";
    }
    html += "</td><td>";
    if (session.open) {
      html += "open";
    } else {
      appendDuration(html, nullptr, session.playTime);
    }
    html += "</td></tr>\n";
  }
  html += "</tbody></table></div>\n";
  if (apart.count > static_cast<long long>(apart.listed.size())) {
    html += "<p class=\"sub\">The first ";
    appendNumber(html, static_cast<long long>(apart.listed.size()));
    html += " are listed.</p>\n";
  }
  html += "</section>\n";
}

// The played games and systems, the most played first, and the games
// played last.
struct Rankings {
  HeapArray<Ranked> games;
  HeapArray<Ranked> systems;
  HeapArray<GamePlay> everyGame;
  HeapArray<GamePlay> recent;
};

// ---- Streaks, weeks and months, recent and every game ----------------------------------

void appendDays(Text& html, const char* id, long long days) {
  appendCount(html, id, days);
  html += days == 1 ? " day" : " days";
}

void appendStreakRow(Text& html, const char* label, const char* id, const Streak& streak) {
  html += "<tr><th>";
  html += label;
  html += "</th><td>";
  appendDays(html, id, streak.days);
  html += "</td><td class=\"when\">";
  if (streak.days > 0) {
    html += "<time>";
    html += dateText(streak.lastDay - streak.days + 1).text;
    html += "</time> to <time>";
    html += dateText(streak.lastDay).text;
    html += "</time>";
  }
  html += "</td></tr>\n";
}

// Runs of local days with play.
void appendStreaks(Text& html, const ReportData& data) {
  html += "<section id=\"streaks\"><h2>Streaks</h2>\n<div class=\"wide\"><table id=\"streak-table\"><tbody>\n";
  appendStreakRow(html, "Longest", "streak-longest", data.longestStreak());
  appendStreakRow(html, "Current", "streak-current", data.currentStreak());
  html += "</tbody></table></div>\n<p class=\"sub\">Days in a row with play, in local time. The current streak ends "
          "today, or yesterday while today has no play yet.</p>\n</section>\n";
}

// A change of play time, with its sign; its seconds kept in the value.
void appendChange(Text& html, const char* id, long long seconds) {
  openData(html, id, seconds);
  html += seconds > 0 ? "+" : seconds < 0 ? "\u2212" : "";
  html += fw::durationText(seconds < 0 ? -seconds : seconds).text;
  html += "</data>";
}

struct ComparisonIds {
  const char* current;
  const char* previous;
  const char* change;
};

void appendComparisonRow(Text& html, const char* label, const PeriodComparison& comparison,
                         const ComparisonIds& ids) {
  html += "<tr><th>";
  html += label;
  html += "</th><td>";
  appendDuration(html, ids.current, comparison.current);
  html += "</td><td>";
  appendDuration(html, ids.previous, comparison.previous);
  html += "</td><td>";
  appendChange(html, ids.change, comparison.change());
  html += "</td></tr>\n";
}

// This week and month so far against the whole week and month before.
void appendComparisons(Text& html, const ReportData& data) {
  const PeriodComparison week = data.weekComparison();
  const PeriodComparison month = data.monthComparison();
  if (!week.known && !month.known) return;
  html += "<section id=\"comparisons\"><h2>This week and this month</h2>\n<div class=\"wide\"><table "
          "id=\"comparison-table\"><thead>"
          "<tr><th></th><th>So far</th><th>Before</th><th>Change</th></tr></thead><tbody>\n";
  if (week.known) appendComparisonRow(html, "Week", week, {"week-this", "week-last", "week-change"});
  if (month.known) {
    appendComparisonRow(html, "Month", month, {"month-this", "month-last", "month-change"});
  }
  html += "</tbody></table></div>\n<p class=\"sub\">Time measured on this handheld, the week (from Monday) and the month "
          "so far against the whole one before.</p>\n</section>\n";
}

// When the game was last played here, as local time with its offset, its
// moment (Unix seconds) in the element's value.
void appendLastPlayed(Text& html, const GamePlay& game) {
  html += "<td class=\"when\">";
  if (!game.played || !localTimeText(game.lastPlayed).valid) {
    html += game.imported.sessions > 0 ? "before this handheld" : "unknown";
  } else {
    openData(html, nullptr, game.lastPlayed);
    appendLocalTime(html, game.lastPlayed);
    html += "</data>";
  }
  html += "</td>";
}

void appendRecent(Text& html, const HeapArray<GamePlay>& recent, const GameIndex& index) {
  if (recent.empty()) return;
  html += "<section><h2>Recently played</h2>\n<div class=\"wide\"><table id=\"recently-played\"><thead><tr>"
          "<th class=\"name\">Game</th><th>Last played</th></tr></thead><tbody>\n";
  for (const GamePlay& game : recent) {
    html += "<tr>";
    appendTitleCell(html, index, game.id);
    appendLastPlayed(html, game);
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n</section>\n";
}

bool anyImported(const HeapArray<GamePlay>& games) {
  return std::any_of(games.begin(), games.end(), [](const GamePlay& game) { return game.imported.playTime > 0; });
}

// A game's total, with the part of it imported under it where it has one.
void appendTotalCell(Text& html, const GamePlay& game) {
  html += "<td>";
  appendDuration(html, nullptr, game.seconds);
  if (game.imported.playTime > 0) {
    html += " <span class=\"imported\">";
    appendDuration(html, nullptr, game.imported.playTime);
    html += " imported</span>";
  }
  html += "</td>";
}

// The figures a player reads first (title, total, last played) lead, so that
// they fit a phone's width; imported time only where there is some.
void appendEveryGame(Text& html, const HeapArray<GamePlay>& games, const GameIndex& index) {
  if (games.empty()) return;
  html += "<section><h2>Every game</h2>\n<div class=\"wide\"><table id=\"every-game\"><thead><tr>"
          "<th class=\"name\">Game</th><th>Total</th><th>Last played</th><th>Sessions</th></tr></thead><tbody>\n";
  for (const GamePlay& game : games) {
    html += "<tr>";
    appendTitleCell(html, index, game.id);
    appendTotalCell(html, game);
    appendLastPlayed(html, game);
    html += "<td>";
    appendCount(html, nullptr, game.sessions);
    html += "</td></tr>\n";
  }
  html += "</tbody></table></div>\n";
  if (anyImported(games)) html += "<p class=\"sub\">Totals include imported time, from before this handheld.</p>\n";
  html += "</section>\n";
}

// ---- The year in review ----------------------------------------------------------------

constexpr size_t kNewTitlesNamed = 5;

// One line of the review: its label, then what `append` writes.
template <typename Append>
void appendReviewLine(Text& html, const char* label, Append append) {
  html += "<li><span class=\"label\">";
  html += label;
  html += "</span> ";
  append();
  html += "</li>\n";
}

// "+1h 2m on 2025" (its seconds kept in the value).
void appendAgainst(Text& html, const char* id, long long change, int year) {
  html += " <span class=\"sub\">";
  appendChange(html, id, change);
  appendAll(html, " on ", year, "</span>");
}

void appendReviewTiles(Text& html, const ReportData& data, const YearReview& review) {
  const Tile tiles[] = {
      {"Play time", "year-play-time", data.playTime, true},
      {"Days played", "year-days", data.daysWithPlay(), false},
      {"Sessions", "year-sessions", data.sessions, false},
      {"Titles played", "year-titles", data.gamesPlayed(), false},
      {"New titles", "year-new-titles", static_cast<long long>(review.newTitles.size()), false},
      {"Longest streak (days)", "year-streak", data.longestStreak().days, false},
  };
  appendTiles(html, "The year in review", tiles, std::size(tiles));
}

void appendAgainstTheYearBefore(Text& html, const ReportScope& scope, const ReportData& data,
                                const YearReview& review) {
  const int before = scope.year - 1;
  appendReviewLine(html, "Against the year before:", [&] {
    appendDuration(html, "year-previous-play-time", review.previous.playTime);
    appendAll(html, " in ", before);
    appendAgainst(html, "year-play-time-change", data.playTime - review.previous.playTime, before);
    html += ", ";
    appendCount(html, "year-previous-days", review.previous.daysWithPlay());
    html += " days played";
  });
}

void appendReviewHighlights(Text& html, const ReportData& data, const YearReview& review, const GameIndex& games,
                            const Rankings& ranked) {
  if (!ranked.games.empty()) {
    appendReviewLine(html, "Most played:", [&] {
      appendGameName(html, games, ranked.games[0].id);
      html += ", ";
      appendDuration(html, "year-top-title", ranked.games[0].seconds);
    });
  }
  if (!ranked.systems.empty()) {
    appendReviewLine(html, "Most played system:", [&] {
      appendHtmlText(html, ranked.systems[0].label);
      html += ", ";
      appendDuration(html, "year-top-system", ranked.systems[0].seconds);
    });
  }
  const MonthPlay month = data.busiestMonth();
  if (month.seconds > 0) {
    appendReviewLine(html, "Busiest month:", [&] {
      appendAll(html, kMonthNames[month.month - 1], ", ");
      appendDuration(html, "year-busiest-month", month.seconds);
    });
  }
  const DayPlay day = data.busiestDay();
  if (day.seconds > 0) {
    appendReviewLine(html, "Busiest day:", [&] {
      appendAll(html, "<time>", dateText(day.day).text, "</time>, ");
      appendDuration(html, "year-busiest-day", day.seconds);
    });
  }
  const LongestSession& longest = data.longestSession;
  if (longest.seconds > 0) {
    appendReviewLine(html, "Longest session:", [&] {
      appendDuration(html, "year-longest-session", longest.seconds);
      html += " of ";
      appendGameName(html, games, longest.game);
      html += ", ";
      appendLocalTime(html, longest.start);
    });
  }
  if (!review.newTitles.empty()) {
    appendReviewLine(html, "First played this year:", [&] {
      for (size_t i = 0; i < review.newTitles.size() && i < kNewTitlesNamed; ++i) {
        if (i > 0) html += ", ";
        appendGameName(html, games, review.newTitles[i]);
      }
      if (review.newTitles.size() > kNewTitlesNamed) {
        appendAll(html, " and ", static_cast<long long>(review.newTitles.size() - kNewTitlesNamed), " more");
      }
    });
  }
}

// What a year's page opens with: its figures against the year before, and
// its highlights.
void appendYearReview(Text& html, const ReportScope& scope, const ReportData& data, const YearReview& review,
                      const GameIndex& games, const Rankings& ranked) {
  appendAll(html, "<section id=\"year-review\"><h2>", scope.year, " in review</h2>\n");
  appendReviewTiles(html, data, review);
  html += "<ul class=\"review\">\n";
  appendAgainstTheYearBefore(html, scope, data, review);
  appendReviewHighlights(html, data, review, games, ranked);
  html += "</ul>\n</section>\n";
}

// ---- A title's own page ----------------------------------------------------------------
//
// Each title named on the page has a page of its own: a section that stays
// hidden until a link opens it (its anchor is the address's target), so the
// report stays one file that opens anywhere, copied off the card or not, and
// is replaced whole in one rename.

// "title-ID-WHAT": the id of one of a title page's figures.
struct FigureId {
  char text[48] = "";
};
FigureId figureIdOf(long long title, const char* what) {
  FigureId id;
  std::snprintf(id.text, sizeof id.text, "title-%lld-%s", title, what);
  return id;
}

void appendStoryTiles(Text& html, const TitleStory& story) {
  const FigureId total = figureIdOf(story.titleId, "play-time");
  const FigureId sessions = figureIdOf(story.titleId, "sessions");
  const FigureId longest = figureIdOf(story.titleId, "longest");
  const FigureId average = figureIdOf(story.titleId, "average");
  const Tile tiles[] = {
      {"Play time", total.text, story.playTime, true},
      {"Sessions", sessions.text, story.sessions, false},
      {"Longest session", longest.text, story.longestSession, true},
      {"Average session", average.text, story.averageSession, true},
  };
  appendTiles(html, "Totals", tiles, story.played ? std::size(tiles) : 2);
}

// A moment of the story, its Unix seconds in the element's value.
void appendMoment(Text& html, const FigureId& id, long long moment) {
  openData(html, id.text, moment);
  appendLocalTime(html, moment);
  html += "</data>";
}

void appendStoryLines(Text& html, const TitleStory& story) {
  html += "<ul class=\"review\">\n";
  if (story.played) {
    appendReviewLine(html, "First played:",
                     [&] { appendMoment(html, figureIdOf(story.titleId, "first"), story.firstPlayed); });
    appendReviewLine(html, "Last played:",
                     [&] { appendMoment(html, figureIdOf(story.titleId, "last"), story.lastPlayed); });
  }
  const playactivity::CountedApart& apart = story.apart;
  if (apart.imported.sessions > 0) {
    appendReviewLine(html, "Imported:", [&] {
      appendDuration(html, figureIdOf(story.titleId, "imported").text, apart.imported.playTime);
      html += " in ";
      appendCount(html, nullptr, apart.imported.sessions);
      html += apart.imported.sessions == 1 ? " session" : " sessions";
      html += ", from before this handheld (in the totals, in no month)";
    });
  }
  if (apart.interrupted > 0) {
    appendReviewLine(html, "Interrupted:", [&] {
      appendCount(html, figureIdOf(story.titleId, "interrupted").text, apart.interrupted);
      html += apart.interrupted == 1 ? " session" : " sessions";
      html += ", closed after a power loss or crash";
    });
  }
  if (apart.undated.sessions > 0) {
    appendReviewLine(html, "Undated:", [&] {
      appendCount(html, figureIdOf(story.titleId, "undated").text, apart.undated.sessions);
      html += apart.undated.sessions == 1 ? " session, " : " sessions, ";
      appendDuration(html, nullptr, apart.undated.playTime);
      html += ", recorded while the clock was not set (outside the totals)";
    });
  }
  html += "</ul>\n";
}

// `text` in a column of `width`, on its right or (`left`) its left.
void appendInColumn(Text& html, std::string_view text, size_t width, bool left) {
  const size_t padding = width > text.size() ? width - text.size() : 0;
  if (left) html += text;
  for (size_t i = 0; i < padding; ++i) html += ' ';
  if (!left) html += text;
}

void appendNumberInColumn(Text& html, long long number, size_t width) {
  appendInColumn(html, decimalText(number).view(), width, false);
}

// The long lists of a title's page (its months and its sessions) are lines
// of text in columns, as the game command prints them, one element each: a
// page of ten years of play holds tens of thousands of such lines, and a
// phone's browser reads text far faster than as many table cells.
void openLines(Text& html, const char* heading, long long title, const char* what, const char* columns) {
  appendAll(html, "<h3>", std::string_view(heading), "</h3>\n<pre class=\"lines\" id=\"",
            std::string_view(figureIdOf(title, what).text), "\"><b>", std::string_view(columns), "</b>\n");
}

// Play per local month, the newest first.
void appendStoryMonths(Text& html, const TitleStory& story, const TitleStories& stories, size_t most) {
  if (story.monthCount == 0) return;
  openLines(html, "Play per month", story.titleId, "months", "MONTH    SESSIONS  PLAY TIME");
  const size_t oldest = story.firstMonth + story.monthCount - std::min(story.monthCount, most);
  for (size_t i = story.firstMonth + story.monthCount; i-- > oldest;) {
    const Period& month = stories.months[i].period;
    const CivilDate date = civilDateOf(month.start);
    appendNumber(html, date.year);
    appendAll(html, date.month < 10 ? "-0" : "-", date.month);
    appendNumberInColumn(html, month.sessions, 10);
    appendAll(html, "  ", std::string_view(fw::durationText(month.playTime).text), '\n');
  }
  html += "</pre>\n";
  if (most < story.monthCount) {
    appendAll(html, "<p class=\"sub\">The newest ", static_cast<long long>(most), " of ",
              static_cast<long long>(story.monthCount),
              " months; <code>playactivity game</code> tells them all.</p>\n");
  }
}

// Its files, each with its part of the play (none for sessions of a game
// that no rom row names).
void appendStoryFiles(Text& html, const TitleStory& story, const TitleStories& stories) {
  if (story.fileCount == 0) return;
  appendAll(html, "<h3>Files</h3>\n<div class=\"wide\"><table id=\"",
            std::string_view(figureIdOf(story.titleId, "files").text),
            "\"><thead><tr><th class=\"name\">File</th><th>Play time</th><th>Sessions</th></tr></thead><tbody>\n");
  for (size_t i = story.firstFile; i < story.firstFile + story.fileCount; ++i) {
    const TitleFile& file = stories.files[i];
    html += "<tr><td class=\"name path\">";
    appendHtmlText(html, file.names.hasPath ? file.names.filePath : GameLabel(file.id).text());
    html += "</td><td>";
    appendDuration(html, nullptr, file.playTime);
    html += "</td><td>";
    appendCount(html, nullptr, file.sessions);
    html += "</td></tr>\n";
  }
  html += "</tbody></table></div>\n";
}

// When a listed session began: local time, or why it has none.
const char* sessionStartOf(const StorySession& session, LocalCalendar& calendar, TimeText& start) {
  if (session.dated) {
    start = localTimeText(calendar, session.start);
    if (start.valid) return start.text;
  }
  return session.imported ? "imported" : "clock not set";
}

// Its length: "+" after one cut short by a power loss or a crash, "open"
// while it runs (with its length so far when that is known).
void appendSessionLength(Text& html, const StorySession& session) {
  if (session.open && !session.dated) {
    html += "open";
    return;
  }
  if (session.open) html += "open, ";
  html += fw::durationText(session.seconds).text;
  if (session.interrupted) html += "+";
  if (session.edited) html += " (edited)";
}

// Every session, the newest first: its number (what forget and trim take),
// its start and its length.
void appendStorySessions(Text& html, const TitleStory& story, const TitleStories& stories, size_t most,
                         LocalCalendar& calendar) {
  if (story.sessionCount == 0) return;
  openLines(html, "Sessions", story.titleId, "list", "      #  START                    LENGTH");
  const size_t listed = std::min(story.sessionCount, most);
  for (size_t i = story.firstSession; i < story.firstSession + listed; ++i) {
    const StorySession& session = stories.sessions[i];
    TimeText start;
    appendNumberInColumn(html, session.number, 7);
    html += "  ";
    appendInColumn(html, sessionStartOf(session, calendar, start), 25, true);
    appendSessionLength(html, session);
    html += '\n';
  }
  html += "</pre>\n";
  if (static_cast<long long>(listed) < story.allSessions()) {
    appendAll(html, "<p class=\"sub\">The newest ", static_cast<long long>(listed), " of ", story.allSessions(),
              " sessions; <code>playactivity history</code> lists them all.</p>\n");
  }
  html += "<p class=\"sub\">A length with + was cut short by a power loss or crash: what was known "
          "then. <code>playactivity forget</code> and <code>playactivity trim</code> take the numbers.</p>\n";
}

void appendStoryPage(Text& html, const GameIndex& index, const TitleStory& story, DayNumber today,
                     LocalCalendar& calendar) {
  appendAll(html, "<section class=\"story\" id=\"", std::string_view(pageAnchorOf(story.titleId).text),
            "\">\n<p class=\"back\"><a href=\"#\">\u2190 The play report</a></p>\n<h2>");
  appendTitleText(html, index, story.titleId);
  html += ' ';
  appendSystem(html, index, story.titleId, "\u00b7 ");
  appendAll(html, "</h2>\n<p class=\"sub\">All play of this title up to ", std::string_view(dateText(today).text),
            ", in local time.</p>\n");
  appendStoryTiles(html, story);
  appendStoryLines(html, story);
  appendStoryFiles(html, story, index.stories);
  // Side by side where the screen is wide enough: both are long.
  html += "<div class=\"two\"><div>\n";
  appendStorySessions(html, story, index.stories, index.sessionsListed, calendar);
  html += "</div><div>\n";
  appendStoryMonths(html, story, index.stories, index.monthsListed);
  html += "</div></div>\n</section>\n";
}

void appendStoryPages(Text& html, const GameIndex& index, DayNumber today) {
  // The days of every dated session: their midnights, found once, give the
  // local time of each session listed.
  LocalCalendar calendar(playactivity::localDayOf(playactivity::earliestDatedMoment()), today);
  for (const long long id : index.withPage) {
    if (const TitleStory* story = index.stories.find(id)) appendStoryPage(html, index, *story, today, calendar);
  }
}

// ---- The page's parts, in order ---------------------------------------------------------

void appendPlay(Text& html, const ReportScope& scope, const ReportData& data, const GameIndex& games,
                const Rankings& ranked, const YearReview& review) {
  if (scope.hasYear) appendYearReview(html, scope, data, review, games, ranked);
  appendTotals(html, data);
  appendCalendarMap(html, data, scope.hasYear);
  html += "<div class=\"two\">\n";
  appendStreaks(html, data);
  appendComparisons(html, data);
  html += "</div>\n";
  appendRecent(html, ranked.recent, games);
  if (data.totalPlayTime() > 0) {
    appendTopGames(html, ranked.games, games);
    html += "<div class=\"two\">\n";
    appendSystems(html, ranked.systems);
    appendWeekdays(html, data);
    html += "</div>\n<div class=\"two\">\n";
    appendHours(html, data);
    html += "</div>\n";
    appendEveryGame(html, ranked.everyGame, games);
  }
  appendApart(html, "interrupted", "Interrupted sessions",
              "Closed after the handheld lost power or crashed; their length is what was known then.",
              data.interrupted, games);
  appendApart(html, "undated", "Undated sessions",
              "Recorded while the clock was not set (before 2000 or in the future); counted apart from the days "
              "above:",
              data.undated, games);
}

Text page(const ReportScope& scope, const ReportData& data, const GameIndex& games, const Rankings& ranked,
          const YearReview& review) {
  Text html;
  html.reserve(96 * 1024);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          // Nothing but the page's own styles: no script runs, nothing is fetched.
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
          "<title>Play report</title>\n<style>";
  appendPageStyle(html);
  html += "</style>\n</head>\n<body>\n<main>\n<div class=\"report\">\n<h1>Play report</h1>\n<p class=\"sub\">";
  if (scope.hasYear) {
    html += "The year ";
    appendNumber(html, scope.year);
  } else {
    html += "All play up to ";
    html += dateText(data.today).text;
  }
  html += ", in local time.</p>\n";
  if (data.empty()) {
    html += "<section class=\"empty\" id=\"empty\"><h2>No play recorded yet</h2>\n<p>Play a game and its "
            "sessions will show here: days, games, systems and hours.</p></section>\n";
    html += "</div>\n";
  } else {
    appendPlay(html, scope, data, games, ranked, review);
    html += "</div>\n";
    appendStoryPages(html, games, data.today);
  }
  html += "<footer>Made by playactivity report</footer>\n</main>\n</body>\n</html>\n";
  return html;
}

// The page replaces the file whole: a reader (or a PC opening the card)
// finds the old page or the new one. A symbolic link's file is replaced, the
// link kept; a folder, a device or a FIFO is refused.
int writePageFile(const char* path, std::string_view html) {
  fw::NameLeadsTo leadsTo;
  fw::ReplacementFile replacement = fw::ReplacementFile::lockRegularFile(path, fw::kSharedFileMode, leadsTo);
  if (leadsTo == fw::NameLeadsTo::OtherFile) return reportFailure("%s is not a regular file", path);
  if (!replacement.valid() || !fw::writeAll(replacement.fd(), html) || !replacement.commit()) {
    return reportFailure("cannot write %s: %s", path, std::strerror(errno));
  }
  return kDone;
}

// A title's page lists its newest sessions, at most kSessionsPerTitle, and
// its newest months; the page at most about kLinesInAll of each: what a
// phone opens in a moment, whatever the card holds (ten thousand titles
// with years of play each would make a page of a hundred megabytes). The
// most each title lists is the largest that keeps the whole within that.
constexpr size_t kSessionsPerTitle = 1000;
constexpr size_t kLinesInAll = 50000;

template <typename CountOf>
size_t listedPerTitle(const GameIndex& index, size_t most, CountOf countOf) {
  const auto linesWith = [&](size_t each) {
    size_t lines = 0;
    for (const long long id : index.withPage) {
      if (const TitleStory* story = index.stories.find(id)) lines += std::min(countOf(*story), each);
    }
    return lines;
  };
  size_t low = 1, high = most;  // the answer lies in [low, high]
  while (low < high) {
    const size_t middle = low + (high - low + 1) / 2;
    if (linesWith(middle) <= kLinesInAll) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// The titles that get a page of their own: every title the page names (a
// year's page names those of the year).
bool choosePages(const ReportData& data, GameIndex& index) {
  HeapArray<long long>& pages = index.withPage;
  for (const GamePlay& game : data.games) {
    if (!pages.push_back(game.id)) return false;
  }
  for (const ApartList* apart : {&data.interrupted, &data.undated}) {
    for (const ApartSession& session : apart->listed) {
      if (!pages.push_back(session.game)) return false;
    }
  }
  std::sort(pages.begin(), pages.end());
  size_t kept = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if ((kept == 0 || pages[kept - 1] != pages[i]) && index.stories.find(pages[i]) != nullptr) {
      pages[kept++] = pages[i];
    }
  }
  while (pages.size() > kept) pages.pop_back();
  index.sessionsListed =
      listedPerTitle(index, kSessionsPerTitle, [](const TitleStory& story) { return story.sessionCount; });
  size_t mostMonths = 1;
  for (const TitleStory& story : index.stories.titles) mostMonths = std::max(mostMonths, story.monthCount);
  index.monthsListed = listedPerTitle(index, mostMonths, [](const TitleStory& story) { return story.monthCount; });
  return true;
}

// Reads what the page shows: nothing without a database. False after
// reporting why.
bool readReport(const ReportScope& scope, ReportData& data, GameIndex& index, Rankings& ranked,
                YearReview& review) {
  PlayRecord record;
  const long long now = std::time(nullptr);
  switch (openRecord(record)) {
    case Opening::Failed:
      return false;
    case Opening::Missing:
      if (emptyReport(scope, now, data)) return true;
      reportOutOfMemory();
      return false;
    case Opening::Opened:
      break;
  }
  index.stories.sessionsKept = kSessionsPerTitle;
  const bool read =
      scope.hasYear
          ? tallyYearReview(record, scope, now, index.games, index.titles, data, review, &index.stories)
          : tallyTitleReport(record, scope, now, index.games, index.titles, data, &index.stories);
  if (!read) {
    reportReadFailure(record);
    return false;
  }
  if (rankGames(data, ranked.games) && rankSystems(data, index.games, ranked.systems) &&
      everyGame(data, ranked.everyGame) && recentlyPlayed(data, kRecentGames, ranked.recent) &&
      choosePages(data, index)) {
    return true;
  }
  reportOutOfMemory();
  return false;
}

}  // namespace

int writeReport(const ReportScope& scope, const char* output) {
  ReportData data;
  GameIndex games;
  Rankings ranked;
  YearReview review;
  if (!readReport(scope, data, games, ranked, review)) return kFailed;
  const Text html = page(scope, data, games, ranked, review);
  if (html.failed()) return reportOutOfMemory();
  if (output != nullptr) return writePageFile(output, html.view());
  std::fwrite(html.view().data(), 1, html.size(), stdout);
  return kDone;
}

int writeReportFile(const char* path) { return writeReport(ReportScope{}, path); }

}  // namespace playactivity_cli
