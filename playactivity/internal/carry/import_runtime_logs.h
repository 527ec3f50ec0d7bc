// Importing RetroArch's runtime logs: DIR/<core>/<content>.lrtl, or
// DIR/<content>.lrtl when RetroArch keeps one log for all cores. Each log
// becomes one closed session of the game on this card named <content>,
// ending at its "last_played" and as long as its "runtime" less what earlier
// imports of that log gave the game.
#pragma once

#include <cstddef>

#include "problem.h"
#include "heap_array.h"
#include "session_carry.h"

namespace playactivity {

struct ImportRequest {
  const char* logFolder = nullptr;  // DIR
  const char* system = nullptr;     // the folder under the games root that a name
                                    // found in several takes; null for none
  bool dryRun = false;              // count, write nothing
};

// A log that gave nothing, and why.
struct SkippedLog {
  const char* log;     // its path, as found under DIR
  const char* reason;
  const char* games;   // the games of its name ("a, b"), or null
};

// The skipped logs, in the order of their paths; the texts live as long as
// the list.
class SkippedLogs {
 public:
  // False when memory runs out.
  bool add(const char* log, const char* reason, const char* games);
  size_t size() const { return entries_.size(); }
  SkippedLog operator[](size_t i) const;

 private:
  static constexpr size_t kNoText = static_cast<size_t>(-1);
  struct Entry {
    size_t log;  // offsets in texts_
    const char* reason;
    size_t games;
  };
  bool addText(const char* text, size_t& at);

  HeapArray<Entry> entries_;
  HeapArray<char> texts_;
};

struct ImportResult {
  bool dryRun = false;
  CarryTotals totals;
  long long logsRead = 0;
  SkippedLogs skipped;
};

// False, with `problem` described and nothing written, when DIR is no folder
// of runtime logs (among them: a folder without logs that has
// playlists/logs below it, where RetroArch keeps them), the games cannot be
// listed, or the card cannot be read or written. A log that cannot be read
// or matched is skipped, with its reason, and the others imported.
bool importRuntimeLogs(const ImportRequest& request, ImportResult& result, Problem& problem);

}  // namespace playactivity
