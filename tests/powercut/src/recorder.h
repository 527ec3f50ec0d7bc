// The workloads' side of the step marks: each step is bracketed by a begin
// mark and an end mark (with its result) on the recorded card.
#pragma once

#include <map>
#include <string>

#include "guest.h"
#include "step_marks.h"

namespace powercut {

class StepRecorder {
 public:
  // --card=<device> --fs-sectors=<sectors of the file system on it>
  explicit StepRecorder(const Options& options);

  bool ok() const { return marks_.ok(); }
  // True once a mark could not be written (too large, or a field's name
  // that would not read back).
  bool lostMarks() const { return lostMarks_; }
  int begin(const std::string& role, const std::string& op, const std::string& arg,
            const std::map<std::string, std::string>& fields = {});
  void end(int step, int rc, const std::map<std::string, std::string>& fields = {});
  // Flushes the card's cache, so the log counts every entry.
  void finish();

 private:
  std::string device_;
  MarkWriter marks_;
  int nextStep_ = 0;
  bool lostMarks_ = false;
};

// The workload's main: "record" runs the workload on the card mounted at the
// card root, writing marks; the options pass on to `record`, with the
// workload's name as option "workload".
using RecordWorkload = int (*)(StepRecorder& recorder, const Options& options);
int recorderMain(int argc, char** argv, RecordWorkload record, const std::string& workload);

}  // namespace powercut
