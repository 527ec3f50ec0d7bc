#include "commands.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "carry_commands.h"
#include "database_check.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"
#include "game_story_text.h"
#include "history.h"
#include "library_messages.h"
#include "play_activity.h"
#include "run_command.h"
#include "report.h"
#include "stats.h"

namespace playactivity_cli {

namespace {

struct ListRelease {
  void operator()(PlayActivityList* list) const { free_play_activities(list); }
};
using ActivityList = std::unique_ptr<PlayActivityList, ListRelease>;

constexpr const char* kGameFields[] = {
    "id",        "name",       "title",            "type",
    "file_path", "image_path", "play_count_total", "play_time_total",
    "play_time_average", "first_played_at", "last_played_at"};
constexpr size_t kGameFieldCount = sizeof kGameFields / sizeof kGameFields[0];

// Runs a library call that reports failures only by printing them; its
// messages go to standard error, and any message fails the command. When the
// database could not be opened, a line of the program's own names the file
// and the reason, also when the library ends the process.
template <typename Call>
int runReported(Call call) {
  LibraryMessages messages(noteUnopenableDatabase, reportDamagedDatabase);
  call();
  return messages.finish() ? kFailed : kDone;
}

void printDuration(int seconds, bool human) {
  Formatter out(stdout, Format::Text);
  if (!human) {
    out.line("%d", seconds);
    return;
  }
  out.line("%s", fw::durationText(seconds).text);
}

int runDuration(const Invocation& invocation, int (*read)(const char* path)) {
  int seconds = 0;
  if (runReported([&] { seconds = read(invocation.path); }) != kDone) return kFailed;
  printDuration(seconds, invocation.human);
  return kDone;
}

int playTimeOf(const char* path) { return play_activity_get_play_time(path); }
int totalPlayTime(const char*) { return play_activity_get_total_play_time(); }

void writeGame(Formatter& out, const PlayActivity& entry) {
  const Rom& rom = *entry.rom;
  char title[PLAY_ACTIVITY_PATH_SIZE] = "";
  cleanName(title, rom.name);
  const Value values[kGameFieldCount] = {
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
  out.record(values);
}

int writeGameList(Format format) {
  ActivityList list;
  if (runReported([&] { list.reset(play_activity_find_all()); }) != kDone || !list) return kFailed;
  Formatter out(stdout, format);
  const Member members[] = {{"count", Value::integer(list->count)},
                            {"play_time_total", Value::integer(list->play_time_total)}};
  const Collection games{"games", kGameFields, kGameFieldCount};
  out.begin(members, sizeof members / sizeof members[0], &games);
  for (int i = 0; i < list->count; ++i) writeGame(out, *list->entries[i]);
  out.end();
  return kDone;
}

int runList(const Invocation& invocation) {
  if (invocation.format == Format::Text) {
    // The library's own report is the answer; it goes to standard output as
    // it comes, failure lines and all. It prints even when all is well, so
    // the database is checked after every report.
    play_activity_list_all();
    std::fflush(stdout);
    return reportUnopenableDatabase() || reportDamagedDatabase() ? kFailed : kDone;
  }
  return writeGameList(invocation.format);
}

// The library ends the process, without a word, when stop finds no game at
// the path; the program looks the game up first (as stop does, adopting an
// orphan row named like it) and says so.
int runStop(const Invocation& invocation) {
  int romId = -1;
  if (runReported([&] { romId = play_activity_transaction_rom_find_by_file_path(invocation.path, false); }) !=
      kDone) {
    return kFailed;
  }
  if (romId == -1) return reportFailure("no game at %s", invocation.path);
  return runReported([&] { play_activity_stop(invocation.path); });
}

// Stop-all reports a failed statement only by its result code, which says
// no more than "misuse" when the database could not be opened.
int runStopAll() {
  LibraryMessages messages(nullptr, reportDamagedDatabase);
  const int result = play_activity_stop_all();
  const bool reported = messages.finish();
  if (messages.toldInstead() || (reported && reportUnopenableDatabase())) return kFailed;
  if (result != SQLITE_OK) return reportFailure("stop-all failed: %s", sqlite3_errstr(result));
  return reported ? kFailed : kDone;
}

// Every command but run (which still runs the game) stops at a damaged
// game_logs.sqlite before it reads or writes anything: a write could only
// spread the damage, and a read would answer from what is left. The check
// reads every page of a file of ordinary size, and only its header and
// schema beyond (database_health.h): a reader of a large history keeps its
// speed, and meets deeper damage at the statement that reads it.
bool stopsAtDamage(Command command) {
  return command != Command::Run && command != Command::Check && command != Command::Repair;
}

}  // namespace

int runCommand(const Invocation& invocation) {
  if (stopsAtDamage(invocation.command) && reportDamagedDatabase()) return kFailed;
  switch (invocation.command) {
    case Command::Start:
      return runReported([&] { play_activity_start(invocation.path); });
    case Command::Stop:
      return runStop(invocation);
    case Command::StopAll:
      return runStopAll();
    case Command::Resume:
      return runReported([] { play_activity_resume(); });
    case Command::Time:
      return runDuration(invocation, playTimeOf);
    case Command::Total:
      return runDuration(invocation, totalPlayTime);
    case Command::List:
      return runList(invocation);
    case Command::History:
      return writeHistory(invocation, stdout);
    case Command::Run:
      return runGame(invocation);
    case Command::Merge:
      return runMerge(invocation);
    case Command::Move:
      return runMove(invocation);
    case Command::Import:
      return runImportRetroarch(invocation);
    case Command::Stats:
      return runStats(invocation);
    case Command::Game:
      return runGameStory(invocation);
    case Command::Report:
      return runReport(invocation);
    case Command::Check:
      return runCheck(invocation);
    case Command::Repair:
      return runRepair(invocation);
  }
  return kFailed;
}

}  // namespace playactivity_cli
