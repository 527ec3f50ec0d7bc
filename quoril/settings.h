// The user settings record of quoril and the operations that load, store and
// normalise it.
//
// `settings` is the one process-wide record. CFG_init() fills it from the
// defaults and the settings file; nothing else writes it. The record is plain
// data in static storage: no member is allocated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "text_buffer.h"

struct Settings {
  char font[256];  // file name inside the font resource folder
  int32_t fontStyle;
  uint32_t color1;  // colors are 0xRRGGBBAA
  uint32_t color2;
  uint32_t color3;
  uint32_t color4;
  uint32_t color5;
  uint32_t color6;
  uint32_t color7;
  int32_t radius;
  int32_t switcherscale;
  int32_t gameSwitcherCurtain;
  double artWidth;  // a fraction 0.0..1.0, stored in the file as a whole percent
  int32_t inputPromptStyle;
  char palette[64];
  bool showclock;
  bool clock24h;
  bool batteryperc;
  bool menuanim;
  int32_t menutransitions;
  bool recents;
  bool tools;
  bool collections;
  bool gameart;
  bool showfoldernamesatroot;
  bool romfolderbg;
  bool quickSwitcherUi;
  int32_t defaultView;
  bool muteLeds;
  char fn1action[256];
  char fn2action[256];
  char fn3action[256];
  int32_t screentimeout;
  int32_t suspendTimeout;
  int32_t powerOffTimeout;
  bool powerOffProtection;
  bool keepAwakeWhenUSB;
  int32_t saveFormat;
  int32_t stateFormat;
  bool useExtractedFileName;
  bool haptics;
  bool ntp;
  int32_t currentTimezone;
  bool wifi;
  bool wifiDiagnostics;
  bool bluetooth;
  bool btDiagnostics;
  int32_t btMaxRate;
  bool notifyManualSave;
  bool notifyLoad;
  bool notifyScreenshot;
  bool notifyAdjustments;
  int32_t notifyDuration;
  bool raEnable;
  char raUsername[64];
  char raPassword[128];
  bool raHardcoreMode;
  char raToken[64];
  char raServerUsername[64];
  bool raAuthenticated;
  bool raShowNotifications;
  bool raShowChallengeIndicators;
  int32_t raNotificationDuration;
  int32_t raProgressNotificationDuration;
  int32_t raAchievementSortOrder;
};

extern const Settings defaultSettings;
extern Settings settings;

namespace quoril {

// The two font names that the settings file stores as a number.
inline constexpr std::string_view kFontOne = "font1.ttf";  // written as "font=1"
inline constexpr std::string_view kFontTwo = "font2.ttf";  // written as "font=0"

}  // namespace quoril

// Reads a color text: 6 or fewer hex digits are RRGGBB (made opaque), more
// are RRGGBBAA.
uint32_t parseHexColor(const char* text);

// Sets settings.font to `name` when that font file exists in the resource
// folder, else to "font1.ttf".
void CFG_setFontFile(const char* name);

// Loads `settings`: defaults, then the settings file, then the font check.
// Rewrites the file in canonical form when it applied a write-back line.
void CFG_init(void);

// Writes the whole record to the settings file (atomically, and only when the
// file's bytes differ); prints one message when it cannot.
void CFG_sync(void);

// ---------------------------------------------------------------------------
// The pieces below work on memory only; CFG_init and CFG_sync do the I/O.

namespace quoril {

// Tells whether a font file of that name exists in the resource folder.
using FontExistsFn = bool (*)(const char* name);

// The existence test on the real resource folder.
bool fontFileExists(const char* name);

// CFG_setFontFile on any record, with the existence test given.
void setFontFile(Settings& record, const char* name, FontExistsFn exists);

struct LoadOutcome {
  unsigned writeBackLines = 0;  // applied lines of keys that write the file back
  bool fontLineApplied = false;
};

// Applies the lines of a settings file's text to `record`, as loading does:
// lines are read in pieces of at most 255 bytes and each piece is matched on
// its own. Does not run the final font check of loading.
LoadOutcome applySettingsText(std::string_view text, Settings& record, FontExistsFn exists);

// The canonical file text of `record`: the 65 key=value lines in file order.
void appendSettingsText(const Settings& record, TextBuffer& out);

// Shipped location of the settings file's name inside a user-data folder.
inline constexpr const char kSettingsFileName[] = "kavusettings.txt";

}  // namespace quoril
