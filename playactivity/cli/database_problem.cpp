#include "database_problem.h"

#include <cstdio>
#include <cstring>

#include "sqlite_owners.h"

namespace playactivity_cli {

void reportOpenFailure(sqlite3* db) {
  // The system's reason (a missing folder, a folder in the file's place, no
  // permission) says more than SQLite's "unable to open database file".
  const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
  std::fprintf(stderr, "playactivity: cannot open %s: %s\n", kDatabasePath,
               error != 0 ? std::strerror(error) : sqlite3_errmsg(db));
}

bool reportUnopenableDatabase() {
  // SQLite is asked again rather than the library's steps repeated. Without
  // SQLITE_OPEN_CREATE: a file that the library could not make is reported
  // as missing, and none is made here.
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(kDatabasePath, &opened, SQLITE_OPEN_READWRITE, nullptr);
  fw::Connection db(opened);
  if (rc == SQLITE_OK) return false;
  reportOpenFailure(db.get());
  return true;
}

void noteUnopenableDatabase() { reportUnopenableDatabase(); }

}  // namespace playactivity_cli
