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
#include "time_text.h"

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
using playactivity::TimeText;

constexpr const char* kFieldNames[] = {"game_id", "name",    "file_path", "start", "start_unix",
                                       "end",     "end_unix", "play_time", "open",
                                       "interrupted", "imported"};
constexpr size_t kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

// A session as history shows it: the row and its game's names.
struct Session {
  const SessionRow& row;
  GameNames game;
  bool hasEnd;
  long long end;
};

Value textOrNull(bool has, std::string_view text) { return has ? Value::text(text) : Value::null(); }
Value numberOrNull(bool has, long long number) { return has ? Value::integer(number) : Value::null(); }
Value timeOrNull(const TimeText& time) { return time.valid ? Value::text(time.text) : Value::null(); }

// START  END  PLAY_TIME  GAME for people, one line per session in local
// time; a document of the sessions for scripts.
class HistoryOutput {
 public:
  HistoryOutput(std::FILE* out, Format format) : out_(out, format) {}

  void begin() {
    out_.begin(nullptr, 0, &kSessions);
    out_.beginTable(kColumns, kColumnCount);
  }
  void end() { out_.end(); }
  void session(const Session& s) {
    if (out_.forPeople()) {
      writeLine(s);
    } else {
      writeRecord(s);
    }
  }

 private:
  static constexpr Collection kSessions{"sessions", kFieldNames, kFieldCount};
  static constexpr size_t kColumnCount = 4;
  static constexpr Column kColumns[kColumnCount] = {
      {nullptr, 23, false}, {nullptr, 23, false}, {nullptr, 8, false}, {nullptr, 0, false}};

  void writeLine(const Session& s) {
    const SessionRow& row = s.row;
    fw::DurationText length = {"-"};
    if (!row.open) length = fw::durationText(row.playTime);
    // An interrupted session played at least its length: "1h 2m+".
    if (row.interrupted) std::strncat(length.text, "+", sizeof length.text - std::strlen(length.text) - 1);
    // An imported session is a total another tracker measured up to its
    // last play: when it began is not known.
    const TimeText start = playactivity::shownMoment(row.hasStart, row.start);
    const TimeText end = playactivity::shownMoment(s.hasEnd, s.end);
    const GameLabel game(s.game, row.game());
    const Value cells[kColumnCount] = {
        Value::text(row.imported ? "imported" : start.text),
        Value::text(row.open ? "open" : end.text),
        Value::text(length.text),
        Value::text(game.text()),
    };
    out_.row(cells);
  }

  void writeRecord(const Session& s) {
    const SessionRow& row = s.row;
    // The values below point into these texts.
    const TimeText start = playactivity::utcText(row.start);
    const TimeText end = playactivity::utcText(s.end);
    const Value values[kFieldCount] = {
        numberOrNull(row.hasGame, row.gameId),
        textOrNull(s.game.hasName, s.game.name),
        textOrNull(s.game.hasPath, s.game.filePath),
        row.hasStart ? timeOrNull(start) : Value::null(),
        numberOrNull(row.hasStart, row.start),
        s.hasEnd ? timeOrNull(end) : Value::null(),
        numberOrNull(s.hasEnd, s.end),
        numberOrNull(!row.open, row.playTime),
        Value::boolean(row.open),
        Value::boolean(row.interrupted),
        Value::boolean(row.imported),
    };
    out_.record(values);
  }

  Formatter out_;
};

// Writes every session of the record, oldest first; the document is closed
// only when every row was read, so a failure leaves it visibly cut.
int writeSessions(PlayRecord& record, HistoryOutput& output) {
  Games games;
  if (!record.readGames(games)) return reportReadFailure(record);
  output.begin();
  const bool read = playactivity::forEachSession(record, playactivity::SessionOrder::ByStart,
                                                 [&](const SessionRow& row) {
                                                   Session session{row, {}, false, 0};
                                                   if (row.hasGame) session.game = games.find(row.gameId);
                                                   session.hasEnd = playactivity::endOf(row, session.end);
                                                   output.session(session);
                                                   return true;
                                                 });
  if (!read) return reportReadFailure(record);
  output.end();
  return kDone;
}

int writeEmptyHistory(HistoryOutput& output) {
  output.begin();
  output.end();
  return kDone;
}

int history(const History& values) {
  HistoryOutput output(stdout, values.format);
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
