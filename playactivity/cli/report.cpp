#include "report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "duration_text.h"
#include "exit_status.h"
#include "file_modes.h"
#include "html_text.h"
#include "local_calendar.h"
#include "play_activity.h"
#include "play_record.h"
#include "replacement_file.h"
#include "write_all.h"

namespace playactivity_cli {

namespace {

struct ReportOptions {
  const char* output = nullptr;  // -o FILE; standard output when null
  bool hasYear = false;
  int year = 0;
};

// Sessions counted apart that the page lists one by one; the rest are counted.
constexpr size_t kListedApart = 20;
constexpr size_t kTopGames = 10;
constexpr size_t kTopSystems = 12;

bool parseYear(const char* text, int& year) {
  if (std::strlen(text) != 4) return false;
  year = 0;
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    year = year * 10 + (text[i] - '0');
  }
  return year >= 1;
}

bool parseReportArguments(const Invocation& invocation, ReportOptions& options, int& status) {
  for (int i = 0; i < invocation.argumentCount; ++i) {
    const std::string_view arg = invocation.arguments[i];
    if (arg != "-o" && arg != "--year") {
      status = reportUsageError(invocation, arg.size() > 1 && arg[0] == '-' ? "unknown option: " : "unexpected argument: ",
                          arg);
      return false;
    }
    if (i + 1 == invocation.argumentCount) {
      status = reportUsageError(invocation, "missing the value of ", arg);
      return false;
    }
    const char* value = invocation.arguments[++i];
    if (arg == "-o") {
      if (options.output != nullptr || value[0] == '\0') {
        status = reportUsageError(invocation, options.output ? "repeated option: " : "the output file is empty", "-o");
        return false;
      }
      options.output = value;
    } else if (options.hasYear || !parseYear(value, options.year)) {
      status = reportUsageError(invocation, options.hasYear ? "repeated option: " : "not a year (YYYY): ",
                          options.hasYear ? arg : std::string_view(value));
      return false;
    } else {
      options.hasYear = true;
    }
  }
  return true;
}

// A session counted apart, as the page lists it.
struct ApartSession {
  long long game;
  long long start;
  bool hasStart;
  long long playTime;
  bool open;
};

struct ApartList {
  long long count = 0;
  long long playTime = 0;
  HeapArray<ApartSession> listed;

