/*
 * Reads the kernel's boot id into a local buffer and copies it out only after its length and
 * characters pass.
 */
#include "boot_id.h"

#include <fcntl.h>
#include <unistd.h>

#include "owners.h"

namespace fw {

namespace {

bool isBootIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

bool readBootId(char (&id)[kBootIdLength + 1]) {
  id[0] = '\0';
  const FileDescriptor fd(open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char text[kBootIdLength];
  // The kernel ends the id with a newline, which this 36-byte read leaves behind; a shorter read
  // fails.
  if (read(fd.get(), text, sizeof text) != static_cast<ssize_t>(sizeof text)) return false;
  for (const char c : text) {
    if (!isBootIdCharacter(c)) return false;
  }
  for (size_t i = 0; i < kBootIdLength; ++i) id[i] = text[i];
  id[kBootIdLength] = '\0';
  return true;
}

}  // namespace fw
