// The duration text of serializeTime (helpers.h): "45s", "3m 7s", "2h 5m".
#pragma once

#include <cstddef>

namespace fw {

// Room for the longest duration text, "-2147483648s", and its terminator.
inline constexpr std::size_t kDurationTextSize = 13;

}  // namespace fw
