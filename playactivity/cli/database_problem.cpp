#include "database_problem.h"

#include <cstring>

#include "command_line.h"

namespace playactivity_cli {

const char* openProblemReason(const playactivity::OpenProblem& problem) {
  return problem.systemError != 0 ? std::strerror(problem.systemError) : sqlite3_errstr(problem.code);
}

void reportOpenFailure(const playactivity::OpenProblem& problem) {
  reportFailure("cannot open %s: %s", kDatabasePath, openProblemReason(problem));
}

void reportOpenFailure(sqlite3* db) { reportOpenFailure(playactivity::openProblemOf(db)); }

bool reportUnopenableDatabase() {
  const playactivity::OpenProblem problem = playactivity::openProblem();
  if (problem.unopenable) reportOpenFailure(problem);
  return problem.unopenable;
}

int reportReadFailure(const playactivity::PlayRecord& record) {
  return reportFailure("%s: %s", kDatabasePath, record.failureReason());
}

playactivity::Opening openRecord(playactivity::PlayRecord& record) {
  const playactivity::Opening opening = record.open();
  if (opening == playactivity::Opening::Failed) reportOpenFailure(record.openProblem());
  return opening;
}

}  // namespace playactivity_cli
