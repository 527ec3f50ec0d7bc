#include "database_health.h"

#include <cstdio>
#include <string_view>

#include "schema.h"

namespace playactivity {

namespace {


// The tables without which the library has nothing to read or write into.
constexpr const char* kRequiredTables[] = {"rom", "play_activity"};

void tell(FindingSink sink, const char* finding) {
  if (sink.take != nullptr) sink.take(sink.context, finding);
}

long long fileSize(sqlite3* db) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return -1;
  }
  return size;
}

// The header and the schema read, and the file as long as the pages the
// header counts: a few reads, whatever the file's size.
int shallowCheck(sqlite3* db, FindingSink sink) {
  const long long pages = queryNumber(quietly(db), "PRAGMA main.page_count;", -1);
  if (pages < 0 || queryNumber(quietly(db), "SELECT count(*) FROM main.sqlite_schema;", -1) < 0) {
    const int rc = sqlite3_errcode(db);
    tell(sink, sqlite3_errmsg(db));
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  const long long pageSize = queryNumber(quietly(db), "PRAGMA main.page_size;", 0);
  const long long size = fileSize(db);
  if (size >= 0 && size < pages * pageSize) {
    tell(sink, "the file is shorter than the pages its header counts");
    return SQLITE_CORRUPT;
  }
  return SQLITE_OK;
}

}  // namespace

int quickCheck(sqlite3* db, FindingSink sink) {
  char sql[64];
  std::snprintf(sql, sizeof sql, "PRAGMA main.quick_check(%d);", kMaxFindings);
  const Statement stmt = prepare(quietly(db), sql);
  if (!stmt) {
    tell(sink, sqlite3_errmsg(db));
    return sqlite3_errcode(db);
  }
  bool whole = false;
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const char* line = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (line == nullptr) continue;
    // A whole file gives the one row "ok".
    whole = std::string_view(line) == "ok";
    if (!whole) tell(sink, line);
  }
  if (rc != SQLITE_DONE) {
    tell(sink, sqlite3_errmsg(db));
    return rc;
  }
  return whole ? SQLITE_OK : SQLITE_CORRUPT;
}

HealthCheck checkDatabase(FindingSink sink, CheckDepth depth) {
  HealthCheck check;
  Connection db;
  switch (openForReading(db, check.problem)) {
    case Opening::Missing:
      check.health = Health::Missing;
      return check;
    case Opening::Failed:
      check.health = Health::Unopenable;
      return check;
    case Opening::Opened:
      break;
  }
  const bool everyPage = depth == CheckDepth::EveryPage || fileSize(db.get()) <= kEveryPageBytes;
  const int rc = everyPage ? quickCheck(db.get(), sink) : shallowCheck(db.get(), sink);
  if (rc != SQLITE_OK) {
    if (!isDamage(rc)) {
      // Not the file's fault (another program's lock held past the wait, no
      // memory): it cannot be checked now.
      check.problem = openProblemOf(db.get());
      check.health = Health::Unopenable;
      return check;
    }
    check.health = Health::Damaged;
    check.code = rc & 0xff;
    return check;
  }
  for (const char* table : kRequiredTables) {
    if (hasTable(db.get(), table)) continue;
    char finding[64];
    std::snprintf(finding, sizeof finding, "the table %s is missing", table);
    tell(sink, finding);
    check.health = Health::Damaged;
  }
  return check;
}

const char* damageReason(int code) { return sqlite3_errstr(code); }

}  // namespace playactivity
