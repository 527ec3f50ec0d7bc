// Owners that release C resources when they go out of scope.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fw {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A heap text from malloc/strdup/realpath, released with free().
using HeapText = std::unique_ptr<char, FreeDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

}  // namespace fw
