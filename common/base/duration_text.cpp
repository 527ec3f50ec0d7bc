/*
 * Formats a length in at most two units, cutting off what is left below the smaller one.
 */
#include "duration_text.h"

#include <cstdio>

namespace fw {

int formatDuration(char* out, std::size_t size, long long seconds) {
  // Negative lengths end here too: -90 gives "-90s".
  if (seconds < 60) return std::snprintf(out, size, "%llds", seconds);
  if (seconds < 3600) return std::snprintf(out, size, "%lldm %llds", seconds / 60, seconds % 60);
  // 7509 gives 2 hours, then 309 / 60 = 5: "2h 5m".
  return std::snprintf(out, size, "%lldh %lldm", seconds / 3600, (seconds % 3600) / 60);
}

DurationText durationText(long long seconds) {
  DurationText text;
  formatDuration(text.text, sizeof text.text, seconds);
  return text;
}

}  // namespace fw
