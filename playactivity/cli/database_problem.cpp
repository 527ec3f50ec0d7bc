/*
 * Turns a failed open or read of the database into one line on standard error that names
 * kDatabasePath and the reason.
 */
#include "database_problem.h"

#include "command_line.h"

namespace playactivity_cli {

void reportOpenFailure(const playactivity::OpenProblem& problem) {
  reportFailure("cannot open %s: %s", kDatabasePath, openProblemReason(problem));
}

bool reportUnopenableDatabase() {
  const playactivity::OpenProblem problem = playactivity::openProblem();
  if (problem.unopenable) reportOpenFailure(problem);
  return problem.unopenable;
}

int reportReadFailure(const playactivity::PlayRecord& record) {
  return reportFailure("%s: %s", kDatabasePath, record.failureReason());
}

// Only Failed prints a line; any other result reaches the caller silently, to be handled there.
playactivity::Opening openRecord(playactivity::PlayRecord& record) {
  const playactivity::Opening opening = record.open();
  if (opening == playactivity::Opening::Failed) reportOpenFailure(record.openProblem());
  return opening;
}

// Drops the bool so that the function fits the void handler type AfterMessages.
void noteUnopenableDatabase() { reportUnopenableDatabase(); }

}  // namespace playactivity_cli
