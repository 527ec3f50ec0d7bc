/*
 * Reads one JSON text by recursive descent into a tree of Value nodes and answers lookups on that
 * tree. A single cursor, i_, moves forward through the text: value() picks a method by the next
 * byte, and object() and array() call value() again for what they hold. A failure returns false up
 * through the callers to document(), which turns it into nullopt and a message. The lookups throw
 * instead, so a wrong expectation about the text does not pass as a default value.
 */
#include "strict_json.h"

#include <stdexcept>

namespace strict_json {

namespace {

// Bounds the recursion, so deep nesting ends in an error and not in an exhausted stack. The
// outermost value has depth 0: a number inside 64 arrays is accepted, inside 65 it fails.
constexpr int kMaxDepth = 64;

// Serves one document() call, since the cursor and the error are not reset. It holds only a view,
// so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<Value> document(std::string* error) {
    Value v;
    // The comma operator skips trailing space before the end test, so a final newline is accepted.
    const bool ok = value(v, 0) && (skipSpace(), i_ == s_.size() || fail("text after the value"));
    if (!ok) {
      // The offset is where the cursor stopped: "01" reads the 0 as a whole number, then reports
      // text after the value at byte 1.
      if (error) *error = error_ + " at byte " + std::to_string(i_);
      return std::nullopt;
    }
    return v;
  }

 private:
  bool fail(const char* what) {
    // The first message wins, so the precise cause from string() is not replaced by the general
    // one that object() adds.
    if (error_.empty()) error_ = what;
    return false;
  }
  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    // substr() shortens at the end of the text, so a cut-off "tru" compares unequal without
    // reading past it.
    if (s_.substr(i_, word.size()) != word) return fail("unknown literal");
    i_ += word.size();
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("nested too deep");
    skipSpace();
    if (i_ == s_.size()) return fail("missing value");
    switch (s_[i_]) {
      case '{': v.kind = Value::Kind::Object; return object(v, depth);
      case '[': v.kind = Value::Kind::Array; return array(v, depth);
      case '"': v.kind = Value::Kind::String; return string(v.text);
      case 't': v.kind = Value::Kind::Boolean; v.boolean = true; return literal("true");
      case 'f': v.kind = Value::Kind::Boolean; return literal("false");
      // Null is the kind a fresh Value already has, so nothing is set here.
      case 'n': return literal("null");
      default: v.kind = Value::Kind::Number; return number(v.number);
    }
  }

  bool object(Value& v, int depth) {
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    while (true) {
      skipSpace();
      std::string name;
      if (i_ >= s_.size() || s_[i_] != '"' || !string(name)) return fail("expected a member name");
      for (const auto& member : v.members) {
        if (member.first == name) return fail("member name repeated");
      }
      skipSpace();
      if (i_ >= s_.size() || s_[i_++] != ':') return fail("expected ':'");
      Value member;
      if (!value(member, depth + 1)) return false;
      v.members.emplace_back(std::move(name), std::move(member));
      skipSpace();
      // After a comma the loop insists on another quoted name, which is what rejects a trailing
      // comma.
      if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      return fail("expected ',' or '}'");
    }
  }

  bool array(Value& v, int depth) {
    ++i_;
    skipSpace();
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    while (true) {
      Value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      skipSpace();
      if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      return fail("expected ',' or ']'");
    }
  }

  bool digits() {
    const size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // Needs a byte at the cursor, which value() has checked. A leading zero ends the integer part.
  // The text is kept as written, so no precision is lost here.
  bool number(std::string& out) {
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return fail("not a value");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return fail("digits must follow '.'");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return fail("digits must follow the exponent");
    }
    out = std::string(s_.substr(start, i_ - start));
    return true;
  }

  bool hex4(unsigned& code) {
    if (s_.size() - i_ < 4) return fail("short \\u escape");
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else return fail("bad hex digit");
    }
    return true;
  }

  // Each byte after the first carries six bits: 0xE9 becomes 0xC3 0xA9. Surrogates must be
  // combined or rejected before the call.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool unicodeEscape(std::string& out) {
    unsigned code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone low surrogate");
    if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned low = 0;
      if (s_.substr(i_, 2) != "\\u") return fail("lone high surrogate");
      i_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone high surrogate");
      // Each half of the pair gives ten bits: D83D and DE00 yield 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
    return true;
  }

  bool escape(std::string& out) {
    if (i_ >= s_.size()) return fail("unterminated escape");
    switch (s_[i_++]) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return unicodeEscape(out);
      default: return fail("unknown escape");
    }
  }

  // Length of a well-formed UTF-8 sequence at i_, or 0.
  size_t utf8Length() const {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    const unsigned char lead = b(0);
    size_t n = 0;
    // Bounds of the second byte. The narrower ranges after E0 and F0 exclude overlong forms, after
    // ED surrogates, and after F4 codes above 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    // The length is tested first, so b(1) and the loop below stay inside the text.
    if (s_.size() - i_ < n || b(1) < low || b(1) > high) return 0;
    for (size_t k = 2; k < n; ++k) {
      if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    }
    return n;
  }

  // Reads member names as well as values. It appends to `out`, so callers pass an empty string.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      // Unsigned, because a negative char from a UTF-8 sequence would otherwise look like a
      // control character.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return ++i_, true;
      if (c < 0x20) return fail("raw control character in a string");
      if (c == '\\') {
        ++i_;
        if (!escape(out)) return false;
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++i_;
      } else {
        const size_t n = utf8Length();
        if (n == 0) return fail("invalid UTF-8");
        out.append(s_.substr(i_, n));
        i_ += n;
      }
    }
    return fail("unterminated string");
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string error_;
};

}  // namespace

const Value& Value::operator[](std::string_view name) const {
  if (kind != Kind::Object) throw std::out_of_range("not an object, looking for " + std::string(name));
  for (const auto& member : members) {
    if (member.first == name) return member.second;
  }
  throw std::out_of_range("no member " + std::string(name));
}

std::vector<std::string> Value::names() const {
  std::vector<std::string> out;
  for (const auto& member : members) out.push_back(member.first);
  return out;
}

long long Value::integer() const {
  // Judged by spelling and not by value, so 1.0 and 1e2 are refused too. A number beyond long long
  // makes std::stoll throw std::out_of_range.
  if (kind != Kind::Number || number.find_first_of(".eE") != std::string::npos) {
    throw std::domain_error("not an integer: " + number);
  }
  return std::stoll(number);
}

const std::string& Value::string() const {
  if (kind != Kind::String) throw std::domain_error("not a string");
  return text;
}

std::optional<Value> parse(std::string_view text, std::string* error) {
  return Parser(text).document(error);
}

}  // namespace strict_json
