// Text from the database inside an HTML page: every byte that could start
// markup is escaped, and bytes that are not well-formed UTF-8 (or are control
// characters) become U+FFFD, so a game's name shows as text whatever it holds.
#pragma once

#include <string_view>

#include "heap_array.h"
#include "text.h"

namespace playactivity_cli {

// Appends `text` escaped for element content and quoted attribute values.
void appendHtmlText(playactivity::Text& html, std::string_view text);

}  // namespace playactivity_cli
