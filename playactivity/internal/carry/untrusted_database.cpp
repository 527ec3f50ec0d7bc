#include "untrusted_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "database.h"
#include "lock_wait.h"
#include "play_tables.h"
#include "sqlite_calls.h"

namespace playactivity {

namespace {

// A URI filename holds the path percent-encoded; "?mode=ro" then opens it
// read-only, so that nothing (not even a journal) is ever made beside it.
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kUriSize = sizeof "file:" + 3 * kMaxPathBytes + sizeof "?mode=ro";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

void writeUri(char* uri, const char* path) {
  static const char kHex[] = "0123456789ABCDEF";
  char* out = uri + std::strlen(std::strcpy(uri, "file:"));
  for (const char* p = path; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (isUnreserved(c)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    }
  }
  std::strcpy(out, "?mode=ro");
}

// SQLite's own advice for databases from elsewhere. The limits leave room
// for every row the library writes (paths below 512 bytes) and for this
// program's statements, and little for anything else.
void armour(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1000000);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 100);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 3);
  sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25000);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 10);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
}

bool refuse(Problem& problem, const char* path, const char* what, const char* detail = nullptr) {
  describeProblem(problem, "%s: %s%s%s", path, what, detail ? ": " : "", detail ? detail : "");
  return false;
}

// The first column of the first row as text into `out`; false (with SQLite's
// message in `out`) when the statement fails.
bool firstText(sqlite3* db, const char* sql, char* out, size_t size) {
  const Statement stmt = prepare(quietly(db), sql);
  const int rc = stmt ? sqlite3_step(stmt.get()) : SQLITE_ERROR;
  const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(stmt.get(), 0) : nullptr;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::snprintf(out, size, "%s", sqlite3_errmsg(db));
    return false;
  }
  std::snprintf(out, size, "%s", text ? reinterpret_cast<const char*>(text) : "");
  return true;
}

bool checkSchema(sqlite3* db, const char* path, Problem& problem) {
  char text[256];
  // The library never sets a schema version; a file that has one was written
  // by a newer program, whose rows this one may misread.
  if (!firstText(db, "PRAGMA user_version;", text, sizeof text)) {
    return refuse(problem, path, "not a play-activity database", text);
  }
  if (std::strcmp(text, "0") != 0) {
    char version[300];
    std::snprintf(version, sizeof version, "schema version %s", text);
    return refuse(problem, path, "a newer or unknown schema", version);
  }
  const char* missing = nullptr;
  switch (checkPlayTables(db, &missing)) {
    case PlayTables::Present:
      return true;
    case PlayTables::Missing:
      return refuse(problem, path, "an unknown schema", missing);
    case PlayTables::Unreadable:
      break;
  }
  return refuse(problem, path, "not a play-activity database", sqlite3_errmsg(db));
}

}  // namespace

sqlite3* openUntrustedDatabase(const char* path, Problem& problem) {
  struct stat st{};
  if (stat(path, &st) != 0) {
    refuse(problem, path, "cannot open", std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    refuse(problem, path, "not a database file");
    return nullptr;
  }
  if (std::strlen(path) > kMaxPathBytes) {
    refuse(problem, path, "the path is too long");
    return nullptr;
  }
  char uri[kUriSize];
  writeUri(uri, path);

  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(uri, &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Connection db(opened);
  if (rc != SQLITE_OK) {
    refuse(problem, path, "cannot open", db ? sqlite3_errmsg(db.get()) : "out of memory");
    return nullptr;
  }
  armour(db.get());
  // Its owner's programs may still be writing to it: wait as they do.
  fw::waitForLocks(db.get());
  fw::execute(db.get(), "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0;");

  char result[256];
  if (!firstText(db.get(), "PRAGMA quick_check(1);", result, sizeof result)) {
    refuse(problem, path, "not a database, or a damaged one", result);
    return nullptr;
  }
  if (std::strcmp(result, "ok") != 0) {
    refuse(problem, path, "a damaged database", result);
    return nullptr;
  }
  if (!checkSchema(db.get(), path, problem)) return nullptr;
  return db.release();
}

}  // namespace playactivity
