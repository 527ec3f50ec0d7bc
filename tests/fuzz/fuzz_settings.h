// Shared by the settings fuzz targets: a fixed set of existing fonts and a
// field-by-field comparison of two records.
#pragma once

#include <string.h>

#include <string_view>

#include "setting_fields.h"
#include "settings.h"

namespace quoril {

inline bool fuzzFontExists(const char* name) {
  const std::string_view n = name;
  return n == "font1.ttf" || n == "font2.ttf" || n == "font3.ttf";
}

// Loads arbitrary bytes the way the settings file is loaded.
inline Settings loadFuzzInput(const uint8_t* data, size_t size) {
  Settings record = defaultSettings;
  const LoadOutcome outcome =
      applySettingsText(std::string_view(reinterpret_cast<const char*>(data), size), record,
                        fuzzFontExists);
  if (!outcome.fontLineApplied) setFontFile(record, record.font, fuzzFontExists);
  return record;
}

// Texts compare up to their terminator: bytes after it are not part of the record's value.
inline bool sameField(const Settings& a, const Settings& b, const SettingField& f) {
  switch (f.form) {
    case FieldForm::Font:
    case FieldForm::TextCutCrLf:
    case FieldForm::TextCutLf:
      return strcmp(textOf(a, f), textOf(b, f)) == 0;
    case FieldForm::Color:
      return a.*f.member.color == b.*f.member.color;
    case FieldForm::Integer:
      return a.*f.member.integer == b.*f.member.integer;
    case FieldForm::Boolean:
      return a.*f.member.boolean == b.*f.member.boolean;
    case FieldForm::Percent:
      return a.*f.member.fraction == b.*f.member.fraction;
  }
  return false;
}

}  // namespace quoril
