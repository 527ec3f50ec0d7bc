// The reader of RetroArch's runtime logs over arbitrary files. It must never
// fail on any input, and what it accepts must be what the file says: the
// "runtime" text written back as H:MM:SS and the "last_played" text written
// back from the Unix time (in UTC, the fuzzer's time zone) are the texts
// that SQLite's JSON functions find in the file.
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <string_view>

#include "carry/runtime_log.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

sqlite3* memory = nullptr;

std::string member(std::string_view text, const char* path) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(memory, "SELECT json_extract(?1, ?2)", -1, &stmt, nullptr) == SQLITE_OK);
  sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, path, -1, SQLITE_STATIC);
  check(sqlite3_step(stmt) == SQLITE_ROW);
  const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  std::string out(value ? value : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  check(sqlite3_open(":memory:", &memory) == SQLITE_OK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  playactivity::RuntimeLog log;
  if (playactivity::readRuntimeLog(memory, text, log) != nullptr) return 0;

  check(log.runtimeSeconds >= 0);
  char runtime[64];
  snprintf(runtime, sizeof runtime, "%lld:%02lld:%02lld", log.runtimeSeconds / 3600,
           log.runtimeSeconds / 60 % 60, log.runtimeSeconds % 60);
  // Hours may have been written with leading zeros.
  std::string written = member(text, "$.runtime");
  while (written.size() > 1 && written[0] == '0' && written[1] != ':') written.erase(0, 1);
  check(written == runtime);

  const time_t lastPlayed = static_cast<time_t>(log.lastPlayed);
  struct tm fields;
  check(gmtime_r(&lastPlayed, &fields) != nullptr);
  char lastPlayedText[64];
  snprintf(lastPlayedText, sizeof lastPlayedText, "%04d-%02d-%02d %02d:%02d:%02d",
           fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
           fields.tm_sec);
  check(member(text, "$.last_played") == lastPlayedText);
  return 0;
}
