#include "core_failures.h"

#include <cstdarg>
#include <cstdio>

#include "command_line.h"
#include "database_problem.h"
#include "exit_status.h"

namespace playactivity_cli {

namespace {

bool gTold = false;

// The card's file cannot be opened: the program asks again why, for the
// system's reason (SQLite's message says only "unable to open database
// file").
void cannotOpen(const char* message) {
  // A command that opens the file twice (list: the total and the games)
  // says it once.
  if (gTold) return;
  gTold = true;
  if (!reportUnopenableDatabase()) reportFailure("cannot open %s: %s", kDatabasePath, message);
}

// Follows a failed open, which has been told.
void notOpen() {}

void notPrepared(sqlite3* db, const char*) {
  gTold = true;
  const int code = sqlite3_extended_errcode(db);
  if (playactivity::isDamage(code)) {
    reportDamage(code);
  } else {
    reportFailure("%s: %s", kDatabasePath, sqlite3_errmsg(db));
  }
}

void damaged(sqlite3* db, const char*) {
  gTold = true;
  reportDamage(sqlite3_extended_errcode(db));
}

}  // namespace

const playactivity::FailureReport kCommandFailures = {cannotOpen, notOpen, notPrepared, damaged};

bool coreFailureTold() { return gTold; }

int reportWriteFailure(int rc, const char* format, ...) {
  if (gTold) return kFailed;
  gTold = true;
  char what[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(what, sizeof what, format, arguments);
  va_end(arguments);
  return reportFailure("%s in %s: %s", what, kDatabasePath, playactivity::writeFailureReason(rc));
}

}  // namespace playactivity_cli
