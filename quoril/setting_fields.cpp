#include "setting_fields.h"

#include <stddef.h>

namespace quoril {


namespace {

constexpr SettingField field(std::string_view key, FieldForm form, WriteBack writeBack,
                             size_t offset, size_t size = 0, Normalise normalise = Normalise::None,
                             int32_t low = 0, int32_t high = 0) {
  return SettingField{key,
                      form,
                      writeBack == WriteBack::Yes,
                      /*printed=*/true,
                      /*answered=*/true,
                      /*rechecksFont=*/false,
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

constexpr SettingField rechecksFont(SettingField f) {
  f.rechecksFont = true;
  return f;
}

#define TEXT(name, form, wb) field(#name, form, wb, offsetof(Settings, name), sizeof(Settings::name))
#define COLOR(name) field(#name, FieldForm::Color, WriteBack::No, offsetof(Settings, name))
#define INT(name) field(#name, FieldForm::Integer, WriteBack::Yes, offsetof(Settings, name))
#define CLAMPED(name, lo, hi)                                                             \
  field(#name, FieldForm::Integer, WriteBack::Yes, offsetof(Settings, name), 0, Normalise::Clamp, \
        lo, hi)
#define BOOL(name) field(#name, FieldForm::Boolean, WriteBack::Yes, offsetof(Settings, name))

}  // namespace

const SettingField kSettingFields[kSettingFieldCount] = {
    TEXT(font, FieldForm::Font, WriteBack::No),
    TEXT(palette, FieldForm::TextCutCrLf, WriteBack::No),
    COLOR(color1),
    COLOR(color2),
    COLOR(color3),
    COLOR(color4),
    COLOR(color5),
    COLOR(color6),
    COLOR(color7),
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
    field("powerOffTimeout", FieldForm::Integer, WriteBack::Yes, offsetof(Settings, powerOffTimeout), 0,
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
    TEXT(fn1action, FieldForm::TextCutCrLf, WriteBack::Yes),
    TEXT(fn2action, FieldForm::TextCutCrLf, WriteBack::Yes),
    TEXT(fn3action, FieldForm::TextCutCrLf, WriteBack::Yes),
    field("artWidth", FieldForm::Percent, WriteBack::Yes, offsetof(Settings, artWidth)),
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
    TEXT(raUsername, FieldForm::TextCutLf, WriteBack::Yes),
    unprinted(TEXT(raPassword, FieldForm::TextCutLf, WriteBack::Yes)),
    BOOL(raHardcoreMode),
    TEXT(raToken, FieldForm::TextCutLf, WriteBack::Yes),
    TEXT(raServerUsername, FieldForm::TextCutLf, WriteBack::Yes),
    BOOL(raAuthenticated),
    BOOL(raShowNotifications),
    BOOL(raShowChallengeIndicators),
    CLAMPED(raNotificationDuration, 1, 5),
    CLAMPED(raProgressNotificationDuration, 0, 5),
    CLAMPED(raAchievementSortOrder, 0, 10),
    // A style change checks the current font file again.
    rechecksFont(field("fontStyle", FieldForm::Integer, WriteBack::Yes,
                       offsetof(Settings, fontStyle), 0, Normalise::OneIfPositive)),
    CLAMPED(gameSwitcherCurtain, 0, 100),
    INT(inputPromptStyle),
};

#undef TEXT
#undef COLOR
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
    case FieldForm::Color:
      appendHexColor(out, member<uint32_t>(record, f));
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

void appendHexColor(TextBuffer& out, uint32_t color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(color >> shift) & 0xF]);
}

}  // namespace quoril
