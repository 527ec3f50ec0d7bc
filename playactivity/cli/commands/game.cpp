// `playactivity game PATH|TITLE`: one title's story (the core's
// game_story.h), for people or as one JSON document. An unknown or ambiguous
// title is a failure with its reason on standard error.
#include <cstdio>
#include <ctime>

#include "apart_text.h"
#include "command_line.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"
#include "game_label.h"
#include "game_story.h"
#include "local_calendar.h"
#include "option_values.h"
#include "time_text.h"

namespace playactivity_cli {

namespace {

struct Game {
  const char* path = nullptr;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kJsonObjectOption<&Game::format>};
constexpr Operand kOperands[] = {
    {"PATH|TITLE", "the game path or title", storeText<&Game::path>, false,
     "a game file (as for time), or its title without bracketed tags, in any case"},
};

using playactivity::GameStory;
using playactivity::Period;
using playactivity::StoryLookup;
using playactivity::TimeText;
using playactivity::TitleFile;

constexpr const char* kFileFields[] = {"game_id", "name", "file_path", "play_time", "sessions"};
constexpr size_t kFileFieldCount = sizeof kFileFields / sizeof kFileFields[0];
constexpr const char* kMonthFields[] = {"month", "play_time", "sessions", "interrupted"};
constexpr size_t kMonthFieldCount = sizeof kMonthFields / sizeof kMonthFields[0];

// "YYYY-MM" of the month that begins on `start`.
struct MonthText {
  explicit MonthText(playactivity::DayNumber start) {
    playactivity::formatDate(date, start);
    date[7] = '\0';
  }
  char date[16];
};

Value momentOrNull(bool known, const TimeText& time) {
  return known && time.valid ? Value::text(time.text) : Value::null();
}

void writeDocument(Formatter& out, const GameStory& story) {
  const TimeText first = playactivity::utcText(story.firstPlayed);
  const TimeText last = playactivity::utcText(story.lastPlayed);
  const Member members[] = {
      {"title", Value::text(story.names.title)},
      {"system", Value::text(story.names.system)},
      {"play_time_total", Value::integer(story.playTime)},
      {"sessions", Value::integer(story.sessions)},
      {"imported_sessions", Value::integer(story.apart.imported.sessions)},
      {"imported_play_time", Value::integer(story.apart.imported.playTime)},
      {"first_played", momentOrNull(story.played, first)},
      {"first_played_unix", story.played ? Value::integer(story.firstPlayed) : Value::null()},
      {"last_played", momentOrNull(story.played, last)},
      {"last_played_unix", story.played ? Value::integer(story.lastPlayed) : Value::null()},
      {"longest_session", Value::integer(story.longestSession)},
      {"average_session", Value::integer(story.averageSession)},
      {"interrupted_sessions", Value::integer(story.apart.interrupted)},
      {"undated_sessions", Value::integer(story.apart.undated.sessions)},
      {"undated_play_time", Value::integer(story.apart.undated.playTime)},
  };
  static constexpr Collection kFiles{"files", kFileFields, kFileFieldCount};
  static constexpr Collection kMonths{"months", kMonthFields, kMonthFieldCount};
  out.begin(members, sizeof members / sizeof members[0], &kFiles);
  for (const TitleFile& file : story.files) {
    const Value values[kFileFieldCount] = {
        Value::integer(file.id),
        file.names.hasName ? Value::text(file.names.name) : Value::null(),
        file.names.hasPath ? Value::text(file.names.filePath) : Value::null(),
        Value::integer(file.playTime),
        Value::integer(file.sessions),
    };
    out.record(values);
  }
  out.nextCollection(&kMonths);
  for (const Period& month : story.months.periods) {
    const MonthText name(month.start);
    const Value values[kMonthFieldCount] = {Value::text(name.date), Value::integer(month.playTime),
                                            Value::integer(month.sessions), Value::integer(month.interrupted)};
    out.record(values);
  }
  out.end();
}

constexpr Column kMonthColumns[] = {{"MONTH", 7, false}, {"SESSIONS", 8, true}, {"PLAY TIME", 0, false}};
constexpr Column kFileColumns[] = {{"PLAY TIME", 10, true}, {"SESSIONS", 8, true}, {"FILE", 0, false}};

void writeText(Formatter& out, const GameStory& story) {
  // The title as a cell, so that a control byte in it shows as '?'.
  static constexpr Column kTitle[] = {{nullptr, 0, false}};
  const TitleLabel label(story.titles, story.games, story.titleId);
  const Value title[] = {Value::text(label.text())};
  out.beginTable(kTitle, 1);
  out.row(title);
  out.line("total: %s in %s", fw::durationText(story.playTime).text, Counted(story.sessions, "session").text());
  writeImportedLine(out, story.apart.imported, "month below");
  out.line("first played: %s", playactivity::shownMoment(story.played, story.firstPlayed).text);
  out.line("last played: %s", playactivity::shownMoment(story.played, story.lastPlayed).text);
  out.line("longest session: %s", fw::durationText(story.longestSession).text);
  out.line("average session: %s", fw::durationText(story.averageSession).text);
  writeInterruptedAndUndatedLines(out, story.apart);
  out.line("%s", "");
  out.beginTable(kMonthColumns, sizeof kMonthColumns / sizeof kMonthColumns[0]);
  for (const Period& month : story.months.periods) {
    const MonthText name(month.start);
    // Named, as the cells only point into it.
    const fw::DurationText playTime = fw::durationText(month.playTime);
    const Value cells[] = {Value::text(name.date), Value::integer(month.sessions), Value::text(playTime.text)};
    out.row(cells);
  }
  out.line("%s", "");
  out.beginTable(kFileColumns, sizeof kFileColumns / sizeof kFileColumns[0]);
  for (const TitleFile& file : story.files) {
    const GameLabel name(file.names, file.id);
    const fw::DurationText playTime = fw::durationText(file.playTime);
    const Value cells[] = {Value::text(playTime.text), Value::integer(file.sessions), Value::text(name.text())};
    out.row(cells);
  }
}

int game(const Game& values) {
  playactivity::PlayRecord record;
  const playactivity::Opening opening = openRecord(record);
  if (opening == playactivity::Opening::Failed) return kFailed;
  GameStory story;
  playactivity::Text systems;
  StoryLookup lookup = StoryLookup::Unknown;
  if (opening == playactivity::Opening::Opened) {
    lookup = playactivity::readGameStory(record, values.path, std::time(nullptr), story, systems);
  }
  switch (lookup) {
    case StoryLookup::Failed:
      return reportReadFailure(record);
    case StoryLookup::Unknown:
      return reportFailure("%s: no game at that path or with that title", values.path);
    case StoryLookup::Ambiguous:
      return reportFailure("%s: a title in several systems (%.*s): give a game file's path", values.path,
                           static_cast<int>(systems.size()), systems.view().data());
    case StoryLookup::Found:
      break;
  }
  Formatter out(stdout, values.format);
  if (out.forPeople()) {
    writeText(out, story);
  } else {
    writeDocument(out, story);
  }
  return kDone;
}

}  // namespace

extern const Command kGameCommand = makeCommand<Game, game>(
    syntaxOf("game", "a game's story: play, sessions, months and files (every disc and region copy)", kOptions,
             kOperands),
    0);

}  // namespace playactivity_cli
