// `playactivity recent [N] [--json | --csv]`: the last N titles played here
// (10 unless given), the latest first, each with when it was last played,
// its play time and its sessions. A title is a game as a person counts it
// (game_titles.h): its discs and region copies are one.
#include <ctime>

#include "command_line.h"
#include "database_problem.h"
#include "exit_status.h"
#include "formatter.h"
#include "game_titles.h"
#include "option_values.h"
#include "report_data.h"

namespace playactivity_cli {

namespace {

using playactivity::GamePlay;
using playactivity::HeapArray;

struct Recent {
  int count = 10;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kJsonOption<&Recent::format>, kCsvOption<&Recent::format>};
constexpr Operand kOperands[] = {
    {"N", "the number of titles", storeParsed<&Recent::count, parseCount>, true, "how many titles (10)",
     "not a number of titles (1 to 9999): "},
};

constexpr Field kFields[] = {
    {"last_played", {"LAST PLAYED", 23, false}},
    {"last_played_unix", kForMachines},
    {"play_time", {"PLAY TIME", 10, true}},
    {"sessions", {"SESSIONS", 8, true}},
    // The table shows a system short ("SFC"); JSON and CSV give its folder.
    {"system", {"SYSTEM", 12, false}, playactivity::shortSystemName},
    {"title", {"TITLE", 0, false}},
};
constexpr Collection kTitles = rowsOf("titles", kFields);

struct Played {
  playactivity::ReportData data;
  playactivity::Games games;
  playactivity::Titles titles;
  HeapArray<GamePlay> latest;
};

// Reads the titles played last; false after saying why.
bool readPlayed(int count, Played& played) {
  playactivity::PlayRecord record;
  const long long now = std::time(nullptr);
  switch (openRecord(record)) {
    case playactivity::Opening::Failed:
      return false;
    case playactivity::Opening::Missing:
      return true;
    case playactivity::Opening::Opened:
      break;
  }
  if (!playactivity::tallyTitleReport(record, playactivity::ReportScope{}, now, played.games, played.titles,
                                      played.data)) {
    reportReadFailure(record);
    return false;
  }
  if (playactivity::recentlyPlayed(played.data, static_cast<size_t>(count), played.latest)) return true;
  reportOutOfMemory();
  return false;
}

void addTitle(Formatter& out, const Played& played, const GamePlay& title) {
  const playactivity::TitleNames names = played.titles.namesOf(title.id);
  const playactivity::GameNames game = played.games.find(title.id);
  const Value values[] = {
      Value::moment(title.lastPlayed),
      Value::integer(title.lastPlayed),
      Value::duration(title.seconds),
      Value::integer(title.sessions),
      Value::text(playactivity::shownSystemOf(game)),
      Value::text(playactivity::shownTitleOf(names, game)),
  };
  out.addRow(values);
}

int recent(const Recent& values) {
  Played played;
  if (!readPlayed(values.count, played)) return kFailed;
  Formatter out(stdout, values.format);
  const Member members[] = {{"count", Value::integer(static_cast<long long>(played.latest.size()))}};
  out.beginRows(members, sizeof members / sizeof members[0], kTitles);
  for (const GamePlay& title : played.latest) addTitle(out, played, title);
  out.endRows();
  return kDone;
}

}  // namespace

extern const Command kRecentCommand = makeCommand<Recent, recent>(
    syntaxOf("recent", "the last N titles played (10), the latest first", kOptions, kOperands), 0);

}  // namespace playactivity_cli