  void add(const SessionRow& row, long long seconds) {
    ++count;
    playTime += seconds;
    if (listed.size() < kListedApart) {
      listed.push_back({row.hasGame ? row.gameId : kNoGame, row.start, row.hasStart, row.playTime, row.open});
    }
  }
};

struct ReportTally {
  DayNumber today = 0;
  DayNumber firstDay = 0;  // the days counted
  DayNumber lastDay = 0;
  DayNumber mapFirstDay = 0;  // the days of the calendar map
  DayNumber mapLastDay = 0;
  HeapArray<long long> dayTotals;  // by day - firstDay
  TotalsById gameTotals;
  long long hours[24] = {};
  long long weekdays[7] = {};
  long long playTime = 0;
  long long sessions = 0;
  ApartList interrupted;
  ApartList undated;
};

// The days that the page counts and maps: a whole year, or everything with
// the last 53 weeks on the map.
void chooseDays(const ReportOptions& options, DayNumber calendarFirst, DayNumber today, ReportTally& tally) {
  tally.today = today;
  if (options.hasYear) {
    tally.mapFirstDay = dayNumberOf({options.year, 1, 1});
    tally.mapLastDay = dayNumberOf({options.year, 12, 31});
    tally.firstDay = std::max(tally.mapFirstDay, calendarFirst);
    tally.lastDay = std::min(tally.mapLastDay, today);
  } else {
    tally.mapLastDay = today;
    tally.mapFirstDay = today - 52 * 7 - isoWeekdayOf(today);
    tally.firstDay = calendarFirst;
    tally.lastDay = today;
  }
  if (tally.lastDay >= tally.firstDay) {
    tally.dayTotals.assign(static_cast<size_t>(tally.lastDay - tally.firstDay + 1), 0);
  }
}

// Adds one day's part of a session to the day, the hours it spans and its weekday.
void addDayPiece(LocalCalendar& calendar, ReportTally& tally, DayNumber day, long long from, long long to) {
  tally.dayTotals[static_cast<size_t>(day - tally.firstDay)] += to - from;
  tally.weekdays[isoWeekdayOf(day)] += to - from;
  const long long dayStart = calendar.startOf(day);
  while (from < to) {
    const long long hourEnd = std::min(to, dayStart + ((from - dayStart) / 3600 + 1) * 3600);
    tally.hours[std::min(23, std::max(0, calendar.hourOf(from, day)))] += hourEnd - from;
    from = hourEnd;
  }
}

bool tallySessions(PlayRecord& record, const ReportOptions& options, ReportTally& tally) {
  const long long now = std::time(nullptr);
  const long long earliest = earliestDatedMoment();
  LocalCalendar calendar(localDayOf(earliest), localDayOf(now));
  chooseDays(options, calendar.firstDay(), calendar.lastDay(), tally);
  if (!record.beginSessions()) return false;
  SessionRow row;
  while (record.nextSession(row)) {
    const SessionSpan span = spanOf(row, now, earliest);
    if (!span.dated) {
      tally.undated.add(row, !row.open && row.playTime > 0 ? row.playTime : 0);
      continue;
    }
    long long seconds = 0;
    if (tally.lastDay >= tally.firstDay) {
      forEachDayPiece(calendar, span.start, span.end, tally.firstDay, tally.lastDay,
                      [&](DayNumber day, long long from, long long to) {
                        addDayPiece(calendar, tally, day, from, to);
                        seconds += to - from;
                      });
    }
    // A session of no length in the period counts when it began there.
    const DayNumber startDay = calendar.dayOf(span.start);
    if (seconds == 0 && (startDay < tally.firstDay || startDay > tally.lastDay)) continue;
    ++tally.sessions;
    tally.playTime += seconds;
    tally.gameTotals.add(row.hasGame ? row.gameId : kNoGame, seconds);
    if (row.interrupted) tally.interrupted.add(row, seconds);
  }
  return !record.failed();
}

// ---- The page -----------------------------------------------------------------------

constexpr char kStyle[] = R"css(
:root{color-scheme:light dark;--bg:#f6f7f9;--card:#fff;--ink:#1d2330;--muted:#5d6677;--line:#e3e6eb;
--l0:#e6e9ee;--l1:#b6e3c1;--l2:#6cc484;--l3:#2f9a52;--l4:#176b34;--bar:#3b7ddd}
@media (prefers-color-scheme:dark){:root{--bg:#14171c;--card:#1d2128;--ink:#e8ebf0;--muted:#9aa3b2;
--line:#2c323c;--l0:#2a3039;--l1:#1f4d2e;--l2:#2c7a44;--l3:#45ad62;--l4:#7fdc95;--bar:#5b9bff}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--ink);font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
main{max-width:980px;margin:0 auto;padding:16px}
h1{font-size:1.6em;margin:.4em 0 .1em}
h2{font-size:1.1em;margin:0 0 .6em}
.sub{color:var(--muted);margin:0 0 1em}
section{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:14px 16px;margin:0 0 14px}
.totals{display:grid;grid-template-columns:repeat(auto-fit,minmax(140px,1fr));gap:10px;background:none;border:0;padding:0}
.total{background:var(--card);border:1px solid var(--line);border-radius:12px;padding:12px 14px}
.total .label{color:var(--muted);font-size:.85em}
.total .value{font-size:1.5em;font-weight:650;display:block}
svg{display:block;width:100%;height:auto}
.scroll{overflow-x:auto}.scroll svg{min-width:620px}
svg text{fill:var(--muted);font:9px system-ui,sans-serif}
.map .l0{fill:var(--l0)}.map .l1{fill:var(--l1)}.map .l2{fill:var(--l2)}.map .l3{fill:var(--l3)}.map .l4{fill:var(--l4)}
.legend{display:flex;gap:4px;align-items:center;color:var(--muted);font-size:.8em;margin-top:6px;justify-content:flex-end}
.legend i{display:inline-block;width:11px;height:11px;border-radius:2px}
.legend .l0{background:var(--l0)}.legend .l1{background:var(--l1)}.legend .l2{background:var(--l2)}.legend .l3{background:var(--l3)}.legend .l4{background:var(--l4)}
ol.bars{list-style:none;margin:0;padding:0}
ol.bars li{display:grid;grid-template-columns:minmax(0,1fr) auto;gap:2px 10px;margin:0 0 8px}
ol.bars .name{overflow-wrap:anywhere}
ol.bars .time{color:var(--muted);font-variant-numeric:tabular-nums;white-space:nowrap}
ol.bars .track{grid-column:1/-1;height:8px;border-radius:4px;background:var(--l0)}
ol.bars .fill{height:8px;border-radius:4px;background:var(--bar)}
.bars-svg rect{fill:var(--bar)}
.two{display:grid;grid-template-columns:repeat(auto-fit,minmax(280px,1fr));gap:14px}
.two section{margin:0}
.two{margin:0 0 14px}
table{border-collapse:collapse;width:100%;font-size:.9em}
td,th{text-align:left;padding:4px 6px;border-bottom:1px solid var(--line);overflow-wrap:anywhere}
.empty{text-align:center;padding:40px 16px}
.empty p{color:var(--muted)}
footer{color:var(--muted);font-size:.8em;text-align:center;margin:8px 0 24px}
)css";

constexpr const char* kWeekdayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A short text by value.
struct ShortText {
  char text[72] = "";  // room for any int fields, which the range check rules out
};

ShortText durationText(long long seconds) {
  ShortText out;
  char text[fw::kDurationTextSize];
  serializeTime(text, static_cast<int>(std::min<long long>(seconds, INT_MAX)));
  std::memcpy(out.text, text, sizeof text);
  return out;
}

ShortText dateText(DayNumber day) {
  ShortText out;
  char text[16];
  formatDate(text, day);
  std::memcpy(out.text, text, sizeof text);
  return out;
}

void appendNumber(Text& html, long long number) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", number);
  html += text;
}

// A duration for people, its seconds kept in the element's value.
void appendDuration(Text& html, const char* id, long long seconds) {
  html += "<data";
  if (id != nullptr) {
    html += " id=\"";
    html += id;
    html += '"';
  }
  html += " value=\"";
  appendNumber(html, seconds);
  html += "\">";
  html += durationText(seconds).text;
  html += "</data>";
}

// The game's name as stored (its file name without extension), else its path.
void appendGameName(Text& html, const Games& games, long long id) {
  const GameNames game = games.find(id);
  if (game.hasName && !game.name.empty()) {
    appendHtmlText(html, game.name);
  } else if (game.hasPath) {
    appendHtmlText(html, game.filePath);
  } else if (id == kNoGame) {
    html += "(no game)";
  } else {
    html += "(game ";
    appendNumber(html, id);
    html += ')';
  }
}

// The system of a game: the first folder of its path under the games root.
std::string_view systemOf(const GameNames& game) {
  if (!game.hasPath) return "(unknown)";
  const std::string_view path = game.filePath;
  const size_t slash = path.find('/');
  return slash == std::string_view::npos || slash == 0 ? std::string_view("(games root)") : std::string_view(path.data(), slash);
}

struct Ranked {
  std::string_view label;  // a system's name
  long long id;            // a game's id
  long long seconds;
};

HeapArray<Ranked> rankedGames(const ReportTally& tally) {
  HeapArray<Ranked> ranked;
  for (const TotalsById::Entry& game : tally.gameTotals) {
    if (game.used && game.seconds > 0) ranked.push_back({{}, game.id, game.seconds});
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.id < b.id;
  });
  return ranked;
}

// The games' totals gathered by system: sorted by system, then summed.
HeapArray<Ranked> rankedSystems(const ReportTally& tally, const Games& games) {
  HeapArray<Ranked> byGame;
  for (const TotalsById::Entry& game : tally.gameTotals) {
    if (game.used && game.seconds > 0) byGame.push_back({systemOf(games.find(game.id)), 0, game.seconds});
  }
  std::sort(byGame.begin(), byGame.end(), [](const Ranked& a, const Ranked& b) { return a.label < b.label; });
  HeapArray<Ranked> ranked;
  for (const Ranked& game : byGame) {
    if (!ranked.empty() && ranked.back().label == game.label) {
      ranked.back().seconds += game.seconds;
    } else {
      ranked.push_back(game);
    }
  }
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.label < b.label;
  });
  return ranked;
}

