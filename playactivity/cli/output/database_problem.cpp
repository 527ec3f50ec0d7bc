/*
 * Turns what the core tells of a database problem into one line through reportFailure. Damage goes
 * through reportDamage, so the path and the repair hint are worded in one place, while other
 * problems keep the core's own text. The functions that return bool print only when they return
 * true.
 */
#include "database_problem.h"

#include "command_line.h"
#include "database_health.h"

namespace playactivity_cli {

// The text goes in as an argument, not as the format, so a '%' in it prints as it is.
int reportProblem(const playactivity::Problem& problem) { return reportFailure("%s", problem.text); }

bool reportUnopenableDatabase() {
  const playactivity::Problem problem = playactivity::openProblem();
  if (problem.happened()) reportProblem(problem);
  return problem.happened();
}

int reportReadFailure(const playactivity::PlayRecord& record) {
  const playactivity::Problem problem = record.readProblem();
  if (playactivity::isDamage(problem.code)) return reportDamage(problem.code);
  return reportProblem(problem);
}

playactivity::Opening openRecord(playactivity::PlayRecord& record) {
  const playactivity::Opening opening = record.open();
  if (opening == playactivity::Opening::Failed) reportProblem(record.openProblem());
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
