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
#include "core_failures.h"
#include "play_activity.h"
#include "sessions.h"
#include "statistics.h"
#include "run_command.h"
#include "report.h"
#include "stats.h"

namespace playactivity_cli {

namespace {

using playactivity::Registration;

struct ListRelease {
  void operator()(PlayActivityList* list) const { playactivity::freePlayedGames(list); }
};
using ActivityList = std::unique_ptr<PlayActivityList, ListRelease>;

constexpr const char* kGameFields[] = {
    "id",        "name",       "title",            "type",
    "file_path", "image_path", "play_count_total", "play_time_total",
    "play_time_average", "first_played_at", "last_played_at"};
constexpr size_t kGameFieldCount = sizeof kGameFields / sizeof kGameFields[0];

void printDuration(int seconds, bool human) {
  Formatter out(stdout, Format::Text);
  if (!human) {
    out.line("%d", seconds);
    return;
  }
  out.line("%s", fw::durationText(seconds).text);
}

// The core's readers answer 0 on a failure, which they have told.
int runDuration(const Invocation& invocation, int seconds) {
  if (coreFailureTold()) return kFailed;
  printDuration(seconds, invocation.human);
  return kDone;
}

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
  const ActivityList list(playactivity::readPlayedGames(kCommandFailures));
  if (!list) return reportOutOfMemory();
  if (coreFailureTold()) return kFailed;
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
  if (invocation.format != Format::Text) return writeGameList(invocation.format);
  // The library's own report is the answer, printed as the library prints
  // it; a failure on the way fails the command.
  const int total = playactivity::totalPlayTime(kCommandFailures);
  const ActivityList list(playactivity::readPlayedGames(kCommandFailures));
  playactivity::writeGamesReport(stdout, total, list.get());
  return coreFailureTold() || !list ? kFailed : kDone;
}

int runStart(const Invocation& invocation) {
  int romId = -1;
  const int rc = playactivity::startGame(invocation.path, kCommandFailures, romId);
  if (rc == SQLITE_OK) return kDone;
  if (romId == -1) return reportWriteFailure(rc == SQLITE_NOTFOUND ? SQLITE_OK : rc, "cannot register %s", invocation.path);
  return reportWriteFailure(rc, "cannot record the session of %s", invocation.path);
}

// Stop looks the game up as the library does (adopting an orphan row named
// like it, never registering), and a session it could not close fails it.
int runStop(const Invocation& invocation) {
  const int romId = playactivity::findGame(invocation.path, Registration::FindOnly, kCommandFailures);
  if (coreFailureTold()) return kFailed;
  if (romId == -1) return reportFailure("no game at %s", invocation.path);
  const int rc = playactivity::closeSessionsOfGame(romId, kCommandFailures);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "cannot close the sessions of %s", invocation.path);
}

int runStopAll() {
  const int rc = playactivity::closeAllSessionsIfAny(kCommandFailures);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "stop-all failed");
}

int runResume() {
  const int romId = playactivity::resumableGame(kCommandFailures);
  if (coreFailureTold()) return kFailed;
  if (romId == -1) {
    std::fputs("Error: no active rom\n", stderr);
    return kFailed;
  }
  const int rc = playactivity::openSession(romId, kCommandFailures);
  return rc == SQLITE_OK ? kDone : reportWriteFailure(rc, "cannot record the resumed session");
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
      return runStart(invocation);
    case Command::Stop:
      return runStop(invocation);
    case Command::StopAll:
      return runStopAll();
    case Command::Resume:
      return runResume();
    case Command::Time:
      return runDuration(invocation, playactivity::playTimeOf(invocation.path, kCommandFailures));
    case Command::Total:
      return runDuration(invocation, playactivity::totalPlayTime(kCommandFailures));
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
