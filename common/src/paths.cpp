// Path and name helpers: taking game, emulator and file paths apart and
// building the names and paths that the firmware shows and needs. The
// platform identifier of the build decides the platform folder name and the
// launch-script locations.
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "helpers.h"
#include "owners.h"
#include "platform.h"

namespace {

// Copies `text` over `out`; the two may overlap.
void moveText(char* out, const char* text) { std::memmove(out, text, std::strlen(text) + 1); }

bool isPosixSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool fitsNameBuffer(const char* path) {
  return std::strlen(path) < fw::kNameBufferSize;
}

// Cuts off trailing extensions: while the text from the last '.' is three to
// five bytes long (the dot and two to four more).
void cutShortExtensions(char* name) {
  for (char* dot = std::strrchr(name, '.'); dot != nullptr; dot = std::strrchr(name, '.')) {
    const size_t tail = std::strlen(dot);
    if (tail < 3 || tail > 5) break;
    *dot = '\0';
  }
}

// Cuts at the last '(' (all of them first), then at the last '[', never at
// the first character.
void cutBracketedTails(char* name) {
  for (;;) {
    char* bracket = std::strrchr(name, '(');
    if (bracket == nullptr) bracket = std::strrchr(name, '[');
    if (bracket == nullptr || bracket == name) break;
    *bracket = '\0';
  }
}

// Removes trailing white space but always keeps the first character.
void trimTrailingSpaceKeepingFirst(char* name) {
  size_t length = std::strlen(name);
  while (length > 1 && isPosixSpace(name[length - 1])) name[--length] = '\0';
}

// Resolves `path` (realpath) into a heap text, or nullptr when it cannot be
// resolved or the result would not fit the resolved-path work buffer.
fw::HeapText resolvePath(const char* path) {
  fw::HeapText resolved(realpath(path, nullptr));
  if (resolved && std::strlen(resolved.get()) >= fw::kResolvedPathBufferSize) resolved.reset();
  return resolved;
}

// Compared by pointer and length, not with string_view::substr, whose check
// of its position brings in the C++ library's throwing path (json_string.cpp).
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text.data(), prefix.size()) == prefix;
}

// The text after a leading '/', if there is one.
const char* skipLeadingSlash(const char* p) { return *p == '/' ? p + 1 : p; }

// A file name up to its last '.', as a new heap text.
fw::HeapText stemOf(const char* name) {
  fw::HeapText stem(strdup(name));
  if (stem) {
    char* dot = std::strrchr(stem.get(), '.');
    if (dot != nullptr) *dot = '\0';
  }
  return stem;
}

}  // namespace

