// The scratch card root of the tests. The build compiles CARD_ROOT and
// LAUNCH_COMMAND_FILE to paths inside the build tree (never the real card);
// these helpers empty and inspect them.
#pragma once

#include "card_paths.h"
#include "files.h"

namespace testing_support {

// Removes the scratch card root and the launch-command file, then creates an
// empty card root folder.
void resetCard();

// True when the scratch card root lies on exFAT, the card's own file system
// (tests/exfat mounts it with exfat-fuse). exFAT has no symbolic links, no
// permission bits (every file reads as mode 0777) and no named pipes; tests
// that need them skip there.
bool cardIsExfat();

}  // namespace testing_support