void appendTotal(Text& html, const char* label, const char* id, long long seconds, bool isDuration) {
  html += "<div class=\"total\"><span class=\"label\">";
  html += label;
  html += "</span><span class=\"value\">";
  if (isDuration) {
    appendDuration(html, id, seconds);
  } else {
    html += "<data id=\"";
    html += id;
    html += "\" value=\"";
    appendNumber(html, seconds);
    html += "\">";
    appendNumber(html, seconds);
    html += "</data>";
  }
  html += "</span></div>\n";
}

void appendTotals(Text& html, const ReportTally& tally) {
  long long days = 0;
  for (const long long seconds : tally.dayTotals) days += seconds > 0;
  long long games = 0;
  for (const TotalsById::Entry& game : tally.gameTotals) games += game.used && game.seconds > 0;
  html += "<section class=\"totals\" aria-label=\"Totals\">\n";
  appendTotal(html, "Play time", "total-play-time", tally.playTime, true);
  appendTotal(html, "Sessions", "total-sessions", tally.sessions, false);
  appendTotal(html, "Games played", "total-games", games, false);
  appendTotal(html, "Days with play", "total-days", days, false);
  appendTotal(html, "Per day with play", "average-day", days > 0 ? tally.playTime / days : 0, true);
  html += "</section>\n";
}

