/*
 * Repeats write on the unwritten rest until none is left; empty input succeeds without a call.
 */
#include "write_all.h"

#include <unistd.h>

#include <cerrno>

namespace fw {

bool writeAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, next, left);
    // Interrupted before any byte went out, so the same range is retried.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace fw
