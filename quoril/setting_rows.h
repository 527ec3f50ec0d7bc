// The rows of the settings table (setting_fields.cpp) and the checks that the
// compiler makes on them.
//
// A row is setting<&Settings::member>("key", rules...). The member's type
// gives the form: int32_t an integer, uint32_t a color, bool a boolean,
// double a fraction written as a whole percent. A char array is a text, whose
// row must say how its line is read and whether it writes the file back; the
// array's size gives the most characters kept. Every rule is checked against
// the member's type, and the table as a whole against Settings: one row per
// member, each member once, each key once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include "setting_fields.h"
#include "settings.h"

namespace quoril {
namespace rows {

// How a text member's line is read. A char array cannot tell, so a text row
// must say it, and only a text row may.
enum class TextForm : uint8_t { Font, CutCrLf, CutLf };

// Whether an applied line asks for the file to be rewritten. A text row says
// it; numbers write back and colors do not, as the settings file's rules have
// it, so their rows say nothing.
enum class WriteBack : bool { No, Yes };

// Integers only: how a value read is normalised.
struct Clamp {
  int32_t low;
  int32_t high;
};
struct OneIfPositive {};
struct RefuseNegative {};

// Numbers: an applied value checks the current font file again.
struct RechecksFont {};

// Left out of the JSON document (and so of the single-key answers), or only
// of the answers.
struct Unprinted {};
struct Unanswered {};

template <typename Member>
struct MemberOfSettings;  // a row names a member of Settings, nothing else
template <typename Value>
struct MemberOfSettings<Value Settings::*> {
  using type = Value;
};
template <auto Member>
using ValueOf = typename MemberOfSettings<decltype(Member)>::type;

template <typename Value>
inline constexpr bool kIsText =
    std::is_array_v<Value> && std::rank_v<Value> == 1 && std::is_same_v<std::remove_extent_t<Value>, char>;

template <typename Value>
inline constexpr bool kIsNumber = std::is_same_v<Value, int32_t> || std::is_same_v<Value, uint32_t> ||
                                  std::is_same_v<Value, bool> || std::is_same_v<Value, double>;

template <typename Wanted, typename... Rules>
inline constexpr size_t kCount = (size_t{0} + ... + (std::is_same_v<Rules, Wanted> ? 1 : 0));

template <auto Member>
constexpr char* textChars(Settings& record) {
  return record.*Member;
}
template <auto Member>
const char* constTextChars(const Settings& record) {
  return record.*Member;
}

template <typename Value>
constexpr FieldForm formOfNumber() {
  if constexpr (std::is_same_v<Value, uint32_t>) return FieldForm::Color;
  if constexpr (std::is_same_v<Value, int32_t>) return FieldForm::Integer;
  if constexpr (std::is_same_v<Value, bool>) return FieldForm::Boolean;
  return FieldForm::Percent;  // double
}

constexpr FieldForm formOfText(TextForm form) {
  switch (form) {
    case TextForm::Font:
      return FieldForm::Font;
    case TextForm::CutCrLf:
      return FieldForm::TextCutCrLf;
    case TextForm::CutLf:
      break;
  }
  return FieldForm::TextCutLf;
}

constexpr void apply(SettingField& f, TextForm form) { f.form = formOfText(form); }
constexpr void apply(SettingField& f, WriteBack writeBack) { f.writeBack = writeBack == WriteBack::Yes; }
constexpr void apply(SettingField& f, Clamp clamp) {
  f.normalise = Normalise::Clamp;
  f.low = clamp.low;
  f.high = clamp.high;
}
constexpr void apply(SettingField& f, OneIfPositive) { f.normalise = Normalise::OneIfPositive; }
constexpr void apply(SettingField& f, RefuseNegative) { f.normalise = Normalise::RefuseNegative; }
constexpr void apply(SettingField& f, RechecksFont) { f.rechecksFont = true; }
constexpr void apply(SettingField& f, Unprinted) {
  f.printed = false;
  f.answered = false;
}
constexpr void apply(SettingField& f, Unanswered) { f.answered = false; }

template <auto Member, typename... Rules>
constexpr SettingField setting(std::string_view key, Rules... rules) {
  using Value = ValueOf<Member>;
  constexpr bool isText = kIsText<Value>;
  static_assert(isText || kIsNumber<Value>,
                "a settings member is a char array (a text), int32_t, uint32_t (a color), bool or "
                "double (a fraction written as a whole percent)");
  static_assert(!isText || (kCount<TextForm, Rules...> == 1 && kCount<WriteBack, Rules...> == 1),
                "a text member's row says how its line is read (TextForm) and whether it writes the "
                "file back (WriteBack): a char array cannot tell");
  static_assert(isText || (kCount<TextForm, Rules...> == 0 && kCount<WriteBack, Rules...> == 0),
                "only a text member's row takes a TextForm or a WriteBack");
  constexpr size_t normalisations =
      kCount<Clamp, Rules...> + kCount<OneIfPositive, Rules...> + kCount<RefuseNegative, Rules...>;
  static_assert(normalisations == 0 || std::is_same_v<Value, int32_t>,
                "only an integer member is clamped or refuses values");
  static_assert(normalisations <= 1, "a row normalises its value in one way");
  static_assert(kCount<RechecksFont, Rules...> == 0 || !isText, "only a number rechecks the font");

  if constexpr (isText) {
    SettingField f(key, FieldForm::TextCutLf, TextMember{&textChars<Member>, &constTextChars<Member>},
                   std::extent_v<Value> - 1, false);
    (apply(f, rules), ...);
    return f;
  } else {
    const FieldForm form = formOfNumber<Value>();
    SettingField f(key, form, FieldMember(Member), 0, form != FieldForm::Color);
    (apply(f, rules), ...);
    return f;
  }
}

// ---- Checks of the whole table ---------------------------------------------

// Converts to any member's type: one braced initializer each.
struct AnyValue {
  template <typename T>
  constexpr operator T() const {
    return T{};
  }
};
template <size_t>
using AnyValueFor = AnyValue;

template <typename Aggregate, typename Indices, typename = void>
struct TakesInitializers : std::false_type {};
template <typename Aggregate, size_t... I>
struct TakesInitializers<Aggregate, std::index_sequence<I...>,
                         std::void_t<decltype(Aggregate{{AnyValueFor<I>{}}...})>> : std::true_type {};

// The number of members of an aggregate: the most braced initializers that
// it takes. Each is braced, so that an array member takes one as a scalar
// member does.
template <typename Aggregate, size_t Taken = 0>
constexpr size_t memberCount() {
  if constexpr (TakesInitializers<Aggregate, std::make_index_sequence<Taken + 1>>::value) {
    return memberCount<Aggregate, Taken + 1>();
  } else {
    return Taken;
  }
}

// Marks the member of `f` on `marks`, a record of zeroes made while the table
// is compiled; false when a row before marked it already. (Members are told
// apart by what their rows reach, not by comparing the rows' pointers, which
// GCC does not take as constant when the sanitizers are on.)
template <typename Value>
constexpr bool markOnce(Value& value) {
  if (value != Value{}) return false;
  value = static_cast<Value>(1);
  return true;
}

constexpr bool markMember(Settings& marks, const SettingField& f) {
  switch (f.form) {
    case FieldForm::Font:
    case FieldForm::TextCutCrLf:
    case FieldForm::TextCutLf:
      return markOnce(*f.member.text.chars(marks));
    case FieldForm::Color:
      return markOnce(marks.*f.member.color);
    case FieldForm::Integer:
      return markOnce(marks.*f.member.integer);
    case FieldForm::Boolean:
      return markOnce(marks.*f.member.boolean);
    case FieldForm::Percent:
      return markOnce(marks.*f.member.fraction);
  }
  return false;
}

template <size_t N>
constexpr bool eachMemberOnce(const SettingField (&fields)[N]) {
  Settings marks{};
  for (const SettingField& f : fields) {
    if (!markMember(marks, f)) return false;
  }
  return true;
}

template <size_t N>
constexpr bool eachKeyOnce(const SettingField (&fields)[N]) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (fields[i].key == fields[j].key) return false;
    }
  }
  return true;
}

// The font form reads and writes Settings::font itself (setFontFile), so its
// row must be that member's.
template <size_t N>
constexpr bool fontFormIsTheFontMember(const SettingField (&fields)[N]) {
  for (const SettingField& f : fields) {
    if (f.form != FieldForm::Font) continue;
    Settings marks{};
    markMember(marks, f);
    if (marks.font[0] == 0) return false;
  }
  return true;
}

}  // namespace rows

}  // namespace quoril