int levelOf(long long seconds, long long most) {
  if (seconds <= 0 || most <= 0) return 0;
  return static_cast<int>(std::min<long long>(4, (seconds * 4 + most - 1) / most));
}

// Weeks as columns (Monday on top), each day shaded by its play time.
void appendCalendarMap(Text& html, const ReportTally& tally, bool wholeYear) {
  const DayNumber first = tally.mapFirstDay - isoWeekdayOf(tally.mapFirstDay);
  const long long weeks = (tally.mapLastDay - first) / 7 + 1;
  const int cell = 13, left = 28, top = 16;
  long long most = 0;
  for (const long long seconds : tally.dayTotals) most = std::max(most, seconds);

  html += "<section><h2>";
  html += wholeYear ? "Every day of the year" : "The last 12 months";
  html += "</h2>\n<div class=\"scroll\"><svg class=\"map\" role=\"img\" aria-label=\"Play time per day\" viewBox=\"0 0 ";
  appendNumber(html, left + weeks * cell + 2);
  html += ' ';
  appendNumber(html, top + 7 * cell + 2);
  html += "\">\n";
  for (int weekday = 0; weekday < 7; weekday += 2) {
    html += "<text x=\"0\" y=\"";
    appendNumber(html, top + weekday * cell + 9);
    html += "\">";
    html += kWeekdayNames[weekday];
    html += "</text>";
  }
  for (DayNumber day = first; day <= tally.mapLastDay; ++day) {
    const long long week = (day - first) / 7;
    const CivilDate date = civilDateOf(day);
    if (date.day == 1 && day >= tally.mapFirstDay) {
      html += "<text x=\"";
      appendNumber(html, left + week * cell);
      html += "\" y=\"10\">";
      html += kMonthNames[date.month - 1];
      html += "</text>";
    }
    if (day < tally.mapFirstDay) continue;
    const bool counted = day >= tally.firstDay && day <= tally.lastDay;
    const long long seconds = counted ? tally.dayTotals[static_cast<size_t>(day - tally.firstDay)] : 0;
    html += "\n<rect class=\"l";
    appendNumber(html, levelOf(seconds, most));
    html += "\" x=\"";
    appendNumber(html, left + week * cell);
    html += "\" y=\"";
    appendNumber(html, top + isoWeekdayOf(day) * cell);
    html += "\" width=\"11\" height=\"11\" rx=\"2\"><title>";
    html += dateText(day).text;
    html += ": ";
    html += seconds > 0 ? durationText(seconds).text : "no play";
    html += "</title></rect>";
  }
  html += "\n</svg></div>\n<div class=\"legend\">less <i class=\"l0\"></i><i class=\"l1\"></i><i class=\"l2\"></i>"
          "<i class=\"l3\"></i><i class=\"l4\"></i> more</div>\n</section>\n";
}

