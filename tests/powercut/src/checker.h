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
//                file whose directory entry names clusters that are free).
// One line per state on standard output:
//   PCR fs=<fs> wl=<workload> n=<index> kind=<prefix|cache> p=<crash point>
//       at=<context> durable=<ok|broken> recoverable=<ok|broken>
//       whole=<ok|broken|-> writable=<ok|broken> read_only_by=<step>:<file kind>:<file>
//       fsck=<on the card's files>/<other> detail=<text>
// and a summary line "PCSUM ..." at the end.
#pragma once

#include <string>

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
// "check" judges the states with `check`.
int workloadMain(int argc, char** argv, const char* workload, RecordWorkload record,
                 StateCheck check);

// A database that holds no whole state (`problem`, empty for none): not
// recoverable, and not durable either when the file could not be read at all
// while calls had returned.
void addDatabaseProblem(Verdict& verdict, const std::string& problem, bool unreadableAfterReturn);
// The next use of the card's files failed (`failure`, empty for none).
void addNextUseFailure(Verdict& verdict, const std::string& failure);
// To be called after each step of the next use (`step`: what it did): the
// first step after which the card is read-only is the one that set it so.
void noteReadOnly(Verdict& verdict, const char* step);

// True when `text` names one of the card's files that the programs and the
// libraries write (their temporary files, journals and locks included).
bool namesProjectFile(const std::string& text);

// What kind of the card's files `path` is: settings_file, settings_temporary,
// database, database_journal, creation_temporary, creation_journal,
// creation_lock, or other.
std::string fileKindOf(const std::string& path);

}  // namespace powercut
