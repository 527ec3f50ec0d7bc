/*
 * Defines the table of settings keys, checks it at compile time, and provides the key lookup and
 * the number formatting that work on it. Each row is made from a member of Settings, whose name
 * becomes the key, so renaming a member also renames its key. Code elsewhere walks the table
 * through kSettingFields or gets one row from findSettingField, then passes that row with a record
 * to appendNumberValue, which picks the member by the row's form.
 */
#include "setting_fields.h"

#include <stddef.h>

#include "setting_rows.h"

namespace quoril {

namespace {

using rows::Clamp;
using rows::OneIfPositive;
using rows::RechecksFont;
using rows::RefuseNegative;
using rows::TextForm;
using rows::Unanswered;
using rows::Unprinted;
using rows::WriteBack;

// A key is the name of its member.
#define SETTING(member, ...) rows::setting<&Settings::member>(#member, ##__VA_ARGS__)

// The keys in the order of the settings file.
constexpr SettingField kRows[] = {
    SETTING(font, TextForm::Font, WriteBack::No),
    SETTING(palette, TextForm::CutCrLf, WriteBack::No),
    SETTING(color1),
    SETTING(color2),
    SETTING(color3),
    SETTING(color4),
    SETTING(color5),
    SETTING(color6),
    SETTING(color7),
    SETTING(radius, Clamp{0, 24}),
    SETTING(showclock),
    SETTING(clock24h),
    SETTING(batteryperc),
    SETTING(menuanim),
    SETTING(menutransitions),
    SETTING(recents),
    SETTING(tools),
    SETTING(collections),
    SETTING(gameart),
    SETTING(showfoldernamesatroot),
    SETTING(screentimeout),
    SETTING(suspendTimeout),
    SETTING(powerOffTimeout, RefuseNegative{}),
    SETTING(powerOffProtection),
    SETTING(keepAwakeWhenUSB),
    SETTING(switcherscale, Clamp{0, 3}),
    SETTING(haptics, Unanswered{}),
    SETTING(romfolderbg),
    SETTING(saveFormat),
    SETTING(stateFormat),
    SETTING(useExtractedFileName),
    SETTING(muteLeds),
    SETTING(fn1action, TextForm::CutCrLf, WriteBack::Yes),
    SETTING(fn2action, TextForm::CutCrLf, WriteBack::Yes),
    SETTING(fn3action, TextForm::CutCrLf, WriteBack::Yes),
    SETTING(artWidth),
    SETTING(wifi),
    SETTING(defaultView),
    SETTING(quickSwitcherUi),
    SETTING(wifiDiagnostics),
    SETTING(bluetooth),
    SETTING(btDiagnostics),
    SETTING(btMaxRate),
    SETTING(ntp),
    SETTING(currentTimezone),
    SETTING(notifyManualSave),
    SETTING(notifyLoad),
    SETTING(notifyScreenshot),
    SETTING(notifyAdjustments),
    SETTING(notifyDuration, Clamp{1, 3}),
    SETTING(raEnable),
    SETTING(raUsername, TextForm::CutLf, WriteBack::Yes),
    SETTING(raPassword, TextForm::CutLf, WriteBack::Yes, Unprinted{}),
    SETTING(raHardcoreMode),
    SETTING(raToken, TextForm::CutLf, WriteBack::Yes),
    SETTING(raServerUsername, TextForm::CutLf, WriteBack::Yes),
    SETTING(raAuthenticated),
    SETTING(raShowNotifications),
    SETTING(raShowChallengeIndicators),
    SETTING(raNotificationDuration, Clamp{1, 5}),
    SETTING(raProgressNotificationDuration, Clamp{0, 5}),
    SETTING(raAchievementSortOrder, Clamp{0, 10}),
    // A style change checks the current font file again.
    SETTING(fontStyle, OneIfPositive{}, RechecksFont{}),
    SETTING(gameSwitcherCurtain, Clamp{0, 100}),
    SETTING(inputPromptStyle),
};

#undef SETTING

// With as many rows as Settings has members, and no member twice, every
// member has exactly one row.
static_assert(sizeof kRows / sizeof kRows[0] == rows::memberCount<Settings>(),
              "kRows needs one row for each member of Settings");
// The count alone would also be met if one member were missing and another listed twice, so
// repeats are ruled out separately.
static_assert(rows::eachMemberOnce(kRows), "a member of Settings has two rows in kRows");
// The lookup returns the first match, so a second row with the same key could never be reached.
static_assert(rows::eachKeyOnce(kRows), "a key has two rows in kRows");
// The JSON output reads Settings::font directly for this form instead of going through the row, so
// the form must not be given to another member.
static_assert(rows::fontFormIsTheFontMember(kRows), "only Settings::font has the font form");

}  // namespace

// The header's extern declaration gives this constant external linkage although it is constexpr.
// It is initialised at compile time, so it is ready before any start-up code runs.
constexpr SettingFieldList kSettingFields = {kRows, sizeof kRows / sizeof kRows[0]};

// A plain scan is enough for a table this short. The returned pointer refers to the static table,
// so it stays valid for the whole run and must not be freed.
const SettingField* findSettingField(std::string_view key) {
  for (const SettingField& f : kSettingFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

void appendNumberValue(const Settings& record, const SettingField& f, TextBuffer& out) {
  // The form tells which alternative of the member union was set; reading a different one would be
  // undefined behaviour.
  switch (f.form) {
    case FieldForm::Color:
      appendHexColor(out, record.*f.member.color);
      break;
    case FieldForm::Integer:
      appendInt(out, record.*f.member.integer);
      break;
    case FieldForm::Boolean:
      appendInt(out, record.*f.member.boolean ? 1 : 0);
      break;
    // The percentage is truncated, not rounded: 0.5 prints as 50, but 0.29 * 100.0 falls just
    // below 29 in binary and prints as 28.
    case FieldForm::Percent:
      appendInt(out, percentOf(record.*f.member.fraction));
      break;
    // Text forms append nothing here, so a caller has to print them itself.
    case FieldForm::Font:
    case FieldForm::TextCutCrLf:
    case FieldForm::TextCutLf:
      break;
  }
}

void appendInt(TextBuffer& out, int32_t value) {
  // A 32-bit magnitude has at most ten digits, and the sign goes straight to out, so twelve
  // characters are enough.
  char digits[12];
  size_t n = 0;
  // Work on the magnitude as unsigned so that INT32_MIN needs no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Digits come out lowest first, so 305 is stored as 5, 0, 3 and then written backwards. Testing
  // at the end of the loop gives a value of 0 its single digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
}

void appendHexColor(TextBuffer& out, uint32_t color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "0x";
  // Starts at the top four bits and always writes eight digits, so leading zeros are kept:
  // 0x1A2B3C gives 0 at shifts 28 and 24, then 1 at shift 20, and ends as 0x001A2B3C.
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(color >> shift) & 0xF]);
}

}  // namespace quoril
