// Report workload: the play report's page on the card, written round after
// round, each round after more play (so each page differs from the last):
// by `playactivity report -o` in even rounds, and in odd rounds by
// `playactivity run --report` once its game has ended (the session's writes
// first, then the page). The page is replaced whole: a temporary file of its
// own beside it, renamed over it.
//
// Judged at each crash point:
//   durable:     after a report returned, the page is that report's;
//   whole:       the page read directly is absent (before the first report
//                returned; or empty, as a cut in the first page's rename
//                leaves its new name before its entry is filled in), the
//                last returned report's, or the one under way's; never a
//                part of one;
//   recoverable: the next report writes a whole page (status 0, the page
//                ends as a page ends);
//   writable:    neither the direct read nor the next report makes the
//                driver set the card read-only.
#include <cstdio>
#include <string>

#include "card_paths.h"
#include "checker.h"
#include "db_checks.h"
#include "recorder.h"

namespace powercut {
namespace {

constexpr char kPage[] = CARD_ROOT "/play_report.html";

std::string gamePath(int round) { return std::string(GAMES_ROOT) + "/GB/Game " + std::to_string(round) + ".gb"; }

// "absent", or the digest of the page's bytes.
std::string pageDigest() { return digestOfFile(kPage); }

// More play (the harness's own, not judged), then `report -o`.
int playThenReport(StepRecorder& recorder, int round) {
  const int play = recorder.begin("prep", "play", gamePath(round));
  const int played = runPlayactivity({"start", gamePath(round)}) | runPlayactivity({"stop", gamePath(round)});
  recorder.end(play, played);
  const int step = recorder.begin("call", "report", kPage);
  const int status = runPlayactivity({"report", "-o", kPage});
  recorder.end(step, status, {{"digest", pageDigest()}});
  return status;
}

// A game under `run --report`: its session, then the page, in one call.
int runWithReport(StepRecorder& recorder, int round) {
  const int step = recorder.begin("call", "run-report", kPage);
  const int status = runPlayactivity({"run", "--report", kPage, gamePath(round), "--", "true"});
  recorder.end(step, status, {{"digest", pageDigest()}});
  return status;
}

int recordReports(StepRecorder& recorder, const Options& options) {
  const int rounds = static_cast<int>(options.number("rounds", 4));
  const int setup = recorder.begin("prep", "folders", SHARED_USERDATA_DIR);
  makeFolders(SHARED_USERDATA_DIR);
  recorder.end(setup, 0);
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    failures += (round % 2 == 0 ? playThenReport(recorder, round) : runWithReport(recorder, round)) != 0;
  }
  return failures == 0 ? 0 : 1;
}

Verdict checkReports(const Timeline& timeline, const StepContext& context) {
  Verdict verdict;
  std::string returned = "absent";  // the page of the last report that returned
  std::string underWay;             // the page the report under way writes
  for (const Step& step : timeline.steps) {
    if (step.role != "call") continue;
    if (step.returnedBefore(context.crashPoint)) returned = step.fields.at("digest");
    if (step.runningAt(context.crashPoint)) underWay = step.fields.count("digest") ? step.fields.at("digest") : "";
  }
  std::string found = pageDigest();
  if (returned == "absent" && found == digestOf("")) found = "absent";
  noteReadOnly(verdict, "the direct read of the page");
  verdict.directReaderWhole = found == returned || (!underWay.empty() && found == underWay);
  if (!verdict.directReaderWhole) {
    verdict.undoneAfterReturn = context.running == nullptr;
    verdict.detail = "the page is " + found + ", neither the returned report's (" + returned +
                     ") nor the one under way's (" + (underWay.empty() ? "-" : underWay) + ")";
  } else {
    verdict.detail = found == returned ? "the returned report's page" : "the page under way";
  }

  // The next report writes a whole page.
  if (runPlayactivity({"report", "-o", kPage}) != 0) {
    addNextUseFailure(verdict, "the next report fails");
  } else {
    std::string bytes;
    testing_support::readFile(kPage, &bytes);
    if (bytes.size() < 8 || bytes.find("</html>") == std::string::npos) {
      addNextUseFailure(verdict, "the next report leaves no whole page");
    }
  }
  noteReadOnly(verdict, "the next report");
  return verdict;
}

}  // namespace
}  // namespace powercut

int main(int argc, char** argv) {
  return powercut::workloadMain(argc, argv, "report", powercut::recordReports, powercut::checkReports);
}
