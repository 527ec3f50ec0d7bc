#include "json_output.h"

#include "card_paths.h"
#include "setting_fields.h"

namespace quoril {

namespace {

constexpr std::string_view kFontPathKey = "fontpath";

void appendControlEscape(TextBuffer& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

// The value text of a field, as both forms of output print it.
void appendFieldValue(const Settings& record, const SettingField& f, TextBuffer& out) {
  switch (f.form) {
    case FieldForm::Font:
      // 0 stands for the second built-in font; every other name prints as 1.
      out += std::string_view(record.font) == kFontTwo ? '0' : '1';
      break;
    case FieldForm::TextCutCrLf:
    case FieldForm::TextCutLf:
      appendJsonString(out, textOf(record, f));
      break;
    case FieldForm::Color:
      out += '"';
      appendNumberValue(record, f, out);
      out += '"';
      break;
    case FieldForm::Integer:
    case FieldForm::Boolean:
    case FieldForm::Percent:
      appendNumberValue(record, f, out);
      break;
  }
}

void appendFontPath(const Settings& record, TextBuffer& out) {
  TextBuffer path;
  path += FONT_RESOURCE_DIR;
  path += '/';
  path += record.font;
  appendJsonString(out, path.view());
}

void appendMemberStart(TextBuffer& out, std::string_view key) {
  out += "\t\"";
  out += key;
  out += "\": ";
}

// The length of the well-formed UTF-8 sequence that starts `text` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

void appendJsonString(TextBuffer& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const size_t length = utf8SequenceLength(text);
    if (length == 0) {
      // JSON is UTF-8: a byte that begins no valid character stands for the
      // replacement character.
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (c < 0x20) {
      appendControlEscape(out, c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  out += '"';
}

void appendJsonDocument(const Settings& record, TextBuffer& out) {
  out += "{\n";
  for (const SettingField& f : kSettingFields) {
    if (!f.printed) continue;
    appendMemberStart(out, f.key);
    appendFieldValue(record, f, out);
    out += ",\n";
  }
  appendMemberStart(out, kFontPathKey);
  appendFontPath(record, out);
  out += "\n}\n";
}

void appendJsonAnswer(const Settings& record, std::string_view key, TextBuffer& out) {
  const SettingField* f = findSettingField(key);
  const bool isFontPath = key == kFontPathKey;
  if (!isFontPath && (f == nullptr || !f->answered)) {
    out += "{}\n";
    return;
  }
  out += "{\"";
  out += key;
  out += "\": ";
  if (isFontPath) {
    appendFontPath(record, out);
  } else {
    appendFieldValue(record, *f, out);
  }
  out += "}\n";
}

}  // namespace quoril
