// Writing a whole text to a file descriptor.
#pragma once

#include <string_view>

namespace fw {

// Writes every byte of `bytes` to `fd`, going on after a short write or an
// interrupted one. False when a write fails (errno tells why) or writes
// nothing, so a descriptor that takes no more bytes never loops forever.
bool writeAll(int fd, std::string_view bytes);

}  // namespace fw
