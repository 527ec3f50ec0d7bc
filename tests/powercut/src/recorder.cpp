/*
 * Brackets each workload step with a begin and an end mark on the card, then flushes the card and
 * reports the outcome as the exit status.
 */
#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace powercut {

// marks_ is built from device_, so device_ must stay declared before it.
StepRecorder::StepRecorder(const Options& options)
    : device_(options.get("card")),
      marks_(device_, static_cast<uint64_t>(options.number("fs-sectors", 0))) {}

int StepRecorder::begin(const std::string& role, const std::string& op, const std::string& arg,
                        const std::map<std::string, std::string>& fields) {
  StepMark mark;
  mark.begin = true;
  // The number is used up even when the write fails, so no two steps share one.
  mark.step = nextStep_++;
  mark.role = role;
  mark.op = op;
  mark.arg = arg;
  mark.fields = fields;
  if (!marks_.write(mark)) {
    fprintf(stderr, "cannot write the begin mark of step %d\n", mark.step);
    lostMarks_ = true;
  }
  return mark.step;
}

// Takes the number begin returned: the end mark carries no role, op or arg to match by.
void StepRecorder::end(int step, int rc, const std::map<std::string, std::string>& fields) {
  StepMark mark;
  mark.begin = false;
  mark.step = step;
  mark.rc = rc;
  mark.fields = fields;
  if (!marks_.write(mark)) {
    fprintf(stderr, "cannot write the end mark of step %d\n", step);
    lostMarks_ = true;
  }
}

void StepRecorder::finish() {
  const int fd = open(device_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // a block device's fsync ends in a cache flush
  close(fd);
}

int recorderMain(int argc, char** argv, RecordWorkload record, const std::string& workload) {
  requireEmulatedHandheld();
  Options options = parseOptions(argc, argv, 2);
  options.named.emplace_back("workload", workload);
  StepRecorder recorder(options);
  // A missing fs-sectors reads as 0 and is refused too.
  if (!recorder.ok() || options.number("fs-sectors", 0) == 0) {
    fprintf(stderr, "need --card=<device> and --fs-sectors=<n>\n");
    return 2;
  }
  int status = record(recorder, options);
  recorder.finish();
  // A recording that lost a mark cannot be judged.
  if (status == 0 && recorder.lostMarks()) status = 3;
  // Lost marks turn status 0 into 3; a workload's own failure, say 1, stays 1.
  printf("PCREC done status=%d\n", status);
  return status;
}

}  // namespace powercut
