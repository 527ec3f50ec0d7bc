#include "setting_fields.h"

#include <stddef.h>


namespace {

constexpr SettingField field(std::string_view key, FieldForm form, bool writeBack, size_t offset,
                             size_t size = 0, Normalise normalise = Normalise::None,
                             int32_t low = 0, int32_t high = 0) {
  return SettingField{key,
                      form,
                      writeBack,
                      /*printed=*/true,
                      /*answered=*/true,
                      static_cast<uint16_t>(offset),
                      static_cast<uint16_t>(size == 0 ? 0 : size - 1),
                      normalise,
                      low,
                      high};
}

constexpr SettingField unprinted(SettingField f) {
  f.printed = false;
  f.answered = false;
  return f;
}

constexpr SettingField unanswered(SettingField f) {
  f.answered = false;
  return f;
}

#define TEXT(name, form, wb) field(#name, form, wb, offsetof(Settings, name), sizeof(Settings::name))
#define COLOUR(name) field(#name, FieldForm::Colour, false, offsetof(Settings, name))
#define INT(name) field(#name, FieldForm::Integer, true, offsetof(Settings, name))
#define CLAMPED(name, lo, hi) \
  field(#name, FieldForm::Integer, true, offsetof(Settings, name), 0, Normalise::Clamp, lo, hi)
#define BOOL(name) field(#name, FieldForm::Boolean, true, offsetof(Settings, name))

}  // namespace

const SettingField kSettingFields[kSettingFieldCount] = {
    TEXT(font, FieldForm::Font, false),
    TEXT(palette, FieldForm::TextCutCrLf, false),
    COLOUR(color1),
    COLOUR(color2),
    COLOUR(color3),
    COLOUR(color4),
    COLOUR(color5),
    COLOUR(color6),
    COLOUR(color7),
    CLAMPED(radius, 0, 24),
    BOOL(showclock),
    BOOL(clock24h),
    BOOL(batteryperc),
    BOOL(menuanim),
    INT(menutransitions),
    BOOL(recents),
    BOOL(tools),
    BOOL(collections),
    BOOL(gameart),
    BOOL(showfoldernamesatroot),
    INT(screentimeout),
    INT(suspendTimeout),
    field("powerOffTimeout", FieldForm::Integer, true, offsetof(Settings, powerOffTimeout), 0,
          Normalise::RefuseNegative),
    BOOL(powerOffProtection),
    BOOL(keepAwakeWhenUSB),
    CLAMPED(switcherscale, 0, 3),
    unanswered(BOOL(haptics)),
    BOOL(romfolderbg),
    INT(saveFormat),
    INT(stateFormat),
    BOOL(useExtractedFileName),
    BOOL(muteLeds),
    TEXT(fn1action, FieldForm::TextCutCrLf, true),
    TEXT(fn2action, FieldForm::TextCutCrLf, true),
    TEXT(fn3action, FieldForm::TextCutCrLf, true),
    field("artWidth", FieldForm::Percent, true, offsetof(Settings, artWidth)),
    BOOL(wifi),
    INT(defaultView),
    BOOL(quickSwitcherUi),
    BOOL(wifiDiagnostics),
    BOOL(bluetooth),
    BOOL(btDiagnostics),
    INT(btMaxRate),
    BOOL(ntp),
    INT(currentTimezone),
    BOOL(notifyManualSave),
    BOOL(notifyLoad),
    BOOL(notifyScreenshot),
    BOOL(notifyAdjustments),
    CLAMPED(notifyDuration, 1, 3),
    BOOL(raEnable),
    TEXT(raUsername, FieldForm::TextCutLf, true),
    unprinted(TEXT(raPassword, FieldForm::TextCutLf, true)),
    BOOL(raHardcoreMode),
    TEXT(raToken, FieldForm::TextCutLf, true),
    TEXT(raServerUsername, FieldForm::TextCutLf, true),
    BOOL(raAuthenticated),
    BOOL(raShowNotifications),
    BOOL(raShowChallengeIndicators),
    CLAMPED(raNotificationDuration, 1, 5),
    CLAMPED(raProgressNotificationDuration, 0, 5),
    CLAMPED(raAchievementSortOrder, 0, 10),
    field("fontStyle", FieldForm::Integer, true, offsetof(Settings, fontStyle), 0,
          Normalise::OneIfPositive),
    CLAMPED(gameSwitcherCurtain, 0, 100),
    INT(inputPromptStyle),
};

#undef TEXT
#undef COLOUR
#undef INT
#undef CLAMPED
#undef BOOL

const SettingField* findSettingField(std::string_view key) {
  for (const SettingField& f : kSettingFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

void appendNumberValue(const Settings& record, const SettingField& f, TextBuffer& out) {
  switch (f.form) {
    case FieldForm::Colour:
      appendHexColour(out, member<uint32_t>(record, f));
      break;
    case FieldForm::Integer:
      appendInt(out, member<int32_t>(record, f));
      break;
    case FieldForm::Boolean:
      appendInt(out, member<bool>(record, f) ? 1 : 0);
      break;
    case FieldForm::Percent:
      appendInt(out, percentOf(member<double>(record, f)));
      break;
    case FieldForm::Font:
    case FieldForm::TextCutCrLf:
    case FieldForm::TextCutLf:
      break;
  }
}

void appendInt(TextBuffer& out, int32_t value) {
  char digits[12];
  size_t n = 0;
  // Work on the magnitude as unsigned so that INT32_MIN needs no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.push_back('-');
  while (n > 0) out.push_back(digits[--n]);
}

void appendHexColour(TextBuffer& out, uint32_t colour) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(colour >> shift) & 0xF]);
}
