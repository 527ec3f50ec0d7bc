// Constants that depend on the build: the platform identifier (compile
// definition FW_PLATFORM, set per library) and the card's fixed locations.
#pragma once

#include <cstddef>

#include "card_paths.h"

#ifndef FW_PLATFORM
#error "FW_PLATFORM (the platform identifier) must be defined by the library build"
#endif

namespace fw {

inline constexpr char kPlatform[] = FW_PLATFORM;
// A folder named after the platform, as it ends a path.
inline constexpr char kPlatformFolderSuffix[] = "/" FW_PLATFORM;
inline constexpr char kCardRoot[] = CARD_ROOT;
inline constexpr char kGamesRoot[] = GAMES_ROOT;
inline constexpr char kSystemPaksDir[] = CARD_ROOT "/.system/" FW_PLATFORM "/paks";

// Work buffer sizes: a game path or name, and a resolved path.
inline constexpr std::size_t kNameBufferSize = 256;
inline constexpr std::size_t kResolvedPathBufferSize = 512;

}  // namespace fw
