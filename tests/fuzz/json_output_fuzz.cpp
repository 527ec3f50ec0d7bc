// Prints records loaded from arbitrary bytes. Every document and every
// one-member answer must be valid JSON in UTF-8, every value must decode
// back to what the record holds, with each byte that begins no valid UTF-8
// character read as U+FFFD, and every text must be written with exactly the
// escapes of json_string.h (which decoding alone cannot tell apart).
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <optional>
#include <string>

#include "card_paths.h"
#include "fuzz_settings.h"
#include "json_output.h"
#include "strict_json.h"

using namespace quoril;  // the settings tool's internals under test

namespace {

// The UTF-8 decoder of the C library, independent of quoril's own.
locale_t utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) abort();
  return locale;
}

// The length of the valid UTF-8 character at the start of `text`, or 0.
size_t utf8CharacterLength(std::string_view text) {
  const locale_t previous = uselocale(utf8Locale());
  mbstate_t state{};
  wchar_t wc;
  const size_t n = mbrtowc(&wc, text.data(), text.size(), &state);
  uselocale(previous);
  if (n == 0) return 1;  // NUL
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return 0;
  // The C library also takes the old forms beyond Unicode's range.
  const auto code = static_cast<unsigned long>(wc);
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// `text` with each byte that begins no valid UTF-8 character replaced by
// U+FFFD.
std::string withInvalidUtf8Replaced(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t n = utf8CharacterLength(text);
    if (n == 0) {
      appendUtf8(out, 0xFFFD);
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

// The escape of a byte below 0x20, a quote or a backslash.
std::string escapeOf(unsigned char c) {
  if (c == '"' || c == '\\') return std::string{'\\', static_cast<char>(c)};
  // The control bytes that JSON gives a letter of their own.
  static constexpr std::string_view kLettered = "\b\f\n\r\t";
  static constexpr std::string_view kLetters = "bfnrt";
  const size_t at = kLettered.find(static_cast<char>(c));
  if (at != std::string_view::npos) return std::string{'\\', kLetters[at]};
  char code[8];
  snprintf(code, sizeof code, "\\u%04x", c);
  return code;
}

// `text` as the JSON string quoril must write, quotes included: short
// escapes, \u00xx for the other control bytes, \ufffd for each byte that
// begins no valid character, everything else (DEL included) as it is.
std::string expectedJsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t n = utf8CharacterLength(text);
    const auto c = static_cast<unsigned char>(text.front());
    if (n == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (n == 1 && (c < 0x20 || c == '"' || c == '\\')) {
      out += escapeOf(c);
    } else {
      out.append(text.data(), n);
    }
    text.remove_prefix(n);
  }
  return out + "\"";
}

std::string fontPathOf(const Settings& record) {
  return std::string(FONT_RESOURCE_DIR "/") + record.font;
}

std::string expectedText(const Settings& record, const SettingField& f) {
  TextBuffer color;
  switch (f.form) {
    case FieldForm::Color:
      appendHexColor(color, record.*f.member.color);
      return std::string(color.view());
    default:
      return withInvalidUtf8Replaced(textOf(record, f));
  }
}

long long expectedNumber(const Settings& record, const SettingField& f) {
  switch (f.form) {
    case FieldForm::Font:
      return std::string_view(record.font) == kFontTwo ? 0 : 1;
    case FieldForm::Boolean:
      return record.*f.member.boolean ? 1 : 0;
    case FieldForm::Percent:
      return percentOf(record.*f.member.fraction);
    default:
      return record.*f.member.integer;
  }
}

bool isStringField(const SettingField& f) {
  return f.form == FieldForm::TextCutCrLf || f.form == FieldForm::TextCutLf ||
         f.form == FieldForm::Color;
}

// The value of member `f` matches the record.
bool memberMatches(const strict_json::Value& value, const Settings& record, const SettingField& f) {
  using Kind = strict_json::Value::Kind;
  if (isStringField(f)) return value.kind == Kind::String && value.text == expectedText(record, f);
  return value.kind == Kind::Number && value.integer() == expectedNumber(record, f);
}

bool fontPathMatches(const strict_json::Value& value, const Settings& record) {
  return value.kind == strict_json::Value::Kind::String &&
         value.text == withInvalidUtf8Replaced(fontPathOf(record));
}

bool isTextField(const SettingField& f) {
  return f.form == FieldForm::TextCutCrLf || f.form == FieldForm::TextCutLf;
}

// The member's line in the document, byte for byte, for a text field.
bool documentLineIsExact(std::string_view document, const Settings& record, const SettingField& f) {
  if (!isTextField(f)) return true;
  const std::string line = "\t\"" + std::string(f.key) + "\": " +
                           expectedJsonString(textOf(record, f)) + ",\n";
  return document.find(line) != std::string_view::npos;
}

// One object: the strict reader rejects anything that is not JSON in UTF-8.
std::optional<strict_json::Value> readObject(std::string_view text) {
  std::string error;
  std::optional<strict_json::Value> value = strict_json::parse(text, &error);
  if (!value || value->kind != strict_json::Value::Kind::Object) return std::nullopt;
  return value;
}

// Every printed field in file order, each matching the record, then fontpath.
bool documentIsValid(std::string_view text, const Settings& record) {
  const std::optional<strict_json::Value> document = readObject(text);
  if (!document) return false;
  const auto& members = document->members;
  size_t i = 0;
  for (const SettingField& f : kSettingFields) {
    if (!f.printed) continue;
    if (i >= members.size() || members[i].first != f.key ||
        !memberMatches(members[i].second, record, f) || !documentLineIsExact(text, record, f)) {
      return false;
    }
    ++i;
  }
  return i + 1 == members.size() && members[i].first == "fontpath" &&
         fontPathMatches(members[i].second, record) &&
         text.find("\t\"fontpath\": " + expectedJsonString(fontPathOf(record)) + "\n}\n") !=
             std::string_view::npos;
}

// {"key": value} for an answered field.
bool answerIsValid(std::string_view text, const Settings& record, const SettingField& f) {
  const std::optional<strict_json::Value> answer = readObject(text);
  return answer && answer->members.size() == 1 && answer->members[0].first == f.key &&
         memberMatches(answer->members[0].second, record, f) &&
         (!isTextField(f) || text == "{\"" + std::string(f.key) + "\": " +
                                         expectedJsonString(textOf(record, f)) + "}\n");
}

bool fontPathAnswerIsValid(std::string_view text, const Settings& record) {
  const std::optional<strict_json::Value> answer = readObject(text);
  return answer && answer->members.size() == 1 && answer->members[0].first == "fontpath" &&
         fontPathMatches(answer->members[0].second, record) &&
         text == "{\"fontpath\": " + expectedJsonString(fontPathOf(record)) + "}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Settings record = loadFuzzInput(data, size);

  TextBuffer document;
  appendJsonDocument(record, document);
  if (!documentIsValid(document.view(), record)) abort();

  for (const SettingField& f : kSettingFields) {
    TextBuffer answer;
    appendJsonAnswer(record, f.key, answer);
    if (f.answered ? !answerIsValid(answer.view(), record, f) : answer.view() != "{}\n") abort();
  }
  TextBuffer fontPath;
  appendJsonAnswer(record, "fontpath", fontPath);
  if (!fontPathAnswerIsValid(fontPath.view(), record)) abort();
  return 0;
}
