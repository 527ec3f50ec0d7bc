// One table describes every key of the settings file: its form in the file,
// which member of the record it is, how a value is normalised, and whether it
// is printed and answered. Loading, the canonical file text and the JSON
// output all walk this table, so the three cannot drift apart.
//
// The rows are in setting_fields.cpp, built and checked as setting_rows.h
// says: a row names its member by a member pointer and takes its form from
// the member's type, and the build fails unless every member of Settings has
// exactly one row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "settings.h"
#include "text_buffer.h"

namespace quoril {

enum class FieldForm : uint8_t {
  Font,         // "font=": 0, 1 or a file name
  TextCutCrLf,  // text up to the first CR or LF
  TextCutLf,    // text up to the first LF; a CR before it is kept
  Color,        // parseHexColor; written as 0x%08X
  Integer,      // scanf %i
  Boolean,      // scanf %i, stored as 0 or 1
  Percent,      // scanf %i as a whole percent of a fraction
};

enum class Normalise : uint8_t {
  None,
  Clamp,           // into low..high
  OneIfPositive,   // 1 when the value is above 0, else 0
  RefuseNegative,  // a negative value leaves the field (and the file) alone
};

// The characters of one text member. The row makes the two functions for its
// own member, where the member's array type is known.
struct TextMember {
  char* (*chars)(Settings&);
  const char* (*constChars)(const Settings&);
};

// The member a row stands for; which alternative is set follows from the
// row's form, and the constructor that sets it from the member's type.
union FieldMember {
  TextMember text;             // FieldForm::Font, TextCutCrLf, TextCutLf
  uint32_t Settings::*color;   // FieldForm::Color
  int32_t Settings::*integer;  // FieldForm::Integer
  bool Settings::*boolean;     // FieldForm::Boolean
  double Settings::*fraction;  // FieldForm::Percent

  constexpr FieldMember(TextMember member) : text(member) {}
  constexpr FieldMember(uint32_t Settings::*member) : color(member) {}
  constexpr FieldMember(int32_t Settings::*member) : integer(member) {}
  constexpr FieldMember(bool Settings::*member) : boolean(member) {}
  constexpr FieldMember(double Settings::*member) : fraction(member) {}
};

struct SettingField {
  constexpr SettingField(std::string_view key, FieldForm form, FieldMember member, size_t maxChars,
                         bool writeBack)
      : key(key), form(form), member(member), maxChars(maxChars), writeBack(writeBack) {}

  std::string_view key;
  FieldForm form;
  FieldMember member;
  size_t maxChars;             // texts: the most characters kept (the member's size less its NUL)
  bool writeBack;              // an applied line of this key rewrites the settings file
  bool printed = true;         // a member of the JSON document
  bool answered = true;        // answered as a single key
  bool rechecksFont = false;   // an applied value checks the current font file again
  Normalise normalise = Normalise::None;
  int32_t low = 0;
  int32_t high = 0;
};

// The rows in the order of the settings file; a range over them.
struct SettingFieldList {
  const SettingField* first;
  size_t count;

  const SettingField* begin() const { return first; }
  const SettingField* end() const { return first + count; }
  size_t size() const { return count; }
};

extern const SettingFieldList kSettingFields;

// The field of `key` (exact, case-sensitive), or null.
const SettingField* findSettingField(std::string_view key);

// The characters of a text field (font, texts).
inline char* textOf(Settings& record, const SettingField& f) { return f.member.text.chars(record); }
inline const char* textOf(const Settings& record, const SettingField& f) {
  return f.member.text.constChars(record);
}

// The whole percent that a fraction is written and printed as (truncated).
inline int32_t percentOf(double fraction) { return static_cast<int32_t>(fraction * 100.0); }

// Appends the value of a number or color field as the file writes it:
// decimal for integers, booleans (0 or 1) and fractions (as a whole
// percent), 0x%08X for colors. Texts and the font are not numbers.
void appendNumberValue(const Settings& record, const SettingField& f, TextBuffer& out);

// Appends the decimal text of `value`.
void appendInt(TextBuffer& out, int32_t value);
// Appends 0x and eight upper-case hexadecimal digits.
void appendHexColor(TextBuffer& out, uint32_t color);

}  // namespace quoril
