/*
 * Escapes text for HTML one UTF-8 sequence at a time, so a character of several bytes is copied
 * whole or not at all.
 */
#include "html_text.h"

#include "utf8.h"

namespace playactivity_cli {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

const char* entityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

}  // namespace

void appendHtmlText(playactivity::Text& html, std::string_view text) {
  while (!text.empty()) {
    const size_t length = fw::utf8SequenceLength(text);
    const auto first = static_cast<unsigned char>(text[0]);
    if (length == 0 || first < 0x20 || first == 0x7F) {
      // Not UTF-8, or a control character (not allowed in HTML's text).
      html += kReplacement;
      // Moves on by a single byte, so each bad byte gets its own replacement and the loop always
      // ends. Tabs and line ends are replaced too.
      text.remove_prefix(1);
      continue;
    }
    if (const char* entity = entityOf(text[0])) {
      html += entity;
    } else {
      html += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
}

}  // namespace playactivity_cli
