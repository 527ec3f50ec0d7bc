// The one text of a duration: "45s", "3m 7s", "2h 5m". serializeTime
// (helpers.h) writes it for an int's seconds; the programs write it for any
// 64-bit length.
#pragma once

#include <cstddef>

namespace fw {

// Room for the longest duration text of an int, "-2147483648s", and its
// terminator: serializeTime's buffer.
inline constexpr std::size_t kDurationTextSize = 13;
// Room for the duration text of any 64-bit length.
inline constexpr std::size_t kLongDurationTextSize = 24;

// Writes the duration text of `seconds` into `out` (`size` bytes): the
// seconds below a minute ("%llds"), minutes and seconds below an hour
// ("%lldm %llds"), hours and minutes from an hour on ("%lldh %lldm").
// Returns what snprintf returns.
int formatDuration(char* out, std::size_t size, long long seconds);

struct DurationText {
  char text[kLongDurationTextSize];
};
// The duration text of `seconds`, by value.
DurationText durationText(long long seconds);

}  // namespace fw
