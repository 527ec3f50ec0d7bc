// Prints records loaded from arbitrary bytes. Every document and every
// one-member answer must be valid JSON in UTF-8, and every value must decode
// back to what the record holds, with each byte that begins no valid UTF-8
// character read as U+FFFD.
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "card_paths.h"
#include "fuzz_settings.h"
#include "json_output.h"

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

// A strict reader for the JSON that quoril prints: one object whose values
// are strings or integers.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  bool consume(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool atEnd() {
    skipSpace();
    return i_ == s_.size();
  }
  bool peekQuote() {
    skipSpace();
    return i_ < s_.size() && s_[i_] == '"';
  }

  bool readString(std::string& out) {
    out.clear();
    if (!consume('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // control characters must be escaped
      if (c != '\\') {
        // Unescaped text must be valid UTF-8.
        const size_t n = utf8CharacterLength(s_.substr(i_ - 1));
        if (n == 0) return false;
        out.append(s_.substr(i_ - 1, n));
        i_ += n - 1;
        continue;
      }
      if (i_ >= s_.size()) return false;
      switch (s_[i_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          unsigned code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = s_[i_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
          }
          // quoril escapes control characters and writes U+FFFD for bytes
          // that are not UTF-8; a lone surrogate would not be valid.
          if (code >= 0xD800 && code <= 0xDFFF) return false;
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool readInteger(long long& out) {
    skipSpace();
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    const size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    if (i_ == digits || (s_[digits] == '0' && i_ - digits > 1)) return false;
    out = strtoll(std::string(s_.substr(start, i_ - start)).c_str(), nullptr, 10);
    return true;
  }

 private:
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  std::string_view s_;
  size_t i_ = 0;
};

std::string expectedText(const Settings& record, const SettingField& f) {
  TextBuffer color;
  switch (f.form) {
    case FieldForm::Color:
      appendHexColor(color, member<uint32_t>(record, f));
      return std::string(color.view());
    default:
      return withInvalidUtf8Replaced(textField(record, f));
  }
}

long long expectedNumber(const Settings& record, const SettingField& f) {
  switch (f.form) {
    case FieldForm::Font:
      return std::string_view(record.font) == kFontTwo ? 0 : 1;
    case FieldForm::Boolean:
      return member<bool>(record, f) ? 1 : 0;
    case FieldForm::Percent:
      return percentOf(member<double>(record, f));
    default:
      return member<int32_t>(record, f);
  }
}

bool isStringField(const SettingField& f) {
  return f.form == FieldForm::TextCutCrLf || f.form == FieldForm::TextCutLf ||
         f.form == FieldForm::Color;
}

// Reads `"key": value` for field `f` and checks the value.
bool readMember(JsonReader& in, const Settings& record, const SettingField& f) {
  std::string key;
  if (!in.readString(key) || key != f.key || !in.consume(':')) return false;
  if (isStringField(f)) {
    std::string value;
    return in.readString(value) && value == expectedText(record, f);
  }
  long long number = 0;
  return in.readInteger(number) && number == expectedNumber(record, f);
}

bool readFontPath(JsonReader& in, const Settings& record) {
  std::string key, value;
  return in.readString(key) && key == "fontpath" && in.consume(':') && in.readString(value) &&
         value == withInvalidUtf8Replaced(std::string(FONT_RESOURCE_DIR "/") + record.font);
}

bool documentIsValid(std::string_view text, const Settings& record) {
  JsonReader in(text);
  if (!in.consume('{')) return false;
  for (const SettingField& f : kSettingFields) {
    if (!f.printed) continue;
    if (!readMember(in, record, f) || !in.consume(',')) return false;
  }
  return readFontPath(in, record) && in.consume('}') && in.atEnd();
}

bool answerIsValid(std::string_view text, const Settings& record, const SettingField& f) {
  JsonReader in(text);
  return in.consume('{') && readMember(in, record, f) && in.consume('}') && in.atEnd();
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
  JsonReader in(fontPath.view());
  if (!in.consume('{') || !readFontPath(in, record) || !in.consume('}') || !in.atEnd()) abort();
  return 0;
}
