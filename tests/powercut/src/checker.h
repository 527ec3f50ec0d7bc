// The checker's frame, shared by every workload: reads the base image and the
// write log, plans the crash states, and for each one writes its card image,
// runs the file-system checker on it (read-only), mounts it with the kernel's
// own driver at the card's mount point, as a handheld boots, and has the
// workload judge what it finds. One line per state on standard output:
//   PCR fs=<fs> wl=<workload> n=<index> kind=<prefix|cache> p=<crash point>
//       at=<context> p1=<0|1> p2=<0|1> p3=<0|1|-> fsck=<on deliverables>/<other>
//       detail=<text>
// and a summary line "PCSUM ..." at the end.
#pragma once

#include <string>

#include "crash_states.h"
#include "recorder.h"

namespace powercut {

// What one crash state did to a deliverable's promises.
struct Verdict {
  bool undoneAfterReturn = false;  // 1: something a returned call wrote is undone or damaged
  bool lostForGood = false;        // 2: the next run cannot restore a whole old or new state
  int directReaderWhole = -1;      // 3: 1 whole old or new file, 0 not, -1 not asked
  std::string detail;
};

// Judges the card mounted at the card root. Runs in a child process of its
// own, so it may change the card and call code that ends the process.
using StateCheck = Verdict (*)(const Timeline& timeline, const StepContext& context);

// The checker's main: options --fs=<vfat|exfat> --disks=<dev>,<dev>
// --fs-sectors=<n> --max-states=<n> --cache-per-epoch=<n> --seed=<n>.
int checkerMain(int argc, char** argv, const char* workload, StateCheck check);

// A workload program's main: "record" runs `record` under the recorder,
// "check" judges the states with `check`.
int workloadMain(int argc, char** argv, const char* workload, RecordWorkload record,
                 StateCheck check);

// A database that holds no whole state (`problem`, empty for none): lost for
// good, and undone after a return too when the file could not be read at all
// while calls had returned.
void addDatabaseProblem(Verdict& verdict, const std::string& problem, bool unreadableAfterReturn);
// The next use of the deliverable failed (`failure`, empty for none).
void addNextUseFailure(Verdict& verdict, const std::string& failure);

// The names of the deliverables' files, for the file-system checker's findings.
bool namesDeliverableFile(const std::string& text);

}  // namespace powercut
