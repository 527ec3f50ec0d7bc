#include "history.h"

#include <sqlite3.h>

#include <ctime>

#include "card_paths.h"
#include "database_problem.h"
#include "duration_text.h"
#include "exit_status.h"
#include "game_lookup.h"
#include "play_activity.h"
#include "play_record.h"
#include "record_writer.h"
#include "database.h"
#include "schema.h"
#include "session_clock.h"
#include "sqlite_owners.h"

namespace playactivity_cli {

namespace {

// The game of one path is found as the library finds it (game_lookup.h), but
// an orphan row is never adopted: a read writes nothing. A session is
// interrupted when its clock record (session_clock.h) says so; a database
// without the clock table has none.
#define HISTORY_SELECT(interrupted)                                                    \
  "SELECT play_activity.rom_id, r.name, r.file_path, play_activity.created_at, "       \
  "play_activity.play_time, " interrupted " "                                          \
  "FROM play_activity LEFT JOIN rom AS r ON r.id = play_activity.rom_id "
#define HISTORY_INTERRUPTED                                                            \
  "EXISTS (SELECT 1 FROM play_activity_clock WHERE " PLAY_ACTIVITY_CLOCK_MATCHES       \
  " AND play_activity_clock.interrupted = 1)"
#define HISTORY_OF_ONE_GAME "WHERE play_activity.rom_id = (" PLAY_ACTIVITY_GAME_ID_BY_PATH("?1") ") "
#define HISTORY_ORDER "ORDER BY play_activity.created_at, play_activity.rowid;"

// [with the clock table][of one game]
constexpr const char* kSessionQueries[2][2] = {
    {HISTORY_SELECT("0") HISTORY_ORDER, HISTORY_SELECT("0") HISTORY_OF_ONE_GAME HISTORY_ORDER},
    {HISTORY_SELECT(HISTORY_INTERRUPTED) HISTORY_ORDER,
     HISTORY_SELECT(HISTORY_INTERRUPTED) HISTORY_OF_ONE_GAME HISTORY_ORDER},
};
enum Column { kGameId, kName, kFilePath, kCreatedAt, kPlayTime, kInterrupted };

constexpr const char* kFieldNames[] = {"game_id", "name",    "file_path", "start", "start_unix",
                                       "end",     "end_unix", "play_time", "open",
                                       "interrupted"};
constexpr size_t kFieldCount = sizeof kFieldNames / sizeof kFieldNames[0];

using fw::Connection;
using fw::Statement;

// A whole number that may be missing (a NULL column, an end that overflows).
struct Seconds {
  bool known = false;
  long long value = 0;
};

struct Session {
  Value gameId = Value::null();
  Value name = Value::null();
  Value filePath = Value::null();
  Seconds start;
  Seconds playTime;  // unknown while the session is open
  bool open = false;
  bool interrupted = false;  // closed after its boot had ended: its length is a lower bound
  Seconds end;
};

// "YYYY-MM-DDTHH:MM:SSZ"; the UTC form of ISO 8601.
struct UtcText {
  char text[72] = "";  // room for any int fields, which the range check rules out
  bool valid = false;
};

UtcText utcText(const Seconds& seconds) {
  UtcText out;
  if (!seconds.known) return out;
  const auto time = static_cast<std::time_t>(seconds.value);
  std::tm fields{};
  // Four-digit years only; beyond them ISO 8601 needs an agreed expansion.
  if (gmtime_r(&time, &fields) == nullptr || fields.tm_year < -1900 || fields.tm_year > 9999 - 1900) {
    return out;
  }
  std::snprintf(out.text, sizeof out.text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  out.valid = true;
  return out;
}

Value columnValue(sqlite3_stmt* row, int column) {
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
      return Value::null();
    case SQLITE_INTEGER:
      return Value::integer(sqlite3_column_int64(row, column));
    default: {
      // Texts keep their bytes, NUL bytes included.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      const int size = sqlite3_column_bytes(row, column);
      return bytes ? Value::text(std::string_view(bytes, static_cast<size_t>(size))) : Value::null();
    }
  }
}

Seconds columnSeconds(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return {};
  return {true, sqlite3_column_int64(row, column)};
}

// The end of a closed session is its start plus its length. (updated_at is
// the database clock at the close, which may have jumped meanwhile.)
Seconds endOf(const Seconds& start, const Seconds& playTime) {
  Seconds end;
  end.known = start.known && playTime.known &&
              !__builtin_add_overflow(start.value, playTime.value, &end.value);
  return end;
}

// The texts stay valid until the statement steps again.
Session readSession(sqlite3_stmt* row) {
  Session s;
  s.gameId = columnValue(row, kGameId);
  s.name = columnValue(row, kName);
  s.filePath = columnValue(row, kFilePath);
  s.start = columnSeconds(row, kCreatedAt);
  s.playTime = columnSeconds(row, kPlayTime);
  s.open = !s.playTime.known;
  s.interrupted = sqlite3_column_int(row, kInterrupted) != 0;
  s.end = endOf(s.start, s.playTime);
  return s;
}

Value secondsValue(const Seconds& seconds) {
  return seconds.known ? Value::integer(seconds.value) : Value::null();
}

class HistoryOutput {
 public:
  HistoryOutput(std::FILE* out, Format format)
      : out_(out), format_(format), records_(out, format, "sessions", kFieldNames, kFieldCount) {}

