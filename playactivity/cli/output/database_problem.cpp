#include "database_problem.h"

#include "command_line.h"
#include "database_health.h"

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
  if (playactivity::isDamage(record.failureCode())) return reportDamage(record.failureCode());
  return reportFailure("%s: %s", kDatabasePath, record.failureReason());
}

playactivity::Opening openRecord(playactivity::PlayRecord& record) {
  const playactivity::Opening opening = record.open();
  if (opening == playactivity::Opening::Failed) reportOpenFailure(record.openProblem());
  return opening;
}

int reportDamage(int code) {
  return reportFailure("%s is damaged: %s (run playactivity repair)", kDatabasePath,
                       playactivity::damageReason(code));
}

bool reportDamagedDatabase() {
  const playactivity::HealthCheck check =
      playactivity::checkDatabase({nullptr, nullptr}, playactivity::CheckDepth::Bounded);
  // A file without the tables is no damage here: the library's lines tell it.
  if (check.health != playactivity::Health::Damaged || check.code == SQLITE_OK) return false;
  reportDamage(check.code);
  return true;
}

void noteUnopenableDatabase() { reportUnopenableDatabase(); }

}  // namespace playactivity_cli
