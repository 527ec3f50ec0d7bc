// The JSON answers of quoril: the whole document and the one-member answer.
#pragma once

#include <string_view>

#include "settings.h"
#include "text_buffer.h"

namespace quoril {

// Appends `text` as a JSON string, escaped as json_string.h says: the one
// escaping that the playactivity command's exports share.
void appendJsonString(TextBuffer& out, std::string_view text);

// Appends the whole document, one member per line.
void appendJsonDocument(const Settings& record, TextBuffer& out);

// Appends {"key": value} and a line feed for an answered key, or "{}" and a
// line feed for any other argument.
void appendJsonAnswer(const Settings& record, std::string_view key, TextBuffer& out);

}  // namespace quoril