extern "C" {

char* removeExtension(const char* path) {
  if (path == nullptr) return nullptr;
  char* copy = strdup(path);
  if (copy == nullptr) return nullptr;
  // Only a dot followed by at least two characters, the first not a space,
  // starts an extension: "1. Title" and "Title 1.1" stay whole.
  char* dot = std::strrchr(copy, '.');
  if (dot != nullptr && dot[1] != '\0' && dot[1] != ' ' && dot[2] != '\0') *dot = '\0';
  return copy;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

char* folderPath(const char* path, char* out) {
  const char* slash = fitsNameBuffer(path) ? std::strrchr(path, '/') : nullptr;
  if (slash == nullptr) {
    out[0] = '\0';
    return nullptr;
  }
  const size_t length = static_cast<size_t>(slash - path);
  std::memmove(out, path, length);
  out[length] = '\0';
  return out;
}

void cleanName(char* out, const char* fileName) {
  fw::HeapText withoutExtension(removeExtension(fileName));
  if (!withoutExtension) {
    out[0] = '\0';
    return;
  }
  fw::HeapText spaced(replaceString2(withoutExtension.get(), "_", " "));
  if (!spaced) {
    out[0] = '\0';
    return;
  }
  // A leading sort number ("01. ") is dropped: digits only before the first
  // dot, then the dot and one optional space.
  const char* title = spaced.get();
  const char* dot = std::strchr(title, '.');
  if (dot != nullptr) {
    bool digitsOnly = true;
    for (const char* p = title; p < dot; ++p) {
      if (*p < '0' || *p > '9') {
        digitsOnly = false;
        break;
      }
    }
    if (digitsOnly) title = dot[1] == ' ' ? dot + 2 : dot + 1;
  }
  removeParentheses(out, title);
}

void getDisplayName(const char* path, char* out) {
  if (!fitsNameBuffer(path)) {
    out[0] = '\0';
    return;
  }
  char work[fw::kNameBufferSize];
  std::strcpy(work, path);
  moveText(out, path);

  // A platform folder names no game or system; its parent does.
  if (suffixMatch(fw::kPlatformFolderSuffix, work)) *std::strrchr(work, '/') = '\0';
  const char* lastSlash = std::strrchr(work, '/');
  if (lastSlash != nullptr) std::strcpy(out, lastSlash + 1);

  cutShortExtensions(out);
  cutBracketedTails(out);
  trimTrailingSpaceKeepingFirst(out);
}

void getEmuName(const char* path, char* out) {
  moveText(out, path);
  if (prefixMatch(fw::kGamesRoot, out)) {
    // The system folder is the first folder below the games root.
    constexpr size_t kRootLength = sizeof fw::kGamesRoot - 1;
    if (std::strlen(out) <= kRootLength) {
      out[0] = '\0';
    } else {
      char* folder = out + kRootLength + 1;
      char* slash = std::strchr(folder, '/');
      if (slash != nullptr) *slash = '\0';
      moveText(out, folder);
    }
  }
  // "Pocket Player (PP)" stands for the emulator PP.
  char* open = std::strrchr(out, '(');
  if (open != nullptr) {
    char* close = std::strchr(open + 1, ')');
    if (close != nullptr) *close = '\0';
    moveText(out, open + 1);
  }
}

void getEmuPath(const char* emuName, char* out) {
  std::sprintf(out, "%s/Emus/%s/%s.pak/launch.sh", fw::kCardRoot, fw::kPlatform, emuName);
  if (exists(out)) return;
  std::sprintf(out, "%s/Emus/%s.pak/launch.sh", fw::kSystemPaksDir, emuName);
}

bool pathRelativeTo(char* out, const char* base, const char* target) {
  out[0] = '\0';
  const fw::HeapText resolvedBase = resolvePath(base);
  if (!resolvedBase) return false;
  const fw::HeapText resolvedTarget = resolvePath(target);
  if (!resolvedTarget) return false;

  // Compared byte by byte, not by components: "/Roms" is a prefix of "/Roms2".
  const char* b = resolvedBase.get();
  const char* t = resolvedTarget.get();
  size_t common = 0;
  while (b[common] != '\0' && b[common] == t[common]) ++common;

  if (b[common] != '\0') {
    const int levelsUp = countChar(b + common, '/') + 1;
    for (int i = 0; i < levelsUp; ++i) std::strcat(out, "../");
  }
  std::strcat(out, skipLeadingSlash(t + common));
  return true;
}

char* findFileInDir(const char* folder, const char* fileName) {
  fw::HeapText key = stemOf(fileName);
  if (!key) {
    std::perror("strdup");
    return nullptr;
  }
  fw::Dir dir(opendir(folder));
  if (!dir) {
    std::perror("opendir");
    return nullptr;
  }

  // The shortest stem that begins with the key wins; among equals, the first
  // one listed.
  const std::string_view keyText(key.get());
  fw::HeapText best;
  size_t bestLength = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const fw::HeapText stem = stemOf(entry->d_name);
    if (!stem) continue;
    const std::string_view stemText(stem.get());
    if (!startsWith(stemText, keyText)) continue;
    if (best && stemText.size() >= bestLength) continue;
    fw::HeapText name(strdup(entry->d_name));
    if (!name) continue;
    best = std::move(name);
    bestLength = stemText.size();
  }
  dir.reset();
  if (!best) return nullptr;

  const size_t size = std::strlen(folder) + std::strlen(best.get()) + 2;
  char* result = static_cast<char*>(std::malloc(size));
  if (result != nullptr) std::snprintf(result, size, "%s/%s", folder, best.get());
  return result;
}

}  // extern "C"
