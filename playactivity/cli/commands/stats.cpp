// `playactivity stats`: play time per local day, week, month or year, read in
// one pass over game_logs.sqlite on a read-only connection.
#include <cstdio>
#include <ctime>

#include "apart_text.h"
#include "command_line.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"
#include "game_label.h"
#include "heap_array.h"
#include "local_calendar.h"
#include "option_values.h"
#include "period_tally.h"
#include "play_record.h"

namespace playactivity_cli {

// Its row, for its own usage error.
extern const Command kStatsCommand;

namespace {

struct Stats {
  const char* path = nullptr;
  Grouping by = Grouping::Day;
  Given<DayNumber> from;
  Given<DayNumber> to;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {
    {"--by", 0, "PERIOD", "day (the default), week, month or year", storeParsed<&Stats::by, parseGrouping>,
     "not a period (day, week, month or year): ", 0},
    {"--from", 0, "DATE", "only the play from DATE on (YYYY-MM-DD)", storeGiven<&Stats::from, parseDate>,
     "not a date (YYYY-MM-DD): ", 0},
    {"--to", 0, "DATE", "only the play up to DATE, included (YYYY-MM-DD)", storeGiven<&Stats::to, parseDate>,
     "not a date (YYYY-MM-DD): ", 0},
    kJsonOption<&Stats::format>,
    kCsvOption<&Stats::format>,
};
constexpr Operand kOperands[] = {
    {"PATH", "the game path", storeText<&Stats::path>, true,
     "only the play of the game at PATH (all its discs and copies)"},
};

using playactivity::GameNames;
using playactivity::formatDate;
using playactivity::Games;
using playactivity::kNoGame;
using playactivity::Opening;
using playactivity::Period;
using playactivity::PeriodScope;
using playactivity::PeriodTotals;
using playactivity::PlayRecord;
using playactivity::Text;
using playactivity::Titles;

// A period's games are titles (game_titles.h); its top game is the title
// with the most time, named by its title and system, with the id and path of
// its first file. People read it as one cell: the title and its time.
constexpr Field kPeriodFields[] = {
    {"start", {"START", 10, false}},
    {"play_time", {"PLAY TIME", 10, true}},
    {"sessions", {"SESSIONS", 8, true}},
    {"games", {"GAMES", 5, true}},
    {"interrupted", kForMachines},
    {"top_game_id", kForMachines},
    {"top_game_name", kForMachines},
    {"top_game_system", kForMachines},
    {"top_game_file_path", kForMachines},
    {"top_game_play_time", kForMachines},
    {nullptr, {"MOST PLAYED", 0, false}},
};
constexpr Collection kPeriods = rowsOf("periods", kPeriodFields);

// The imported time per title, after the periods: for people a line each,
// "  SYSTEM/Title: 1h 2m".
constexpr Field kImportedFields[] = {
    {"game_id", kForMachines},
    {"name", kForMachines},
    {"system", kForMachines},
    {"play_time", kForMachines},
    {nullptr, {nullptr, 0, false}},
};
constexpr Collection kImported = rowsOf("imported", kImportedFields);

// A title's shown name (null when it has none) and its shown system (null for
// no game at all), as every output names them.
Value shownTitleOrNull(const playactivity::TitleNames& title, const GameNames& game) {
  const std::string_view shown = playactivity::shownTitleOf(title, game);
  return shown.empty() ? Value::null() : Value::text(shown);
}
Value shownSystemOrNull(long long id, const GameNames& game) {
  return id == kNoGame ? Value::null() : Value::text(playactivity::shownSystemOf(game));
}
Value idOrNull(long long id) { return id == kNoGame ? Value::null() : Value::integer(id); }

// What a period's play came to; false when memory ran out.
bool addPeriod(Formatter& out, const Period& period, const Games& games, const Titles& titles) {
  char start[16];
  formatDate(start, period.start);
  const GameNames top = games.find(period.topGame);
  const playactivity::TitleNames title = titles.namesOf(period.topGame);
  Text mostPlayed;
  mostPlayed += TitleLabel(titles, games, period.topGame).text();
  mostPlayed += " (";
  mostPlayed += fw::durationText(period.topGamePlayTime).text;
  mostPlayed += ')';
  if (mostPlayed.failed()) return false;
  const Value values[] = {
      Value::text(start),
      Value::duration(period.playTime),
      Value::integer(period.sessions),
      Value::integer(period.games),
      Value::integer(period.interrupted),
      idOrNull(period.topGame),
      shownTitleOrNull(title, top),
      shownSystemOrNull(period.topGame, top),
      top.hasPath ? Value::text(top.filePath) : Value::null(),
      Value::integer(period.topGamePlayTime),
      Value::text(mostPlayed.view()),
  };
  out.addRow(values);
  return true;
}

bool addImported(Formatter& out, const playactivity::GameTime& entry, const Games& games, const Titles& titles) {
  const playactivity::TitleNames title = titles.namesOf(entry.game);
  const GameNames game = games.find(entry.game);
  Text line;
  line += "  ";
  line += TitleLabel(titles, games, entry.game).text();
  line += ": ";
  line += fw::durationText(entry.seconds).text;
  if (line.failed()) return false;
  const Value values[] = {
      idOrNull(entry.game),
      shownTitleOrNull(title, game),
      shownSystemOrNull(entry.game, game),
      Value::integer(entry.seconds),
      Value::text(line.view()),
  };
  out.addRow(values);
  return true;
}

// The totals as members, a row per period, then the imported time per
// title; false when memory ran out.
bool writeStats(Formatter& out, const PeriodTotals& tally, const Games& games, const Titles& titles) {
  const Member members[] = {{"play_time_total", Value::integer(tally.totalPlayTime())},
                            {"sessions", Value::integer(tally.totalSessions())},
                            {"imported_sessions", Value::integer(tally.apart.imported.sessions)},
                            {"imported_play_time", Value::integer(tally.apart.imported.playTime)},
                            {"interrupted_sessions", Value::integer(tally.apart.interrupted)},
                            {"undated_sessions", Value::integer(tally.apart.undated.sessions)},
                            {"undated_play_time", Value::integer(tally.apart.undated.playTime)}};
  out.beginRows(members, sizeof members / sizeof members[0], kPeriods);
  for (const Period& period : tally.periods) {
    if (!addPeriod(out, period, games, titles)) return false;
  }
  out.line("total: %s in %s", fw::durationText(tally.totalPlayTime()).text,
           Counted(tally.totalSessions(), "session").text());
  writeImportedLine(out, tally.apart.imported, "day above");
  out.nextRows(kImported);
  for (const playactivity::GameTime& entry : tally.importedByGame) {
    if (!addImported(out, entry, games, titles)) return false;
  }
  writeInterruptedAndUndatedLines(out, tally.apart);
  out.endRows();
  return true;
}

PeriodScope scopeOf(const Stats& values) {
  PeriodScope scope;
  scope.by = values.by;
  scope.hasFrom = values.from.given;
  scope.from = values.from.value;
  scope.hasTo = values.to.given;
  scope.to = values.to.value;
  return scope;
}

int stats(const Stats& values) {
  const PeriodScope scope = scopeOf(values);
  if (scope.hasFrom && scope.hasTo && scope.from > scope.to) {
    return reportUsageError(kStatsCommand, "--from is after --to");
  }
  PeriodTotals tally;
  Games games;
  Titles titles;
  PlayRecord record;
  const Opening opening = openRecord(record);
  if (opening == Opening::Failed) return kFailed;
  if (opening == Opening::Opened &&
      !playactivity::tallyTitlePeriods(record, values.path, scope, std::time(nullptr), games, titles, tally)) {
    return reportReadFailure(record);
  }
  Formatter out(stdout, values.format);
  return writeStats(out, tally, games, titles) ? kDone : reportOutOfMemory();
}

}  // namespace

extern const Command kStatsCommand = makeCommand<Stats, stats>(
    syntaxOf("stats", "play time per local day, week, month or year, oldest first", kOptions, kOperands), 0);

}  // namespace playactivity_cli
