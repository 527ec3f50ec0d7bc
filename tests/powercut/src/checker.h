// The checker's frame, shared by every workload: reads the base image and the
// write log, plans the crash states, and for each one writes its card image,
// runs the file-system checker on it (read-only), mounts it with the kernel's
// own driver at the card's mount point, as a handheld boots, and has the
// workload judge what it finds by the next use of the card's files. The
// promises, by name:
//   durable      what a returned call wrote is there;
//   recoverable  the next use restores a whole old or new state and works;
//   whole        a direct reader finds the settings file whole, old or new;
//   writable     the next use of the card's files leaves the card writable
//                (both kernel drivers set it read-only when they meet a
//                file whose directory entry names clusters that are free);
//   chain        fsck finds the directory entry and the cluster chain of
//                the settings file, a database and a database's journal
//                agreeing (every finding fsck makes on a file is such a
//                disagreement: a size the chain does not have, a free or a
//                shared cluster in it). A later run opens these files by
//                name and the driver trusts the entry.
// One line per state on standard output:
//   PCR fs=<fs> wl=<workload> n=<index> kind=<prefix|cache> p=<crash point>
//       at=<context> key=<the state's name, the same in every recording>
//       durable=<ok|broken> recoverable=<ok|broken>
//       whole=<ok|broken|-> writable=<ok|broken> chain=<ok|broken>
//       read_only_by=<step>:<file kind>:<file>
//       fsck=<on the card's files>/<other> detail=<text>
// and a summary line "PCSUM ..." at the end.
#pragma once

#include <string>

#include "card_files.h"
#include "crash_states.h"
#include "recorder.h"

namespace powercut {

// What one crash state did to the promises, as the workload judged them.
struct Verdict {
  bool undoneAfterReturn = false;  // durable broken: a returned call's work is undone or damaged
  bool lostForGood = false;        // recoverable broken: the next run cannot restore a whole state
  int directReaderWhole = -1;      // whole: 1 whole old or new file, 0 not, -1 not asked
  std::string readOnlyAfter;       // the step of the next use after which the card was read-only
  std::string detail;
};

// Judges the card mounted at the card root. Runs in a child process of its
// own, so it may change the card and call code that ends the process.
using StateCheck = Verdict (*)(const Timeline& timeline, const StepContext& context);

// The checker's main: options --fs=<vfat|exfat> --disks=<dev>,<dev>
// --fs-sectors=<n> --max-states=<n> --cache-per-epoch=<n>
// --every-subset-up-to=<n> --seed=<n> --show-fsck=<n>.
int checkerMain(int argc, char** argv, const char* workload, StateCheck check);

// A workload program's main: "record" runs `record` under the recorder,
// "check" judges the states with `check`. The workload is named after the
// program (powercut_<name>), else `workload`: one program may serve several
// workloads, its recording choosing by the name (option "workload").
int workloadMain(int argc, char** argv, const char* workload, RecordWorkload record,
                 StateCheck check);

// A database that holds no whole state (`problem`, empty for none): not
// recoverable, and not durable either when the file could not be read at all
// while calls had returned.
void addDatabaseProblem(Verdict& verdict, const std::string& problem, bool unreadableAfterReturn);
// The next use of the card's files failed (`failure`, empty for none).
void addNextUseFailure(Verdict& verdict, const std::string& failure);
// The next start and stop of a game never played, through the command: a
// failure is noted, and the card read-only after them.
void judgeNextStartAndStop(Verdict& verdict);
// To be called after each step of the next use (`step`: what it did): the
// first step after which the card is read-only is the one that set it so.
void noteReadOnly(Verdict& verdict, const char* step);

}  // namespace powercut
