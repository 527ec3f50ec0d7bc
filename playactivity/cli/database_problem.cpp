#include "database_problem.h"

#include <cstdio>

#include "exit_status.h"

namespace playactivity_cli {

void reportOpenFailure(const playactivity::OpenProblem& problem) {
  std::fprintf(stderr, "playactivity: cannot open %s: %s\n", kDatabasePath, openProblemReason(problem));
}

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
