// The default record, the color parser and the font setter.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "card_paths.h"
#include "settings.h"

namespace quoril {

namespace {

constexpr void copyText(char* dst, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) dst[i] = text[i];
  dst[text.size()] = '\0';
}

constexpr Settings makeDefaultSettings() {
  Settings s{};  // every text empty, every other byte zero
  copyText(s.font, kFontOne);
  s.fontStyle = 1;
  s.color1 = 0xFFFFFFFF;
  s.color2 = 0x9B2257FF;
  s.color3 = 0x1E2329FF;
  s.color4 = 0xFFFFFFFF;
  s.color5 = 0x000000FF;
  s.color6 = 0xFFFFFFFF;
  s.color7 = 0x000000FF;
  s.radius = 20;
  s.artWidth = 0.45;
  s.inputPromptStyle = -1;
  s.clock24h = true;
  s.menuanim = true;
  s.menutransitions = 1;
  s.recents = true;
  s.tools = true;
  s.collections = true;
  s.gameart = true;
  s.showfoldernamesatroot = true;
  s.romfolderbg = true;
  s.quickSwitcherUi = true;
  s.screentimeout = 60;
  s.suspendTimeout = 30;
  s.powerOffProtection = true;
  s.currentTimezone = 320;
  s.btMaxRate = 48000;
  s.notifyManualSave = true;
  s.notifyLoad = true;
  s.notifyScreenshot = true;
  s.notifyAdjustments = true;
  s.notifyDuration = 1;
  s.raShowNotifications = true;
  s.raShowChallengeIndicators = true;
  s.raNotificationDuration = 3;
  s.raProgressNotificationDuration = 1;
  return s;
}

bool isHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only a plain file name may reach the existence test: a name with a slash,
// or "..", would test a path outside the resource folder.
bool namesResourceEntry(const char* name) {
  return strchr(name, '/') == nullptr && strcmp(name, "..") != 0;
}

}  // namespace

}  // namespace quoril

constexpr Settings defaultSettings = quoril::makeDefaultSettings();
Settings settings = defaultSettings;

uint32_t parseHexColor(const char* text) {
  const uint32_t number = static_cast<uint32_t>(strtoul(text, nullptr, 16));

  const char* digits = text;
  while (*digits == ' ' || *digits == '\t') ++digits;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  size_t count = 0;
  while (quoril::isHexDigit(digits[count])) ++count;

  if (count > 6) return number;  // the text gave the alpha byte
  return (number << 8) | 0xFFu;  // RRGGBB only: opaque
}

namespace quoril {

bool fontFileExists(const char* name) {
  char path[512];
  const int n = snprintf(path, sizeof path, "%s/%s", FONT_RESOURCE_DIR, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
  return access(path, F_OK) == 0;
}

void setFontFile(Settings& record, const char* name, FontExistsFn exists) {
  // Copy first: `name` may be record.font itself.
  char chosen[sizeof record.font];
  const size_t length = strnlen(name, sizeof chosen - 1);
  memcpy(chosen, name, length);
  chosen[length] = '\0';

  if (length == 0 || !namesResourceEntry(chosen) || !exists(chosen)) {
    copyText(record.font, kFontOne);
    return;
  }
  memcpy(record.font, chosen, length + 1);
}

}  // namespace quoril

void CFG_setFontFile(const char* name) {
  quoril::setFontFile(settings, name, quoril::fontFileExists);
}
