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

// Filled by the operand and option tables below; path holds whatever word was given, be it a path
// or a title, and readGameStory tells which.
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
using playactivity::TitleFile;

// The title's files, and its play per month. People read the months first
// and the files after, JSON has them the other way round: each format keeps
// the order it always had.
constexpr Field kFileFields[] = {
    {"game_id", kForMachines},
    {"name", kForMachines},
    {"file_path", kForMachines},
    {"play_time", {"PLAY TIME", 10, true}},
    {"sessions", {"SESSIONS", 8, true}},
    {nullptr, {"FILE", 0, false}},  // the file as GameLabel names it
};
// No table order is given here, unlike for kMonths, so people get the columns in the order of the
// fields.
constexpr Collection kFiles = rowsOf("files", kFileFields);
constexpr Field kMonthFields[] = {
    {"month", {"MONTH", 7, false}},
    {"play_time", {"PLAY TIME", 0, false}},
    {"sessions", {"SESSIONS", 8, true}},
    {"interrupted", kForMachines},
};
// Places in kMonthFields, in the order people read them: 0 is MONTH, 2 is SESSIONS, 1 is PLAY
// TIME. Place 3, interrupted, is left out because it is for machines. Adding or moving a month
// field means renumbering these.
constexpr unsigned char kMonthTable[] = {0, 2, 1};
constexpr Collection kMonths = rowsOf("months", kMonthFields, kMonthTable);

// "YYYY-MM" of the month that begins on `start`.
struct MonthText {
  // The date is written whole and then cut at its second dash: "2024-05-01" has that dash at index
  // 7, which leaves "2024-05".
  explicit MonthText(playactivity::DayNumber start) {
    playactivity::formatDate(date, start);
    date[7] = '\0';
  }
  char date[16];
};

// Keeps a title that was never played from showing a made-up date: with known false the seconds
// are ignored and null is given.
Value momentOrNull(bool known, long long seconds) { return known ? Value::moment(seconds) : Value::null(); }

// Adds a row per file, its values in the order of kFileFields. A file without a stored name or
// path gives null for machines, while the last column still has the label, which is built from the
// names and the id.
void addFiles(Formatter& out, const GameStory& story) {
  for (const TitleFile& file : story.files) {
    const GameLabel label(file.names, file.id);
    const Value values[] = {
        Value::integer(file.id),
        file.names.hasName ? Value::text(file.names.name) : Value::null(),
        file.names.hasPath ? Value::text(file.names.filePath) : Value::null(),
        Value::duration(file.playTime),
        Value::integer(file.sessions),
        Value::text(label.text()),
    };
    out.addRow(values);
  }
}

// The values follow kMonthFields, not the order people see; kMonthTable does that reordering.
// Swapping values here to suit the printed table would put figures under the wrong names in JSON.
void addMonths(Formatter& out, const GameStory& story) {
  for (const Period& month : story.months.periods) {
    const MonthText name(month.start);
    const Value values[] = {Value::text(name.date), Value::duration(month.playTime), Value::integer(month.sessions),
                            Value::integer(month.interrupted)};
    out.addRow(values);
  }
}

// For people, the title and its figures as lines.
void writeSummaryLines(Formatter& out, const GameStory& story) {
  // writeStory calls this whatever the format, with no test of its own. The story's played flag
  // goes along with both moments, so that a title without dated play is not shown with a time
  // taken from an unset number.
  const TitleLabel label(story.titles, story.games, story.titleId);
  out.shownLine(label.text());
  out.line("total: %s in %s", fw::durationText(story.playTime).text, Counted(story.sessions, "session").text());
  writeImportedLine(out, story.apart.imported, "month below");
  out.line("first played: %s", playactivity::shownMoment(story.played, story.firstPlayed).text);
  out.line("last played: %s", playactivity::shownMoment(story.played, story.lastPlayed).text);
  out.line("longest session: %s", fw::durationText(story.longestSession).text);
  out.line("average session: %s", fw::durationText(story.averageSession).text);
  writeInterruptedAndUndatedLines(out, story.apart);
  out.line("%s", "");
}

// Writes the whole answer in one pass: the title's members, the summary lines, then two
// collections one after the other. Each moment has a twin in unix seconds, and both turn null
// together when the title has no first or last play.
void writeStory(Formatter& out, const GameStory& story) {
  const Member members[] = {
      {"title", Value::text(story.names.title)},
      {"system", Value::text(story.names.system)},
      {"play_time_total", Value::integer(story.playTime)},
      {"sessions", Value::integer(story.sessions)},
      {"imported_sessions", Value::integer(story.apart.imported.sessions)},
      {"imported_play_time", Value::integer(story.apart.imported.playTime)},
      {"first_played", momentOrNull(story.played, story.firstPlayed)},
      {"first_played_unix", story.played ? Value::integer(story.firstPlayed) : Value::null()},
      {"last_played", momentOrNull(story.played, story.lastPlayed)},
      {"last_played_unix", story.played ? Value::integer(story.lastPlayed) : Value::null()},
      {"longest_session", Value::integer(story.longestSession)},
      {"average_session", Value::integer(story.averageSession)},
      {"interrupted_sessions", Value::integer(story.apart.interrupted)},
      {"undated_sessions", Value::integer(story.apart.undated.sessions)},
      {"undated_play_time", Value::integer(story.apart.undated.playTime)},
  };
  writeSummaryLines(out, story);
  using Add = void (*)(Formatter&, const GameStory&);
  // This one flag decides the collection headers and the functions that fill them. The pairs must
  // agree: addMonths may only run while kMonths is the open collection, and addFiles while kFiles
  // is, since the rows carry no names of their own. People get months, a blank line, then files;
  // otherwise files come first.
  const bool monthsFirst = out.forPeople();
  const Add first = monthsFirst ? addMonths : addFiles;
  const Add second = monthsFirst ? addFiles : addMonths;
  out.beginRows(members, sizeof members / sizeof members[0], monthsFirst ? kMonths : kFiles);
  first(out, story);
  out.line("%s", "");
  out.nextRows(monthsFirst ? kFiles : kMonths);
  second(out, story);
  out.endRows();
}

// Looks the title up completely before a Formatter exists, so a failed, unknown or ambiguous
// lookup returns with nothing written to standard output.
int game(const Game& values) {
  playactivity::PlayRecord record;
  const playactivity::Opening opening = openRecord(record);
  if (opening == playactivity::Opening::Failed) return kFailed;
  GameStory story;
  playactivity::Text systems;
  // Starting as Unknown covers the missing database: the lookup is then skipped, and the user
  // reads that there is no such game, as for a mistyped title.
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
      // The view comes with a length, so the text is printed with a precision, which printf takes
      // as an int; hence the cast.
      return reportFailure("%s: a title in several systems (%.*s): give a game file's path", values.path,
                           static_cast<int>(systems.size()), systems.view().data());
    case StoryLookup::Found:
      break;
  }
  Formatter out(stdout, values.format);
  writeStory(out, story);
  return kDone;
}

}  // namespace

// The flags are 0 because the command only reads, where forget and import pass kWritesHistory.
extern const Command kGameCommand = makeCommand<Game, game>(
    syntaxOf("game", "a game's story: play, sessions, months and files (every disc and region copy)", kOptions,
             kOperands),
    0);

}  // namespace playactivity_cli
