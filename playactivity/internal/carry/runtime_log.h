// One RetroArch runtime log (*.lrtl): a small JSON object whose members
// "runtime" ("H:MM:SS", hours unbounded) and "last_played"
// ("YYYY-MM-DD HH:MM:SS", local time) say how long a game was played in all
// and when it was last played. The JSON is read with SQLite's own JSON
// functions; only the two texts' fixed forms are read here.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace playactivity {

// The largest log read: real ones are well below 100 bytes.
constexpr size_t kMaxRuntimeLogBytes = 64 * 1024;

struct RuntimeLog {
  long long runtimeSeconds = 0;
  long long lastPlayed = 0;  // Unix seconds of "last_played" in local time
};

// Reads the log's text `text` with the JSON functions of `db` (any
// connection; an in-memory one will do). Null when it is a log, else why it
// is not one (a text of its own, never freed).
const char* readRuntimeLog(sqlite3* db, std::string_view text, RuntimeLog& out);

// "H:MM:SS" to seconds; false for any other form.
bool parseRuntime(std::string_view text, long long& seconds);
// "YYYY-MM-DD HH:MM:SS" in local time to Unix seconds; false for any other
// form or a time that does not exist.
bool parseLastPlayed(std::string_view text, long long& unixSeconds);

}  // namespace playactivity
