/*
 * Wraps std::filesystem, streams and raw descriptors into one-call helpers that turn low-level
 * error codes into an exception or into a false or empty result. Writing creates the parent
 * folders first, so a caller can write into a tree that does not exist yet. Recursive removal
 * checks its path before it touches anything. No state is kept between calls.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

void requireScratch(const std::string& path) {
  // A plain substring match: "/build/scratch2/a" passes, while the relative "scratch/a" is refused
  // for want of the slash.
  if (path.find("/scratch") == std::string::npos) {
    throw std::runtime_error("refusing to modify a non-scratch path: " + path);
  }
}

}  // namespace

void makeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("mkdir -p " + path + ": " + ec.message());
}

void removeAll(const std::string& path) {
  requireScratch(path);
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be removed.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Links are skipped because fs::permissions follows them and would change the mode of a
      // target outside the tree.
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // This call overwrites any error the permission pass left in ec, so only the removal itself
  // decides whether to throw.
  fs::remove_all(path, ec);
  if (ec) throw std::runtime_error("rm -rf " + path + ": " + ec.message());
}

void writeFile(const std::string& path, std::string_view bytes) {
  fs::path p(path);
  if (p.has_parent_path()) makeDirs(p.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool readFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string all;
  char buffer[65536];
  bool ok = true;
  // Reads until end of file instead of asking for the size, since files under /proc report a size
  // of zero.
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // On a read error the caller's string keeps its old contents.
  if (ok) *bytes = std::move(all);
  return ok;
}

std::string readFileOrDie(const std::string& path) {
  std::string bytes;
  if (!readFile(path, &bytes)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

bool pathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  // A missing folder and an empty one give the same result; pathExists tells them apart.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace testing_support
