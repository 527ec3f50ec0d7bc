// `playactivity report [-o FILE] [--year YYYY]`: the play report's page
// (page/report_page.h) on standard output, or as the file FILE.
#include "command_line.h"
#include "option_values.h"
#include "report_page.h"

namespace playactivity_cli {

namespace {

struct Report {
  const char* output = nullptr;
  Given<int> year;
};

constexpr Option kOptions[] = {
    {nullptr, 'o', "FILE", "write the page as the file FILE, replacing it whole", storeText<&Report::output>,
     nullptr, 0},
    {"--year", 0, "YYYY", "a calendar of that year, and every figure of it", storeGiven<&Report::year, parseYear>,
     "not a year (YYYY): ", 0},
};

int report(const Report& values) {
  playactivity::ReportScope scope;
  scope.hasYear = values.year.given;
  scope.year = values.year.value;
  return writeReport(scope, values.output);
}

}  // namespace

extern const Command kReportCommand = makeCommand<Report, report>(
    syntaxOf("report", "a page of play over time (HTML, no scripts) on standard output, or as the file FILE",
             kOptions),
    0);

}  // namespace playactivity_cli
