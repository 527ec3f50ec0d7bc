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
// its first file.
constexpr const char* kPeriodFields[] = {"start",         "play_time",          "sessions",           "games",
                                         "interrupted",   "top_game_id",        "top_game_name",      "top_game_system",
                                         "top_game_file_path", "top_game_play_time"};
constexpr size_t kPeriodFieldCount = sizeof kPeriodFields / sizeof kPeriodFields[0];

constexpr const char* kImportedFields[] = {"game_id", "name", "system", "play_time"};
constexpr size_t kImportedFieldCount = sizeof kImportedFields / sizeof kImportedFields[0];

// JSON: the imported time per title, after the periods.
// A title's shown name (null when it has none) and its shown system (null for
// no game at all), as every output names them.
Value shownTitleOrNull(const playactivity::TitleNames& title, const GameNames& game) {
  const std::string_view shown = playactivity::shownTitleOf(title, game);
  return shown.empty() ? Value::null() : Value::text(shown);
}
Value shownSystemOrNull(long long id, const GameNames& game) {
  return id == kNoGame ? Value::null() : Value::text(playactivity::shownSystemOf(game));
}

void writeImportedRecords(Formatter& out, const PeriodTotals& tally, const Games& games, const Titles& titles) {
  static constexpr Collection kImported{"imported", kImportedFields, kImportedFieldCount};
  out.nextCollection(&kImported);
  for (const playactivity::GameTime& entry : tally.importedByGame) {
    const playactivity::TitleNames title = titles.namesOf(entry.game);
    const GameNames game = games.find(entry.game);
    const Value values[kImportedFieldCount] = {
        entry.game == kNoGame ? Value::null() : Value::integer(entry.game),
        shownTitleOrNull(title, game),
        shownSystemOrNull(entry.game, game),
        Value::integer(entry.seconds),
    };
    out.record(values);
  }
}

// JSON and CSV: the totals as members, a record per period.
void writeRecords(Formatter& out, const PeriodTotals& tally, const Games& games, const Titles& titles) {
  const Member members[] = {{"play_time_total", Value::integer(tally.totalPlayTime())},
                            {"sessions", Value::integer(tally.totalSessions())},
                            {"imported_sessions", Value::integer(tally.apart.imported.sessions)},
                            {"imported_play_time", Value::integer(tally.apart.imported.playTime)},
                            {"interrupted_sessions", Value::integer(tally.apart.interrupted)},
                            {"undated_sessions", Value::integer(tally.apart.undated.sessions)},
                            {"undated_play_time", Value::integer(tally.apart.undated.playTime)}};
  const Collection periods{"periods", kPeriodFields, kPeriodFieldCount};
  out.begin(members, sizeof members / sizeof members[0], &periods);
  for (const Period& period : tally.periods) {
    char start[16];
    formatDate(start, period.start);
    const GameNames top = games.find(period.topGame);
    const playactivity::TitleNames title = titles.namesOf(period.topGame);
    const Value values[kPeriodFieldCount] = {
        Value::text(start),
        Value::integer(period.playTime),
        Value::integer(period.sessions),
        Value::integer(period.games),
        Value::integer(period.interrupted),
        period.topGame == kNoGame ? Value::null() : Value::integer(period.topGame),
        shownTitleOrNull(title, top),
        shownSystemOrNull(period.topGame, top),
        top.hasPath ? Value::text(top.filePath) : Value::null(),
        Value::integer(period.topGamePlayTime),
    };
    out.record(values);
  }
  // CSV holds the periods' table only.
  if (out.format() == Format::Json) writeImportedRecords(out, tally, games, titles);
  out.end();
}

constexpr Column kPeriodColumns[] = {
    {"START", 10, false}, {"PLAY TIME", 10, true}, {"SESSIONS", 8, true}, {"GAMES", 5, true}, {"MOST PLAYED", 0, false},
};
constexpr size_t kPeriodColumnCount = sizeof kPeriodColumns / sizeof kPeriodColumns[0];

// For people: a row per period, its most played game with that game's time.
bool writeTable(Formatter& out, const PeriodTotals& tally, const Games& games, const Titles& titles) {
  out.beginTable(kPeriodColumns, kPeriodColumnCount);
  for (const Period& period : tally.periods) {
    char start[16];
    formatDate(start, period.start);
    const fw::DurationText playTime = fw::durationText(period.playTime);
    const TitleLabel top(titles, games, period.topGame);
    Text mostPlayed;
    mostPlayed += top.text();
    mostPlayed += " (";
    mostPlayed += fw::durationText(period.topGamePlayTime).text;
    mostPlayed += ')';
    if (mostPlayed.failed()) return false;
    const Value cells[kPeriodColumnCount] = {
        Value::text(start),
        Value::text(playTime.text),
        Value::integer(period.sessions),
        Value::integer(period.games),
        Value::text(mostPlayed.view()),
    };
    out.row(cells);
  }
  out.line("total: %s in %s", fw::durationText(tally.totalPlayTime()).text,
           Counted(tally.totalSessions(), "session").text());
  writeImportedLine(out, tally.apart.imported, "day above");
  if (tally.apart.imported.sessions > 0) {
    // A cell per title, so that a control byte in it shows as '?'.
    static constexpr Column kImportedLine[] = {{nullptr, 0, false}};
    out.beginTable(kImportedLine, 1);
    for (const playactivity::GameTime& entry : tally.importedByGame) {
      const TitleLabel title(titles, games, entry.game);
      Text line;
      line += "  ";
      line += title.text();
      line += ": ";
      line += fw::durationText(entry.seconds).text;
      if (line.failed()) return false;
      const Value cell[] = {Value::text(line.view())};
      out.row(cell);
    }
  }
  writeInterruptedAndUndatedLines(out, tally.apart);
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
  if (!out.forPeople()) {
    writeRecords(out, tally, games, titles);
  } else if (!writeTable(out, tally, games, titles)) {
    return reportOutOfMemory();
  }
  return kDone;
}

}  // namespace

extern const Command kStatsCommand = makeCommand<Stats, stats>(
    syntaxOf("stats", "play time per local day, week, month or year, oldest first", kOptions, kOperands), 0);

}  // namespace playactivity_cli
