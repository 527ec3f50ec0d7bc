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
      return strcmp(textField(a, f), textField(b, f)) == 0;
    case FieldForm::Color:
      return member<uint32_t>(a, f) == member<uint32_t>(b, f);
    case FieldForm::Integer:
      return member<int32_t>(a, f) == member<int32_t>(b, f);
    case FieldForm::Boolean:
      return member<bool>(a, f) == member<bool>(b, f);
    case FieldForm::Percent:
      return member<double>(a, f) == member<double>(b, f);
  }
  return false;
}

}  // namespace quoril