  void begin() {
    if (format_ != Format::Text) records_.begin();
  }
  void end() {
    if (format_ != Format::Text) records_.end();
  }
  void session(const Session& s) {
    if (format_ == Format::Text) {
      writeLine(s);
      return;
    }
    const UtcText start = utcText(s.start);
    const UtcText end = utcText(s.end);
    const Value values[kFieldCount] = {
        s.gameId,
        s.name,
        s.filePath,
        start.valid ? Value::text(start.text) : Value::null(),
        secondsValue(s.start),
        end.valid ? Value::text(end.text) : Value::null(),
        secondsValue(s.end),
        secondsValue(s.playTime),
        Value::boolean(s.open),
        Value::boolean(s.interrupted),
    };
    records_.record(values);
  }

 private:
  // START  END  PLAY_TIME  GAME, one line per session: control bytes of the
  // game's path show as '?', so that every session stays on its own line.
  void writeLine(const Session& s) {
    const UtcText start = utcText(s.start);
    const UtcText end = utcText(s.end);
    char length[fw::kDurationTextSize] = "-";
    if (s.playTime.known) serializeTime(length, static_cast<int>(s.playTime.value));
    // An interrupted session played at least its length: "1h 2m+".
    if (s.interrupted) std::strncat(length, "+", sizeof length - std::strlen(length) - 1);
    std::fprintf(out_, "%-20s  %-20s  %-8s  ", start.valid ? start.text : "-",
                 s.open ? "open" : (end.valid ? end.text : "-"), length);
    writeGame(s);
    std::fputc('\n', out_);
  }

  void writeGame(const Session& s) {
    const Value& game = s.filePath.kind() == Value::Kind::Text ? s.filePath : s.name;
    if (game.kind() != Value::Kind::Text) {
      // A session whose game has no row in the rom table.
      if (s.gameId.kind() == Value::Kind::Integer) {
        std::fprintf(out_, "(game %lld)", s.gameId.number());
      } else {
        std::fputs("(no game)", out_);
      }
      return;
    }
    for (const char c : game.text()) {
      std::fputc(static_cast<unsigned char>(c) < 0x20 ? '?' : c, out_);
    }
  }

  std::FILE* out_;
  Format format_;
  RecordWriter records_;
};

int reportFailure(sqlite3* db) {
  std::fprintf(stderr, "playactivity: %s: %s\n", kDatabasePath,
               db ? sqlite3_errmsg(db) : "out of memory");
  return kFailed;
}

// Steps the statement to its end, writing each session; the document is
// closed only when every row was read, so a failure leaves it visibly cut.
int writeSessions(sqlite3* db, sqlite3_stmt* stmt, HistoryOutput& output) {
  output.begin();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) output.session(readSession(stmt));
  if (rc != SQLITE_DONE) return reportFailure(db);
  output.end();
  return kDone;
}

int writeEmptyHistory(HistoryOutput& output) {
  output.begin();
  output.end();
  return kDone;
}

}  // namespace

int writeHistory(const Invocation& invocation, std::FILE* out) {
  HistoryOutput output(out, invocation.format);
  char relativePath[PLAY_ACTIVITY_REL_PATH_SIZE] = "";
  // A path whose relative form does not fit names no game the library knows.
  if (invocation.path != nullptr && !__ensure_rel_path(relativePath, invocation.path)) {
    return writeEmptyHistory(output);
  }
  Connection db;
  const Opening opening = openForReading(db);
  if (opening == Opening::Missing) return writeEmptyHistory(output);
  if (opening == Opening::Failed) return kFailed;

  sqlite3_stmt* prepared = nullptr;
  const char* sql = kSessionQueries[playactivity::hasTable(db.get(), playactivity::kClockTable)][invocation.path != nullptr];
  if (sqlite3_prepare_v2(db.get(), sql, -1, &prepared, nullptr) != SQLITE_OK) {
    return reportFailure(db.get());
  }
  Statement stmt(prepared);
  if (invocation.path != nullptr &&
      sqlite3_bind_text(stmt.get(), 1, relativePath, -1, SQLITE_STATIC) != SQLITE_OK) {
    return reportFailure(db.get());
  }
  return writeSessions(db.get(), stmt.get(), output);
}

}  // namespace playactivity_cli
