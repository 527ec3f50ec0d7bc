// `playactivity history [PATH] [--json | --csv]`: every play session, oldest
// first, read straight from game_logs.sqlite on a read-only connection. The
// database is never written nor created: without the file the history is
// empty.
#include <cstring>

#include "command_line.h"
#include "option_values.h"

#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "formatter.h"
#include "game_label.h"
#include "play_record.h"
#include "text.h"

namespace playactivity_cli {

namespace {

struct History {
  const char* path = nullptr;
  Format format = Format::Text;
};

constexpr Option kOptions[] = {kJsonOption<&History::format>, kCsvOption<&History::format>};
constexpr Operand kOperands[] = {
    {"PATH", "the game path", storeText<&History::path>, true, "only the sessions of the game at PATH"}};

using playactivity::GameNames;
using playactivity::Games;
using playactivity::PlayRecord;
using playactivity::SessionRow;

// START  END  PLAY_TIME  GAME for people, one line per session in local
// time; a record of every field for scripts.
constexpr Column kMoment{nullptr, 23, false};
// The session's number (what forget and trim take) leads the table; JSON
// and CSV give it after the fields they always had, so that a script that
// reads them by place reads on.
constexpr Field kFields[] = {
    {"game_id", kForMachines},
    {"name", kForMachines},
    {"file_path", kForMachines},
    {"start", kMoment},
    {"start_unix", kForMachines},
    {"end", kMoment},
    {"end_unix", kForMachines},
    {"play_time", {nullptr, 8, false}},
    {"open", kForMachines},
    {"interrupted", kForMachines},
    {"imported", kForMachines},
    {"session", {nullptr, 6, true}},
    {"edited", kForMachines},
    {nullptr, {nullptr, 0, false}},  // the game, as GameLabel names it; "(edited)" after a trimmed one
};
constexpr unsigned char kTable[] = {11, 3, 5, 7, 13};
constexpr Collection kSessions = rowsOf("sessions", kFields, kTable);

// A session as history shows it: the row and its game's names.
struct Session {
  const SessionRow& row;
  GameNames game;
  bool hasEnd;
  long long end;
};

Value numberOrNull(bool has, long long number) { return has ? Value::integer(number) : Value::null(); }
Value textOrNull(bool has, std::string_view text) { return has ? Value::text(text) : Value::null(); }
Value momentOrNull(bool has, long long seconds) { return has ? Value::moment(seconds) : Value::null(); }

void addSession(Formatter& out, const Session& s) {
  const SessionRow& row = s.row;
  // An interrupted session played at least its length: "1h 2m+".
  fw::DurationText length = {"-"};
  if (!row.open) length = fw::durationText(row.playTime);
  if (row.interrupted) std::strncat(length.text, "+", sizeof length.text - std::strlen(length.text) - 1);
  const GameLabel game(s.game, row.game());
  // "(edited)" after a trimmed session's game: the one case that needs a text
  // of its own.
  playactivity::Text edited;
  if (row.edited) {
    edited += game.text();
    edited += " (edited)";
  }
  // An imported session is a total another tracker measured up to its last
  // play: when it began is not known.
  const Value start = momentOrNull(row.hasStart, row.start);
  const Value end = momentOrNull(s.hasEnd, s.end);
  const Value values[] = {
      numberOrNull(row.hasGame, row.gameId),
      textOrNull(s.game.hasName, s.game.name),
      textOrNull(s.game.hasPath, s.game.filePath),
      row.imported ? start.shownAs("imported") : start,
      numberOrNull(row.hasStart, row.start),
      row.open ? end.shownAs("open") : end,
      numberOrNull(s.hasEnd, s.end),
      numberOrNull(!row.open, row.playTime).shownAs(length.text),
      Value::boolean(row.open),
      Value::boolean(row.interrupted),
      Value::boolean(row.imported),
      Value::integer(row.number),
      Value::boolean(row.edited),
      Value::text(row.edited && !edited.failed() ? edited.view() : game.text()),
  };
  out.addRow(values);
}

// Writes every session of the record, oldest first; the document is closed
// only when every row was read, so a failure leaves it visibly cut.
int writeSessions(PlayRecord& record, Formatter& out) {
  Games games;
  if (!record.readGames(games)) return reportReadFailure(record);
  out.beginRows(nullptr, 0, kSessions);
  const bool read = playactivity::forEachSession(record, playactivity::SessionOrder::ByStart,
                                                 [&](const SessionRow& row) {
                                                   Session session{row, {}, false, 0};
                                                   if (row.hasGame) session.game = games.find(row.gameId);
                                                   session.hasEnd = playactivity::endOf(row, session.end);
                                                   addSession(out, session);
                                                   return true;
                                                 });
  if (!read) return reportReadFailure(record);
  out.endRows();
  return kDone;
}

int writeEmptyHistory(Formatter& out) {
  out.beginRows(nullptr, 0, kSessions);
  out.endRows();
  return kDone;
}

int history(const History& values) {
  Formatter output(stdout, values.format);
  PlayRecord record;
  // A path whose relative form does not fit names no game the library knows.
  if (values.path != nullptr && !record.narrowToGame(values.path)) return writeEmptyHistory(output);
  switch (openRecord(record)) {
    case playactivity::Opening::Missing:
      return writeEmptyHistory(output);
    case playactivity::Opening::Failed:
      return kFailed;
    case playactivity::Opening::Opened:
      break;
  }
  return writeSessions(record, output);
}

}  // namespace

extern const Command kHistoryCommand = makeCommand<History, history>(
    syntaxOf("history", "every session (of all games, or of the game at PATH), oldest first", kOptions, kOperands),
    0);

}  // namespace playactivity_cli
