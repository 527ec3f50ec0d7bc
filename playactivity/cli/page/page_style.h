// The play report's stylesheet and the layout rules of its tiles: the CSS of
// the page, written into its head.
#pragma once

#include "heap_array.h"
#include "text.h"

namespace playactivity_cli {

// The most tiles a grid lays out by count; more share the rules of this many.
inline constexpr int kMostTiles = 16;

// The page's stylesheet, then the rows of every grid of 2 to kMostTiles tiles
// for a PC's width and for a phone's.
void appendPageStyle(playactivity::Text& html);

}  // namespace playactivity_cli