void appendBar(Text& html, long long seconds, long long most) {
  html += "<span class=\"time\">";
  appendDuration(html, nullptr, seconds);
  html += "</span><div class=\"track\"><div class=\"fill\" style=\"width:";
  appendNumber(html, most > 0 ? seconds * 100 / most : 0);
  html += "%\"></div></div></li>\n";
}

void appendTopGames(Text& html, const HeapArray<Ranked>& ranked, const Games& games) {
  html += "<section><h2>Most played games</h2>\n<ol class=\"bars\" id=\"top-games\">\n";
  for (size_t i = 0; i < ranked.size() && i < kTopGames; ++i) {
    html += "<li><span class=\"name\"";
    if (i == 0) html += " id=\"top-game\"";
    const GameNames game = games.find(ranked[i].id);
    if (game.hasPath) {
      html += " title=\"";
      appendHtmlText(html, game.filePath);
      html += '"';
    }
    html += '>';
    appendGameName(html, games, ranked[i].id);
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
void appendHours(Text& html, const ReportTally& tally) {
  const long long most = *std::max_element(std::begin(tally.hours), std::end(tally.hours));
  const int width = 24, height = 90;
  html += "<section><h2>By hour of day</h2>\n<svg class=\"bars-svg\" role=\"img\" aria-label=\"Play time by hour "
          "of day\" viewBox=\"0 0 ";
  appendNumber(html, 24 * width);
  html += ' ';
  appendNumber(html, height + 14);
  html += "\">\n";
  for (int hour = 0; hour < 24; ++hour) {
    const long long barHeight = most > 0 ? tally.hours[hour] * height / most : 0;
    html += "<rect x=\"";
    appendNumber(html, hour * width + 1);
    html += "\" y=\"";
    appendNumber(html, height - barHeight);
    html += "\" width=\"";
    appendNumber(html, width - 2);
    html += "\" height=\"";
    appendNumber(html, std::max<long long>(barHeight, tally.hours[hour] > 0 ? 1 : 0));
    html += "\"><title>";
    appendNumber(html, hour);
    html += ":00: ";
    html += durationText(tally.hours[hour]).text;
    html += "</title></rect>";
    if (hour % 6 == 0) {
      html += "<text x=\"";
      appendNumber(html, hour * width + 1);
      html += "\" y=\"";
      appendNumber(html, height + 11);
      html += "\">";
      appendNumber(html, hour);
      html += ":00</text>";
    }
    html += '\n';
  }
  html += "</svg>\n</section>\n";
}

void appendWeekdays(Text& html, const ReportTally& tally) {
  const long long most = *std::max_element(std::begin(tally.weekdays), std::end(tally.weekdays));
  html += "<section><h2>By weekday</h2>\n<ol class=\"bars\">\n";
  for (int weekday = 0; weekday < 7; ++weekday) {
    html += "<li><span class=\"name\">";
    html += kWeekdayNames[weekday];
    html += "</span>";
    appendBar(html, tally.weekdays[weekday], most);
  }
  html += "</ol>\n</section>\n";
}

ShortText utcText(long long seconds) {
  const std::time_t time = seconds;
  std::tm fields{};
  ShortText out;
  if (gmtime_r(&time, &fields) == nullptr || fields.tm_year < -1900 || fields.tm_year > 9999 - 1900) {
    std::snprintf(out.text, sizeof out.text, "%lld", seconds);
    return out;
  }
  std::snprintf(out.text, sizeof out.text, "%04d-%02d-%02d %02d:%02d UTC", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
  return out;
}

void appendApart(Text& html, const char* id, const char* title, const char* why, const ApartList& apart,
                 const Games& games) {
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
  html += ".</p>\n<table><thead><tr><th>Game</th><th>Start</th><th>Length</th></tr></thead><tbody>\n";
  for (const ApartSession& session : apart.listed) {
    html += "<tr><td>";
    appendGameName(html, games, session.game);
    html += "</td><td>";
    html += session.hasStart ? utcText(session.start).text : "unknown";
    html += "</td><td>";
    html += session.open ? "open" : durationText(session.playTime).text;
    html += "</td></tr>\n";
  }
  html += "</tbody></table>\n";
  if (apart.count > static_cast<long long>(apart.listed.size())) {
    html += "<p class=\"sub\">The first ";
    appendNumber(html, static_cast<long long>(apart.listed.size()));
    html += " are listed.</p>\n";
  }
  html += "</section>\n";
}

Text page(const ReportOptions& options, const ReportTally& tally, const Games& games) {
  Text html;
  html.reserve(96 * 1024);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          // Nothing but the page's own styles: no script runs, nothing is fetched.
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
          "<title>Play report</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<main>\n<h1>Play report</h1>\n<p class=\"sub\">";
  if (options.hasYear) {
    html += "The year ";
    appendNumber(html, options.year);
  } else {
    html += "All play up to ";
    html += dateText(tally.today).text;
  }
  html += ", in local time.</p>\n";
  const bool empty = tally.sessions == 0 && tally.undated.count == 0;
  if (empty) {
    html += "<section class=\"empty\" id=\"empty\"><h2>No play recorded yet</h2>\n<p>Play a game and its "
            "sessions will show here: days, games, systems and hours.</p></section>\n";
  } else {
    appendTotals(html, tally);
    appendCalendarMap(html, tally, options.hasYear);
    if (tally.playTime > 0) {
      appendTopGames(html, rankedGames(tally), games);
      html += "<div class=\"two\">\n";
      appendSystems(html, rankedSystems(tally, games));
      appendWeekdays(html, tally);
      html += "</div>\n<div class=\"two\">\n";
      appendHours(html, tally);
      html += "</div>\n";
    }
    appendApart(html, "interrupted", "Interrupted sessions",
                "Closed after the handheld lost power or crashed; their length is what was known then.",
                tally.interrupted, games);
    appendApart(html, "undated", "Undated sessions",
                "Recorded while the clock was not set (before 2000 or in the future); counted apart from the days "
                "above:",
                tally.undated, games);
  }
  html += "<footer>Made by playactivity report</footer>\n</main>\n</body>\n</html>\n";
  return html;
}

// The page replaces the file whole: a reader (or a PC opening the card)
// finds the old page or the new one. A symbolic link's file is replaced, the
// link kept; a folder, a device or a FIFO is refused.
int writePageFile(const char* path, const Text& html) {
  fw::NameLeadsTo leadsTo;
  fw::ReplacementFile replacement = fw::ReplacementFile::lockRegularFile(path, fw::kSharedFileMode, leadsTo);
  if (leadsTo == fw::NameLeadsTo::OtherFile) {
    std::fprintf(stderr, "playactivity: %s is not a regular file\n", path);
    return kFailed;
  }
  if (!replacement.valid() || !fw::writeAll(replacement.fd(), html.view()) || !replacement.commit()) {
    std::fprintf(stderr, "playactivity: cannot write %s: %s\n", path, std::strerror(errno));
    return kFailed;
  }
  return kDone;
}

}  // namespace

int runReport(const Invocation& invocation) {
  ReportOptions options;
  int status = kDone;
  if (!parseReportArguments(invocation, options, status)) return status;

  ReportTally tally;
  Games games;
  PlayRecord record;
  const PlayRecord::Opening opening = record.open();
  if (opening == PlayRecord::Opening::Failed) return kFailed;
  if (opening == PlayRecord::Opening::Opened) {
    if (!record.readGames(games) || !tallySessions(record, options, tally)) return kFailed;
  } else {
    const long long now = std::time(nullptr);
    chooseDays(options, localDayOf(earliestDatedMoment()), localDayOf(now), tally);
  }
  const Text html = page(options, tally, games);
  if (options.output != nullptr) return writePageFile(options.output, html);
  std::fwrite(html.begin(), 1, html.size(), stdout);
  return kDone;
}

}  // namespace playactivity_cli
