// File, number and clock helpers: existence tests, flag files, whole small
// files as text or as one integer, the wall clock and clamps. Every failure
// is silent; results say what happened where the caller needs to know.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "helpers.h"
#include "owners.h"

namespace {

// Mode for files that touch creates, less the process's umask: the mode the
// firmware's flag and database files have always been created with.
constexpr mode_t kNewFileMode = 0777;

// The file's size, found by seeking to its end; -1 when it cannot be told
// (a pipe, for example). The position is left at the end.
long sizeBySeekingToEnd(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

}  // namespace

extern "C" {

int exists(const char* path) {
  if (path == nullptr) return 0;
  return access(path, F_OK) == 0 ? 1 : 0;
}

int touch(const char* path) {
  if (path == nullptr) return -1;
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return -1;
  return close(fd) == 0 ? 0 : -1;
}

int toggle(const char* path) {
  if (!exists(path)) {
    touch(path);
    return 1;
  }
  unlink(path);
  return 0;
}

int putFile(const char* path, const char* text) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return -1;
  const bool written = std::fputs(text, file) >= 0;
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 0 : -1;
}

void getFile(const char* path, char* out, size_t size) {
  if (size == 0) return;
  const fw::File file(std::fopen(path, "r"));
  if (!file) return;
  // An unknown size (-1) compares as the largest unsigned size, so such a
  // file is read up to the buffer's capacity.
  const size_t fileSize = static_cast<size_t>(sizeBySeekingToEnd(file.get()));
  std::rewind(file.get());
  const size_t wanted = fileSize < size - 1 ? fileSize : size - 1;
  // Terminated after what was actually read: a file that shrank, or one
  // whose size could not be told, must not expose stale buffer bytes.
  const size_t got = std::fread(out, 1, wanted, file.get());
  out[got] = '\0';
}

char* allocFile(const char* path) {
  const fw::File file(std::fopen(path, "r"));
  if (!file) return nullptr;
  const long size = sizeBySeekingToEnd(file.get());
  if (size < 0) return nullptr;
  // Zero-filled, so a file that shrank meanwhile leaves no stale bytes.
  char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (buffer == nullptr) return nullptr;
  if (std::fseek(file.get(), 0, SEEK_SET) == 0) {
    std::fread(buffer, 1, static_cast<size_t>(size), file.get());
  }
  buffer[size] = '\0';
  return buffer;
}

int getInt(const char* path) {
  if (path == nullptr) return 0;
  const fw::File file(std::fopen(path, "r"));
  if (!file) return 0;
  int value = 0;
  return std::fscanf(file.get(), "%i", &value) == 1 ? value : 0;
}

void putInt(const char* path, int value) {
  char text[16];  // "-2147483648" and its terminator
  std::snprintf(text, sizeof text, "%d", value);
  putFile(path, text);
}

int64_t getMicroseconds(void) {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int clamp(int value, int low, int high) {
  const int atLeastLow = value > low ? value : low;
  return atLeastLow < high ? atLeastLow : high;
}

double clampd(double value, double low, double high) {
  return std::fmin(std::fmax(value, low), high);
}

}  // extern "C"
