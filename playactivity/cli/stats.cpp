#include "stats.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "duration_text.h"
#include "exit_status.h"
#include "local_calendar.h"
#include "play_activity.h"
#include "play_record.h"
#include "record_writer.h"

namespace playactivity_cli {

namespace {

enum class Grouping { Day, Week, Month, Year };

struct StatsOptions {
  Grouping by = Grouping::Day;
  bool hasFrom = false;
  bool hasTo = false;
  DayNumber from = 0;
  DayNumber to = 0;
  const char* path = nullptr;
  Format format = Format::Text;
};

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
      if (i + 1 == invocation.argumentCount) {
        status = reportUsageError(invocation, "missing the value of ", arg);
        return false;
      }
      const char* value = invocation.arguments[++i];
      bool& seen = arg == "--by" ? hasBy : arg == "--from" ? options.hasFrom : options.hasTo;
      bool valid = !seen;
      if (arg == "--by") {
        valid = valid && parseGrouping(value, options.by);
      } else {
        valid = valid && parseDate(value, arg == "--from" ? options.from : options.to);
      }
      if (!valid) {
        const char* wrongValue = arg == "--by" ? "not a period (day, week, month or year): "
                                               : "not a date (YYYY-MM-DD): ";
        status = reportUsageError(invocation, seen ? "repeated option: " : wrongValue,
                                  seen ? arg : std::string_view(value));
        return false;
      }
      seen = true;
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--json" || arg == "--csv")) {
      if (options.format != Format::Text) {
        status = reportUsageError(invocation, "unknown or repeated option: ", arg);
        return false;
      }
      options.format = arg == "--json" ? Format::Json : Format::Csv;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      status = reportUsageError(invocation, "unknown or repeated option: ", arg);
      return false;
    } else if (options.path != nullptr) {
      status = reportUsageError(invocation, "unexpected argument: ", arg);
      return false;
    } else if (arg.empty()) {
      status = reportUsageError(invocation, "the game path is empty");
      return false;
    } else {
      options.path = invocation.arguments[i];
    }
  }
  if (options.hasFrom && options.hasTo && options.from > options.to) {
    status = reportUsageError(invocation, "--from is after --to");
    return false;
  }
  return true;
}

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

// One session's time within one period: 16 bytes, since a million sessions
// make a million of them or more. A period (its first day, counted from
// 2000-01-01) and the time within it (at most a year) fit 32 bits.
struct Piece {
  long long game;
  int32_t period;
  uint32_t seconds : 31;
  uint32_t interrupted : 1;
};
static_assert(sizeof(Piece) == 16, "a piece stays small");

struct Period {
  DayNumber start = 0;
  long long playTime = 0;
  long long sessions = 0;
  long long games = 0;
  long long interrupted = 0;
  long long topGame = kNoGame;
  long long topGamePlayTime = 0;
};

struct Tally {
  HeapArray<Period> periods;  // by start, those with play only
  long long playTime = 0;
  long long sessions = 0;
  long long interrupted = 0;
  long long undatedSessions = 0;
  long long undatedPlayTime = 0;
};

// The pieces of one period (sorted by game): its figures; the most played
// game is the one with the most time, the lowest id among equals.
Period periodOf(const Piece* first, const Piece* last, DayNumber periodBase) {
  Period period;
  period.start = first->period + periodBase;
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
    if (seconds > period.topGamePlayTime || period.topGame == kNoGame) {
      period.topGame = game;
      period.topGamePlayTime = seconds;
    }
  }
  return period;
}

HeapArray<Period> periodsOf(HeapArray<Piece>& pieces, DayNumber periodBase) {
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.period != b.period ? a.period < b.period : a.game < b.game;
  });
  HeapArray<Period> periods;
  for (size_t first = 0; first < pieces.size();) {
    size_t last = first;
    while (last < pieces.size() && pieces[last].period == pieces[first].period) ++last;
    periods.push_back(periodOf(pieces.begin() + first, pieces.begin() + last, periodBase));
    first = last;
  }
  return periods;
}

