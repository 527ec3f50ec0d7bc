/*
 * Turns a settings record into JSON text in a caller's buffer, either as a whole document or as an
 * answer for one key. Both forms take their keys from the kSettingFields table and share the same
 * value printing, so a key has the same value text in each. The font path is the one member
 * without a table row: it is built from the font name and handled beside the table.
 */
#include "json_output.h"

#include "card_paths.h"
#include "json_string.h"
#include "setting_fields.h"

namespace quoril {

namespace {

constexpr std::string_view kFontPathKey = "fontpath";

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
    // JSON has no hexadecimal numbers, so a color goes out as a quoted string.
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

// The path is put together in its own buffer first, so that folder and file name are escaped as
// one string.
void appendFontPath(const Settings& record, TextBuffer& out) {
  TextBuffer path;
  path += FONT_RESOURCE_DIR;
  path += '/';
  path += record.font;
  appendJsonString(out, path.view());
}

// The key is not escaped, so it must be free of quotes, backslashes and control characters, as
// member names are.
void appendMemberStart(TextBuffer& out, std::string_view key) {
  out += "\t\"";
  out += key;
  out += "\": ";
}

}  // namespace

void appendJsonString(TextBuffer& out, std::string_view text) { fw::writeJsonString(text, out); }

void appendJsonDocument(const Settings& record, TextBuffer& out) {
  out += "{\n";
  for (const SettingField& f : kSettingFields) {
    if (!f.printed) continue;
    appendMemberStart(out, f.key);
    appendFieldValue(record, f, out);
    // Each row can end in a comma because the font path always follows as the last member.
    out += ",\n";
  }
  appendMemberStart(out, kFontPathKey);
  appendFontPath(record, out);
  out += "\n}\n";
}

void appendJsonAnswer(const Settings& record, std::string_view key, TextBuffer& out) {
  const SettingField* f = findSettingField(key);
  const bool isFontPath = key == kFontPathKey;
  // The font path has no row, so f is null for it and must not be used. Past this check, f is
  // valid whenever isFontPath is false.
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
