#include "runtime_log.h"

#include <ctime>

#include "database.h"

namespace playactivity {

namespace {

// json_type of the whole text and of each member, and the members; the
// CASE keeps the JSON functions off a text that is not JSON.
constexpr char kLogMembers[] =
    "SELECT ok, CASE WHEN ok THEN json_type(?1) END, "
    "CASE WHEN ok THEN json_type(?1, '$.runtime') END, "
    "CASE WHEN ok THEN json_extract(?1, '$.runtime') END, "
    "CASE WHEN ok THEN json_type(?1, '$.last_played') END, "
    "CASE WHEN ok THEN json_extract(?1, '$.last_played') END "
    "FROM (SELECT json_valid(?1) AS ok);";
enum Column { kValid, kType, kRuntimeType, kRuntime, kLastPlayedType, kLastPlayed };

// A run of `count` digits at text[at] as a number; false for anything else.
bool digits(std::string_view text, size_t at, size_t count, long long& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::string_view columnText(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column)))
              : std::string_view();
}

bool isText(sqlite3_stmt* row, int column) { return columnText(row, column) == "text"; }

}  // namespace

bool parseRuntime(std::string_view text, long long& seconds) {
  // Hours have at least one digit and, here, at most nine (over 100,000
  // years), so the sum cannot overflow.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 9 || text.size() != colon + 6 ||
      text[colon + 3] != ':') {
    return false;
  }
  long long hours, minutes, secs;
  if (!digits(text, 0, colon, hours) || !digits(text, colon + 1, 2, minutes) ||
      !digits(text, colon + 4, 2, secs) || minutes > 59 || secs > 59) {
    return false;
  }
  seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

bool parseLastPlayed(std::string_view text, long long& unixSeconds) {
  long long year, month, day, hour, minute, second;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
      !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute) ||
      !digits(text, 17, 2, second)) {
    return false;
  }
  std::tm fields{};
  fields.tm_year = static_cast<int>(year) - 1900;
  fields.tm_mon = static_cast<int>(month) - 1;
  fields.tm_mday = static_cast<int>(day);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  fields.tm_isdst = -1;  // the local rules say whether summer time applied
  const std::tm asked = fields;
  const std::time_t time = std::mktime(&fields);
  // mktime moves a day or time that does not exist (February 30th, 25:00)
  // to one that does; such a text is not a time the log could hold.
  if (time == static_cast<std::time_t>(-1) || fields.tm_year != asked.tm_year ||
      fields.tm_mon != asked.tm_mon || fields.tm_mday != asked.tm_mday ||
      fields.tm_min != asked.tm_min || fields.tm_sec != asked.tm_sec) {
    return false;
  }
  unixSeconds = static_cast<long long>(time);
  return true;
}

const char* readRuntimeLog(sqlite3* db, std::string_view text, RuntimeLog& out) {
  if (text.empty()) return "the file is empty";
  if (text.size() > kMaxRuntimeLogBytes) return "the file is too large for a runtime log";
  const Statement stmt = prepare(quietly(db), kLogMembers);
  if (!stmt) return "the JSON functions are not available";
  sqlite3_bind_text(stmt.get(), 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return "the file cannot be read as JSON";
  sqlite3_stmt* row = stmt.get();
  if (sqlite3_column_int(row, kValid) == 0) return "not JSON";
  if (columnText(row, kType) != "object") return "not a JSON object";
  if (!isText(row, kRuntimeType)) return "no \"runtime\" text";
  if (!isText(row, kLastPlayedType)) return "no \"last_played\" text";
  if (!parseRuntime(columnText(row, kRuntime), out.runtimeSeconds)) {
    return "\"runtime\" is not H:MM:SS";
  }
  if (!parseLastPlayed(columnText(row, kLastPlayed), out.lastPlayed)) {
    return "\"last_played\" is not a time YYYY-MM-DD HH:MM:SS";
  }
  return nullptr;
}

}  // namespace playactivity
