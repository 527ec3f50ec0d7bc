// The kernel's random identity of the running boot, the one reader of it:
// the session clock tells a session of this boot from one of an earlier boot
// by it, and replacement files name their temporary files after it.
#pragma once

#include <cstddef>

namespace fw {

// A boot id is a UUID text: 36 characters.
constexpr size_t kBootIdLength = 36;

// The boot id into `id` (terminated); false, with `id` empty, when it cannot
// be read or is not a UUID text (hexadecimal digits and dashes).
bool readBootId(char (&id)[kBootIdLength + 1]);

}  // namespace fw
