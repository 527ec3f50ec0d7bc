/*
 * Prints play time per period, as a table or as JSON or CSV records, on standard output. runStats
 * first turns the arguments into a StatsOptions, so a wrong command line ends before the play
 * record is opened. It then opens the record, narrows it to one game if a path was given, loads
 * the game names and tallies the sessions into a PeriodTotals. Only after the whole tally has
 * succeeded does one of the two writers run, so a failed read leaves no half-written report.
 */
#include "stats.h"

#include <cstdio>
#include <ctime>
#include <string_view>

#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "game_label.h"
#include "local_calendar.h"
#include "period_tally.h"
#include "play_record.h"
#include "record_writer.h"

namespace playactivity_cli {

namespace {

using playactivity::GameNames;
using playactivity::formatDate;
using playactivity::Games;
using playactivity::Grouping;
using playactivity::kNoGame;
using playactivity::Opening;
using playactivity::parseDate;
using playactivity::Period;
using playactivity::PeriodScope;
using playactivity::PeriodTotals;
using playactivity::PlayRecord;

// What the command line asked for. The path points at the invocation's own argument text, so the
// invocation must outlive it; null means that all games are counted.
struct StatsOptions {
  PeriodScope scope;
  const char* path = nullptr;
  Format format = Format::Text;
};

// Matches the whole word, case included, and leaves `by` as it was when nothing matches, so the
// caller's default survives a wrong word.
bool parseGrouping(std::string_view word, Grouping& by) {
  const struct {
    const char* name;
    Grouping by;
  } kGroupings[] = {{"day", Grouping::Day}, {"week", Grouping::Week}, {"month", Grouping::Month},
                    {"year", Grouping::Year}};
  for (const auto& grouping : kGroupings) {
    if (word == grouping.name) {
      by = grouping.by;
      return true;
    }
  }
  return false;
}

// Reads the words after `stats`; on a wrong line reports it and sets
// `status`.
bool parseStatsArguments(const Invocation& invocation, StatsOptions& options, int& status) {
  bool optionsEnded = false, hasBy = false;
  for (int i = 0; i < invocation.argumentCount; ++i) {
    const std::string_view arg = invocation.arguments[i];
    const bool takesValue = arg == "--by" || arg == "--from" || arg == "--to";
    if (!optionsEnded && takesValue) {
      // Tested before the index moves on, so that a trailing `--from` is reported instead of
      // reading past the last argument.
      if (i + 1 == invocation.argumentCount) {
        status = reportUsageError(invocation, "missing the value of ", arg);
        return false;
      }
      const char* value = invocation.arguments[++i];
      PeriodScope& scope = options.scope;
      // A reference to the flag of this very option, so the one assignment below marks the right
      // one. For --from and --to the flag also tells the tally that the bound is set.
      bool& seen = arg == "--by" ? hasBy : arg == "--from" ? scope.hasFrom : scope.hasTo;
      // A repeated option starts out invalid, and the && below then skips the parse: the first
      // value is not overwritten.
      bool valid = !seen;
      if (arg == "--by") {
        valid = valid && parseGrouping(value, scope.by);
      } else {
        valid = valid && parseDate(value, arg == "--from" ? scope.from : scope.to);
      }
      if (!valid) {
        const char* wrongValue = arg == "--by" ? "not a period (day, week, month or year): "
                                               : "not a date (YYYY-MM-DD): ";
        // `--by day --by year` gives "repeated option: --by", while `--by hour` names the value:
        // "not a period (day, week, month or year): hour".
        status = reportUsageError(invocation, seen ? "repeated option: " : wrongValue,
                                  seen ? arg : std::string_view(value));
        return false;
      }
      seen = true;
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--json" || arg == "--csv")) {
      // One format at most: `--json --csv` is refused just like `--json --json`, because the first
      // of them has already moved the format away from Text.
      if (options.format != Format::Text) {
        status = reportUsageError(invocation, "unknown or repeated option: ", arg);
        return false;
      }
      options.format = arg == "--json" ? Format::Json : Format::Csv;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not caught here, since its size is 1; it is taken as a game path. After "--"
      // a path may begin with a dash.
      status = reportUsageError(invocation, "unknown or repeated option: ", arg);
      return false;
    } else if (options.path != nullptr) {
      status = reportUsageError(invocation, "unexpected argument: ", arg);
      return false;
    } else if (arg.empty()) {
      status = reportUsageError(invocation, "the game path is empty");
      return false;
    } else {
      // The original argument is kept, not the view, because the path is handed on as a C string.
      options.path = invocation.arguments[i];
    }
  }
  // Checked once the loop is over, as the two options may come in either order. Equal dates pass
  // and ask for a single day.
  if (options.scope.hasFrom && options.scope.hasTo && options.scope.from > options.scope.to) {
    status = reportUsageError(invocation, "--from is after --to");
    return false;
  }
  return true;
}

// The order here is the order of the values in writeRecords, which are matched to these names by
// position alone: change both together.
constexpr const char* kPeriodFields[] = {"start",        "play_time",          "sessions",
                                         "games",        "interrupted",        "top_game_id",
                                         "top_game_name", "top_game_file_path", "top_game_play_time"};
constexpr size_t kPeriodFieldCount = sizeof kPeriodFields / sizeof kPeriodFields[0];

void writeRecords(Format format, const PeriodTotals& tally, const Games& games) {
  RecordWriter records(stdout, format, "periods", kPeriodFields, kPeriodFieldCount);
  const Summary summaries[] = {{"play_time_total", tally.playTime},
                               {"sessions", tally.sessions},
                               {"interrupted_sessions", tally.interrupted},
                               {"undated_sessions", tally.undatedSessions},
                               {"undated_play_time", tally.undatedPlayTime}};
  records.begin(summaries, sizeof summaries / sizeof summaries[0]);
  for (const Period& period : tally.periods) {
    // Room for YYYY-MM-DD and its terminator, 11 bytes.
    char start[16];
    formatDate(start, period.start);
    const GameNames top = games.find(period.topGame);
    // A period without a top game, or a game without a name or path, gives null in that column, so
    // readers can tell it from an empty text or a zero.
    const Value values[kPeriodFieldCount] = {
        Value::text(start),
        Value::integer(period.playTime),
        Value::integer(period.sessions),
        Value::integer(period.games),
        Value::integer(period.interrupted),
        period.topGame == kNoGame ? Value::null() : Value::integer(period.topGame),
        top.hasName ? Value::text(top.name) : Value::null(),
        top.hasPath ? Value::text(top.filePath) : Value::null(),
        Value::integer(period.topGamePlayTime),
    };
    records.record(values);
  }
  records.end();
}

// The same tally for people. The header and the total line are printed even when there are no
// periods; the interrupted and undated lines appear only when they have something to count.
void writeTable(const PeriodTotals& tally, const Games& games) {
  std::printf("%-10s  %10s  %8s  %5s  %s\n", "START", "PLAY TIME", "SESSIONS", "GAMES", "MOST PLAYED");
  for (const Period& period : tally.periods) {
    char start[16];
    formatDate(start, period.start);
    std::printf("%-10s  %10s  %8lld  %5lld  ", start, fw::durationText(period.playTime).text, period.sessions,
                period.games);
    printGameLabel(stdout, games.find(period.topGame), period.topGame);
    std::printf(" (%s)\n", fw::durationText(period.topGamePlayTime).text);
  }
  std::printf("total: %s in %lld sessions\n", fw::durationText(tally.playTime).text, tally.sessions);
  if (tally.interrupted > 0) {
    std::printf("interrupted (closed after a power loss or crash): %lld sessions\n", tally.interrupted);
  }
  if (tally.undatedSessions > 0) {
    std::printf("undated (the clock was not set: before 2000 or in the future): %lld sessions, %s\n",
                tally.undatedSessions, fw::durationText(tally.undatedPlayTime).text);
  }
}

}  // namespace

int runStats(const Invocation& invocation) {
  StatsOptions options;
  int status = kDone;
  if (!parseStatsArguments(invocation, options, status)) return status;

  PeriodTotals tally;
  Games games;
  PlayRecord record;
  const Opening opening = openRecord(record);
  if (opening == Opening::Failed) return kFailed;
  // Narrowing comes before the reads below, so that they see only the chosen game.
  const bool knownPath = options.path == nullptr || record.narrowToGame(options.path);
  // No record yet, or a path that the record does not know, is not an error: the reads are
  // skipped, the empty tally is written and the status is kDone.
  if (opening == Opening::Opened && knownPath &&
      !(record.readGames(games) && playactivity::tallyPeriods(record, options.scope, std::time(nullptr), tally))) {
    return reportReadFailure(record);
  }
  if (options.format == Format::Text) {
    writeTable(tally, games);
  } else {
    writeRecords(options.format, tally, games);
  }
  return kDone;
}

}  // namespace playactivity_cli
