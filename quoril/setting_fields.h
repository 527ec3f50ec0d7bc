// One table describes every key of the settings file: its form in the file,
// where it lives in the record, how a value is normalised, and whether it is
// printed and answered. Loading, the canonical file text and the JSON output
// all walk this table, so the three cannot drift apart.
#pragma once

#include <stdint.h>

#include <string_view>

#include "settings.h"
#include "text_buffer.h"

namespace quoril {

enum class FieldForm : uint8_t {
  Font,         // "font=": 0, 1 or a file name
  TextCutCrLf,  // text up to the first CR or LF
  TextCutLf,    // text up to the first LF; a CR before it is kept
  Color,       // parseHexColor; written as 0x%08X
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

// Whether an applied line of a key asks for the settings file to be
// rewritten.
enum class WriteBack : bool { No, Yes };

struct SettingField {
  std::string_view key;
  FieldForm form;
  bool writeBack;     // an applied line of this key rewrites the settings file
  bool printed;       // a member of the JSON document
  bool answered;      // answered as a single key
  bool rechecksFont;  // an applied value checks the current font file again
  uint16_t offset;    // of the member in Settings
  uint16_t maxChars;  // texts: the most characters kept
  Normalise normalise;
  int32_t low;
  int32_t high;
};

inline constexpr size_t kSettingFieldCount = 65;

// The keys in the order of the settings file.
extern const SettingField kSettingFields[kSettingFieldCount];

// The field of `key` (exact, case-sensitive), or null.
const SettingField* findSettingField(std::string_view key);

// Typed access to a field's member.
inline char* textField(Settings& s, const SettingField& f) {
  return reinterpret_cast<char*>(&s) + f.offset;
}
inline const char* textField(const Settings& s, const SettingField& f) {
  return reinterpret_cast<const char*>(&s) + f.offset;
}
template <typename T>
T& member(Settings& s, const SettingField& f) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&s) + f.offset);
}
template <typename T>
const T& member(const Settings& s, const SettingField& f) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&s) + f.offset);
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
