// `playactivity list [--json | --csv]`: the played games ranked by play time,
// as the library's report prints them, or every field as JSON or CSV.
#include <cstdio>
#include <memory>

#include "command_line.h"
#include "core_failures.h"
#include "exit_status.h"
#include "formatter.h"
#include "option_values.h"
#include "play_activity.h"
#include "statistics.h"

namespace playactivity_cli {

namespace {

struct List {
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kJsonOption<&List::format>, kCsvOption<&List::format>};

struct ListRelease {
  void operator()(PlayActivityList* list) const { playactivity::freePlayedGames(list); }
};
using ActivityList = std::unique_ptr<PlayActivityList, ListRelease>;

// For JSON and CSV only: people read the library's own report.
constexpr Field kGameFields[] = {
    {"id", kForMachines},
    {"name", kForMachines},
    {"title", kForMachines},
    {"type", kForMachines},
    {"file_path", kForMachines},
    {"image_path", kForMachines},
    {"play_count_total", kForMachines},
    {"play_time_total", kForMachines},
    {"play_time_average", kForMachines},
    {"first_played_at", kForMachines},
    {"last_played_at", kForMachines},
};
constexpr Collection kGames = rowsOf("games", kGameFields);

void writeGame(Formatter& out, const PlayActivity& entry) {
  const Rom& rom = *entry.rom;
  char title[PLAY_ACTIVITY_PATH_SIZE] = "";
  cleanName(title, rom.name);
  const Value values[] = {
      Value::integer(rom.id),
      Value::textOrNull(rom.name),
      Value::text(title),
      Value::textOrNull(rom.type),
      Value::textOrNull(rom.file_path),
      Value::textOrNull(rom.image_path),
      Value::integer(entry.play_count_total),
      Value::integer(entry.play_time_total),
      Value::integer(entry.play_time_average),
      Value::textOrNull(entry.first_played_at),
      Value::textOrNull(entry.last_played_at),
  };
  out.addRow(values);
}

int writeGameList(Format format) {
  const ActivityList list(playactivity::readPlayedGames(kCommandFailures));
  if (!list) return reportOutOfMemory();
  if (coreFailureTold()) return kFailed;
  Formatter out(stdout, format);
  const Member members[] = {{"count", Value::integer(list->count)},
                            {"play_time_total", Value::integer(list->play_time_total)}};
  out.beginRows(members, sizeof members / sizeof members[0], kGames);
  for (int i = 0; i < list->count; ++i) writeGame(out, *list->entries[i]);
  out.endRows();
  return kDone;
}

int list(const List& values) {
  if (values.format != Format::Text) return writeGameList(values.format);
  // The library's own report is the answer, printed as the library prints
  // it; a failure on the way fails the command.
  const int total = playactivity::totalPlayTime(kCommandFailures);
  const ActivityList list(playactivity::readPlayedGames(kCommandFailures));
  playactivity::writeGamesReport(stdout, total, list.get());
  return coreFailureTold() || !list ? kFailed : kDone;
}

}  // namespace

extern const Command kListCommand = makeCommand<List, list>(
    syntaxOf("list", "played games ranked by play time: the report, or every field as JSON or CSV", kOptions), 0);

}  // namespace playactivity_cli
