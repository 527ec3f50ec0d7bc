// The settings file's text: applying its lines to a record, and the canonical
// text of a record. Both work on memory only.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "setting_fields.h"
#include "settings.h"

namespace quoril {

namespace {

// Lines are taken in pieces as a 256-byte line buffer reads them: at most 255
// bytes, ending after the first line feed.
constexpr size_t kPieceMax = 255;

size_t pieceLength(std::string_view text, size_t pos) {
  const size_t limit = std::min(kPieceMax, text.size() - pos);
  const void* lf = memchr(text.data() + pos, '\n', limit);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - (text.data() + pos)) + 1 : limit;
}

// The value up to the first of `stops`, at most `maxChars` characters.
std::string_view cutValue(const char* value, const char* stops, size_t maxChars) {
  const size_t length = strcspn(value, stops);
  return std::string_view(value, std::min(length, maxChars));
}

void storeText(char* dst, std::string_view value) {
  memcpy(dst, value.data(), value.size());
  dst[value.size()] = '\0';
}

// The product of an integer and 0.01 is never NaN, so plain comparisons do.
double clampFraction(double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; }

int32_t clampInt(int32_t value, int32_t low, int32_t high) {
  return std::min(std::max(value, low), high);
}

void applyFontValue(Settings& record, std::string_view value, FontExistsFn exists) {
  if (value == "0") {
    setFontFile(record, kFontTwo.data(), exists);
  } else if (value == "1") {
    setFontFile(record, kFontOne.data(), exists);
  } else {
    char name[kPieceMax + 1];
    storeText(name, value);
    setFontFile(record, name, exists);
  }
}

// Stores an integer read for `f`. Returns false when the field refuses it.
bool applyNumber(Settings& record, const SettingField& f, int32_t value) {
  switch (f.form) {
    case FieldForm::Boolean:
      record.*f.member.boolean = value != 0;
      return true;
    case FieldForm::Percent:
      record.*f.member.fraction = clampFraction(static_cast<double>(value) * 0.01);
      return true;
    default:
      break;
  }
  switch (f.normalise) {
    case Normalise::Clamp:
      value = clampInt(value, f.low, f.high);
      break;
    case Normalise::OneIfPositive:
      value = value > 0 ? 1 : 0;
      break;
    case Normalise::RefuseNegative:
      if (value < 0) return false;
      break;
    case Normalise::None:
      break;
  }
  record.*f.member.integer = value;
  return true;
}

// Applies one piece (a NUL-terminated line or part of one). Returns the
// field it set, or null when the piece matches no key or its value is refused.
const SettingField* applyPiece(const char* piece, Settings& record, FontExistsFn exists) {
  const char* eq = strchr(piece, '=');
  if (eq == nullptr) return nullptr;
  // Every key pattern is the whole key followed by '=', so the text before
  // the first '=' names the only key that can match.
  const SettingField* f = findSettingField(std::string_view(piece, static_cast<size_t>(eq - piece)));
  if (f == nullptr) return nullptr;
  const char* value = eq + 1;

  switch (f->form) {
    case FieldForm::Font:
      applyFontValue(record, cutValue(value, "\n", kPieceMax), exists);
      return f;
    case FieldForm::TextCutCrLf:
      storeText(textOf(record, *f), cutValue(value, "\r\n", f->maxChars));
      return f;
    case FieldForm::TextCutLf:
      storeText(textOf(record, *f), cutValue(value, "\n", f->maxChars));
      return f;
    case FieldForm::Color: {
      char color[kPieceMax + 1];
      storeText(color, cutValue(value, "\n", kPieceMax));
      record.*f->member.color = parseHexColor(color);
      return f;
    }
    case FieldForm::Integer:
    case FieldForm::Boolean:
    case FieldForm::Percent: {
      int number = 0;
      if (sscanf(value, "%i", &number) != 1) return nullptr;
      if (!applyNumber(record, *f, number)) return nullptr;
      if (f->rechecksFont) setFontFile(record, record.font, exists);
      return f;
    }
  }
  return nullptr;
}

void appendFontValue(const Settings& record, TextBuffer& out) {
  const std::string_view font = record.font;
  if (font == kFontOne) {
    out += '1';
  } else if (font == kFontTwo) {
    out += '0';
  } else {
    out += font;
  }
}

}  // namespace

LoadOutcome applySettingsText(std::string_view text, Settings& record, FontExistsFn exists) {
  LoadOutcome outcome;
  char piece[kPieceMax + 1];
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = pieceLength(text, pos);
    memcpy(piece, text.data() + pos, length);
    piece[length] = '\0';
    pos += length;

    const SettingField* f = applyPiece(piece, record, exists);
    if (f == nullptr) continue;
    if (f->form == FieldForm::Font) outcome.fontLineApplied = true;
    if (f->writeBack) ++outcome.writeBackLines;
  }
  return outcome;
}

void appendSettingsText(const Settings& record, TextBuffer& out) {
  for (const SettingField& f : kSettingFields) {
    out += f.key;
    out += '=';
    switch (f.form) {
      case FieldForm::Font:
        appendFontValue(record, out);
        break;
      case FieldForm::TextCutCrLf:
      case FieldForm::TextCutLf:
        out += textOf(record, f);
        break;
      case FieldForm::Color:
      case FieldForm::Integer:
      case FieldForm::Boolean:
      case FieldForm::Percent:
        appendNumberValue(record, f, out);
        break;
    }
    out += '\n';
  }
}

}  // namespace quoril
