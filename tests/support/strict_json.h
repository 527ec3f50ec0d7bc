// A strict reader of one JSON text (RFC 8259), for checking what programs
// print: anything the grammar does not allow is an error, including invalid
// UTF-8, raw control characters in strings, lone surrogate escapes, leading
// zeros, trailing commas, text after the value, and (since member names must
// be stable keys) a member name that occurs twice in one object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strict_json {

struct Value {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string number;  // as written
  std::string text;    // decoded, in UTF-8
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in document order

  bool isNull() const { return kind == Kind::Null; }
  // The member `name` of an object; throws std::out_of_range when missing.
  const Value& operator[](std::string_view name) const;
  // The names of an object's members, in order.
  std::vector<std::string> names() const;
  // A number without fraction or exponent; throws std::domain_error otherwise.
  long long integer() const;
  // A string's text; throws std::domain_error for any other kind.
  const std::string& string() const;
};

// The value of `text`, or nullopt with a description (and byte offset) in
// `error`.
std::optional<Value> parse(std::string_view text, std::string* error);

}  // namespace strict_json
