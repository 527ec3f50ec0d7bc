#include "database_problem.h"

#include <cstdio>
#include <cstring>

#include "exit_status.h"

namespace playactivity_cli {

const char* openProblemReason(const playactivity::OpenProblem& problem) {
  return problem.systemError != 0 ? std::strerror(problem.systemError) : sqlite3_errstr(problem.code);
}

void reportOpenFailure(const playactivity::OpenProblem& problem) {
  std::fprintf(stderr, "playactivity: cannot open %s: %s\n", kDatabasePath, openProblemReason(problem));
}

void reportOpenFailure(sqlite3* db) { reportOpenFailure(playactivity::openProblemOf(db)); }

bool reportUnopenableDatabase() {
  const playactivity::OpenProblem problem = playactivity::openProblem();
  if (problem.unopenable) reportOpenFailure(problem);
  return problem.unopenable;
}

int reportReadFailure(const playactivity::PlayRecord& record) {
  std::fprintf(stderr, "playactivity: %s: %s\n", kDatabasePath, record.failureReason());
  return kFailed;
}

playactivity::Opening openRecord(playactivity::PlayRecord& record) {
  const playactivity::Opening opening = record.open();
  if (opening == playactivity::Opening::Failed) reportOpenFailure(record.openProblem());
  return opening;
}

void noteUnopenableDatabase() { reportUnopenableDatabase(); }

}  // namespace playactivity_cli
