// Scratch card root for tests. The build compiles CARD_ROOT and
// LAUNCH_COMMAND_FILE to folders inside the build tree (never the real card),
// and these helpers create, fill and wipe them.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "card_paths.h"

namespace testing_support {

// Removes the scratch card root and the launch-command file, then creates an
// empty card root folder.
void resetCard();

// Creates `path` and every missing parent folder.
void makeDirs(const std::string& path);

// Removes `path` recursively; a missing path is fine.
void removeAll(const std::string& path);

// Writes `bytes` to `path` (parents created), replacing what was there.
void writeFile(const std::string& path, std::string_view bytes);

// The whole file, or std::nullopt-like empty + false when it cannot be read.
bool readFile(const std::string& path, std::string* bytes);
std::string readFileOrDie(const std::string& path);

bool pathExists(const std::string& path);

// The names in `folder` (without "." and ".."), sorted; empty when it cannot
// be read.
std::set<std::string> folderEntries(const std::string& folder);

// True when the scratch card root lies on exFAT, the card's own file system
// (tests/exfat mounts it with exfat-fuse). exFAT has no symbolic links, no
// permission bits (every file reads as mode 0777) and no named pipes; tests
// that need them skip there.
bool cardIsExfat();

}  // namespace testing_support
