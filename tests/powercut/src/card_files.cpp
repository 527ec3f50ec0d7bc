#include "card_files.h"

#include <algorithm>
#include <cctype>

namespace powercut {

namespace {

constexpr const char* kSettingsFile = "kavusettings.txt";
constexpr const char* kDatabases[] = {"game_logs.sqlite", "battery_logs.sqlite"};

// FAT keeps names case-insensitively; fsck may print either case.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool endsWith(const std::string& name, const std::string& suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool namesProjectFile(const std::string& text) {
  const std::string lower = lowerCase(text);
  if (lower.find(kSettingsFile) != std::string::npos) return true;
  for (const char* name : kDatabases) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

std::string fileKindOf(const std::string& path) {
  const std::string name = lowerCase(path.substr(path.rfind('/') + 1));
  if (!namesProjectFile(name)) return "other";
  if (name.find(kSettingsFile) != std::string::npos) {
    return name == kSettingsFile ? "settings_file" : "settings_temporary";
  }
  for (const char* database : kDatabases) {
    if (name == database) return "database";
    if (name == std::string(database) + "-journal") return "database_journal";
  }
  if (name[0] != '.') return "database_copy";
  if (endsWith(name, ".lock")) return "creation_lock";
  return endsWith(name, "-journal") ? "creation_journal" : "creation_temporary";
}

bool mustKeepItsChain(const std::string& kind) {
  return kind == "settings_file" || kind == "database" || kind == "database_journal";
}

bool isFsckChatter(const std::string& line) {
  static const char* const kChatter[] = {
      "fsck.fat ", "exfatprogs version", "Leaving filesystem unchanged", " files, ",
      "clean. directories", "Cannot initialize conversion", "Using internal CP850",
      "There are differences between boot sector", "This is mostly harmless",
      "Differences: (offset", "Not automatically fixing this", "Dirty bit is set",
      "Automatically removing dirty bit", "Free cluster summary wrong", "Auto-correcting",
      "  65:01/00", "Checking file system", "checking the filesystem"};
  if (line.find_first_not_of(" \t") == std::string::npos) return true;
  for (const char* chatter : kChatter) {
    if (line.find(chatter) != std::string::npos) return true;
  }
  return false;
}

}  // namespace powercut
