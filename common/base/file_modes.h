// The modes the programs and libraries give the files they create; the
// process's file-creation mask (umask) applies to each.
#pragma once

#include <sys/types.h>

namespace fw {

// Read and write for everyone: the mode fopen(path, "w") gives a new file,
// and so the mode the firmware's files that are written whole have always
// had. Whichever program makes such a file first, every other one must still
// be able to rewrite it (the settings file) or to take its turn on it (a
// database's creation lock).
inline constexpr mode_t kSharedFileMode = 0666;

}  // namespace fw
