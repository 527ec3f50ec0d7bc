// Whole files and folders for the tests and the programs they drive: read or
// write a file in one call, make and remove folders, list a folder.
// Failures throw std::runtime_error where a function says so.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace testing_support {

// Creates `path` and every missing parent folder; throws when it cannot.
void makeDirs(const std::string& path);

// Removes `path` recursively, read-only folders included; a missing path is
// fine. Refuses (throws) any path outside a scratch folder (one whose path
// holds "/scratch"): a misconfigured build must not wipe a real card.
void removeAll(const std::string& path);

// Writes `bytes` to `path` (parents created), replacing what was there;
// throws when it cannot.
void writeFile(const std::string& path, std::string_view bytes);

// The whole file into `bytes`; false when it cannot be opened or read.
bool readFile(const std::string& path, std::string* bytes);
// The whole file; throws when it cannot be read.
std::string readFileOrDie(const std::string& path);

// True when something (a dangling symbolic link included) is named `path`.
bool pathExists(const std::string& path);

// The names in `folder` (without "." and ".."), sorted; empty when it cannot
// be read.
std::set<std::string> folderEntries(const std::string& folder);

}  // namespace testing_support