// Reads every session once, splitting each at the local day boundaries and
// adding its parts to the periods they fall in.
bool tallySessions(PlayRecord& record, const StatsOptions& options, Tally& tally) {
  const long long now = std::time(nullptr);
  const long long earliest = earliestDatedMoment();
  LocalCalendar calendar(localDayOf(earliest), localDayOf(now));
  const DayNumber firstDay = options.hasFrom ? std::max(options.from, calendar.firstDay()) : calendar.firstDay();
  const DayNumber lastDay = options.hasTo ? std::min(options.to, calendar.lastDay()) : calendar.lastDay();

  // Periods are kept as days after the first period's start, which lies
  // before 2000-01-01 by less than a year.
  const DayNumber periodBase = periodStartOf(calendar.firstDay(), options.by);
  HeapArray<Piece> pieces;
  pieces.reserve(record.sessionCountHint() + record.sessionCountHint() / 8);
  if (!record.beginSessions()) return false;
  SessionRow row;
  while (record.nextSession(row)) {
    const SessionSpan span = spanOf(row, now, earliest);
    if (!span.dated) {
      ++tally.undatedSessions;
      if (!row.open && row.playTime > 0) tally.undatedPlayTime += row.playTime;
      continue;
    }
    const long long game = row.hasGame ? row.gameId : kNoGame;
    const size_t before = pieces.size();
    forEachDayPiece(calendar, span.start, span.end, firstDay, lastDay,
                    [&](DayNumber day, long long from, long long to) {
                      const auto period = static_cast<int32_t>(periodStartOf(day, options.by) - periodBase);
                      if (pieces.size() > before && pieces.back().period == period) {
                        pieces.back().seconds += static_cast<uint32_t>(to - from);
                      } else {
                        pieces.push_back({game, period, static_cast<uint32_t>(to - from), row.interrupted});
                      }
                    });
    // A session of no length counts on the day it began.
    const DayNumber startDay = calendar.dayOf(span.start);
    if (span.seconds() == 0 && startDay >= firstDay && startDay <= lastDay) {
      pieces.push_back({game, static_cast<int32_t>(periodStartOf(startDay, options.by) - periodBase), 0,
                        row.interrupted});
    }
    if (pieces.size() > before) {
      ++tally.sessions;
      tally.interrupted += row.interrupted;
    }
  }
  if (record.failed()) return false;
  tally.periods = periodsOf(pieces, periodBase);
  for (const Period& period : tally.periods) tally.playTime += period.playTime;
  return true;
}

constexpr const char* kPeriodFields[] = {"start",        "play_time",          "sessions",
                                         "games",        "interrupted",        "top_game_id",
                                         "top_game_name", "top_game_file_path", "top_game_play_time"};
constexpr size_t kPeriodFieldCount = sizeof kPeriodFields / sizeof kPeriodFields[0];

void writeRecords(Format format, const Tally& tally, const Games& games) {
  RecordWriter records(stdout, format, "periods", kPeriodFields, kPeriodFieldCount);
  const Summary summaries[] = {{"play_time_total", tally.playTime},
                               {"sessions", tally.sessions},
                               {"interrupted_sessions", tally.interrupted},
                               {"undated_sessions", tally.undatedSessions},
                               {"undated_play_time", tally.undatedPlayTime}};
  records.begin(summaries, sizeof summaries / sizeof summaries[0]);
  for (const Period& period : tally.periods) {
    char start[16];
    formatDate(start, period.start);
    const GameNames top = games.find(period.topGame);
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

const char* durationText(char (&text)[fw::kDurationTextSize], long long seconds) {
  serializeTime(text, static_cast<int>(std::min<long long>(seconds, INT_MAX)));
  return text;
}

// A game as the table shows it: its path, else its name; control bytes as '?'.
void writeGameName(const GameNames& game, long long id) {
  if (!game.hasPath && !game.hasName) {
    if (id == kNoGame) {
      std::fputs("(no game)", stdout);
    } else {
      std::printf("(game %lld)", id);
    }
    return;
  }
  for (const char c : game.hasPath ? game.filePath : game.name) {
    std::fputc(static_cast<unsigned char>(c) < 0x20 ? '?' : c, stdout);
  }
}

void writeTable(const Tally& tally, const Games& games) {
  char duration[fw::kDurationTextSize];
  std::printf("%-10s  %10s  %8s  %5s  %s\n", "START", "PLAY TIME", "SESSIONS", "GAMES", "MOST PLAYED");
  for (const Period& period : tally.periods) {
    char start[16];
    formatDate(start, period.start);
    std::printf("%-10s  %10s  %8lld  %5lld  ", start, durationText(duration, period.playTime), period.sessions,
                period.games);
    writeGameName(games.find(period.topGame), period.topGame);
    std::printf(" (%s)\n", durationText(duration, period.topGamePlayTime));
  }
  std::printf("total: %s in %lld sessions\n", durationText(duration, tally.playTime), tally.sessions);
  if (tally.interrupted > 0) {
    std::printf("interrupted (closed after a power loss or crash): %lld sessions\n", tally.interrupted);
  }
  if (tally.undatedSessions > 0) {
    std::printf("undated (the clock was not set: before 2000 or in the future): %lld sessions, %s\n",
                tally.undatedSessions, durationText(duration, tally.undatedPlayTime));
  }
}

}  // namespace

int runStats(const Invocation& invocation) {
  StatsOptions options;
  int status = kDone;
  if (!parseStatsArguments(invocation, options, status)) return status;

  Tally tally;
  Games games;
  PlayRecord record;
  const PlayRecord::Opening opening = record.open();
  if (opening == PlayRecord::Opening::Failed) return kFailed;
  const bool knownPath = options.path == nullptr || record.narrowToGame(options.path);
  if (opening == PlayRecord::Opening::Opened && knownPath) {
    if (!record.readGames(games) || !tallySessions(record, options, tally)) return kFailed;
  }
  if (options.format == Format::Text) {
    writeTable(tally, games);
  } else {
    writeRecords(options.format, tally, games);
  }
  return kDone;
}

}  // namespace playactivity_cli
