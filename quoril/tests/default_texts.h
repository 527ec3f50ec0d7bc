// The texts of the default record: the canonical settings file and the JSON
// document, written out by hand.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card_paths.h"

// Fixes the expected output for the default record as literal text, so a comparison with it does
// not depend on the code that produces that output. The file text and the document share one key
// order, so a changed default, a new key or a moved row has to be edited by hand in both. The
// document builder varies only the font file name, while canonicalFileWith edits a copy of the
// file text and leaves this constant as it is. Every line, the last included, ends in a line feed,
// and the line replacement relies on that.
inline const std::string kDefaultSettingsFile =
    "font=1\n"
    "palette=\n"
    "color1=0xFFFFFFFF\n"
    "color2=0x9B2257FF\n"
    "color3=0x1E2329FF\n"
    "color4=0xFFFFFFFF\n"
    "color5=0x000000FF\n"
    "color6=0xFFFFFFFF\n"
    "color7=0x000000FF\n"
    "radius=20\n"
    "showclock=0\n"
    "clock24h=1\n"
    "batteryperc=0\n"
    "menuanim=1\n"
    "menutransitions=1\n"
    "recents=1\n"
    "tools=1\n"
    "collections=1\n"
    "gameart=1\n"
    "showfoldernamesatroot=1\n"
    "screentimeout=60\n"
    "suspendTimeout=30\n"
    "powerOffTimeout=0\n"
    "powerOffProtection=1\n"
    "keepAwakeWhenUSB=0\n"
    "switcherscale=0\n"
    "haptics=0\n"
    "romfolderbg=1\n"
    "saveFormat=0\n"
    "stateFormat=0\n"
    "useExtractedFileName=0\n"
    "muteLeds=0\n"
    "fn1action=\n"
    "fn2action=\n"
    "fn3action=\n"
    "artWidth=45\n"
    "wifi=0\n"
    "defaultView=0\n"
    "quickSwitcherUi=1\n"
    "wifiDiagnostics=0\n"
    "bluetooth=0\n"
    "btDiagnostics=0\n"
    "btMaxRate=48000\n"
    "ntp=0\n"
    "currentTimezone=320\n"
    "notifyManualSave=1\n"
    "notifyLoad=1\n"
    "notifyScreenshot=1\n"
    "notifyAdjustments=1\n"
    "notifyDuration=1\n"
    "raEnable=0\n"
    "raUsername=\n"
    "raPassword=\n"
    "raHardcoreMode=0\n"
    "raToken=\n"
    "raServerUsername=\n"
    "raAuthenticated=0\n"
    "raShowNotifications=1\n"
    "raShowChallengeIndicators=1\n"
    "raNotificationDuration=3\n"
    "raProgressNotificationDuration=1\n"
    "raAchievementSortOrder=0\n"
    "fontStyle=1\n"
    "gameSwitcherCurtain=0\n"
    "inputPromptStyle=-1\n";

// The default document; `fontName` is the font file named by fontpath.
inline std::string defaultDocument(std::string_view fontName = "font1.ttf") {
  // Colors are quoted strings here, while booleans and percents are bare numbers: an artWidth of
  // 0.45 appears as 45. raPassword has a line in the file text but no entry here.
  // FONT_RESOURCE_DIR must be a string literal, since it is joined to its neighbours at compile
  // time.
  std::string doc =
      "{\n"
      "\t\"font\": 1,\n"
      "\t\"palette\": \"\",\n"
      "\t\"color1\": \"0xFFFFFFFF\",\n"
      "\t\"color2\": \"0x9B2257FF\",\n"
      "\t\"color3\": \"0x1E2329FF\",\n"
      "\t\"color4\": \"0xFFFFFFFF\",\n"
      "\t\"color5\": \"0x000000FF\",\n"
      "\t\"color6\": \"0xFFFFFFFF\",\n"
      "\t\"color7\": \"0x000000FF\",\n"
      "\t\"radius\": 20,\n"
      "\t\"showclock\": 0,\n"
      "\t\"clock24h\": 1,\n"
      "\t\"batteryperc\": 0,\n"
      "\t\"menuanim\": 1,\n"
      "\t\"menutransitions\": 1,\n"
      "\t\"recents\": 1,\n"
      "\t\"tools\": 1,\n"
      "\t\"collections\": 1,\n"
      "\t\"gameart\": 1,\n"
      "\t\"showfoldernamesatroot\": 1,\n"
      "\t\"screentimeout\": 60,\n"
      "\t\"suspendTimeout\": 30,\n"
      "\t\"powerOffTimeout\": 0,\n"
      "\t\"powerOffProtection\": 1,\n"
      "\t\"keepAwakeWhenUSB\": 0,\n"
      "\t\"switcherscale\": 0,\n"
      "\t\"haptics\": 0,\n"
      "\t\"romfolderbg\": 1,\n"
      "\t\"saveFormat\": 0,\n"
      "\t\"stateFormat\": 0,\n"
      "\t\"useExtractedFileName\": 0,\n"
      "\t\"muteLeds\": 0,\n"
      "\t\"fn1action\": \"\",\n"
      "\t\"fn2action\": \"\",\n"
      "\t\"fn3action\": \"\",\n"
      "\t\"artWidth\": 45,\n"
      "\t\"wifi\": 0,\n"
      "\t\"defaultView\": 0,\n"
      "\t\"quickSwitcherUi\": 1,\n"
      "\t\"wifiDiagnostics\": 0,\n"
      "\t\"bluetooth\": 0,\n"
      "\t\"btDiagnostics\": 0,\n"
      "\t\"btMaxRate\": 48000,\n"
      "\t\"ntp\": 0,\n"
      "\t\"currentTimezone\": 320,\n"
      "\t\"notifyManualSave\": 1,\n"
      "\t\"notifyLoad\": 1,\n"
      "\t\"notifyScreenshot\": 1,\n"
      "\t\"notifyAdjustments\": 1,\n"
      "\t\"notifyDuration\": 1,\n"
      "\t\"raEnable\": 0,\n"
      "\t\"raUsername\": \"\",\n"
      "\t\"raHardcoreMode\": 0,\n"
      "\t\"raToken\": \"\",\n"
      "\t\"raServerUsername\": \"\",\n"
      "\t\"raAuthenticated\": 0,\n"
      "\t\"raShowNotifications\": 1,\n"
      "\t\"raShowChallengeIndicators\": 1,\n"
      "\t\"raNotificationDuration\": 3,\n"
      "\t\"raProgressNotificationDuration\": 1,\n"
      "\t\"raAchievementSortOrder\": 0,\n"
      "\t\"fontStyle\": 1,\n"
      "\t\"gameSwitcherCurtain\": 0,\n"
      "\t\"inputPromptStyle\": -1,\n"
      "\t\"fontpath\": \"" FONT_RESOURCE_DIR "/";
  // The name goes in without JSON escaping, so it must hold no quote or backslash. The "font"
  // entry above stays 1 whatever name is passed.
  doc += fontName;
  doc +=
      "\"\n"
      "}\n";
  return doc;
}

// The canonical default file with some lines replaced: {"radius", "5"} makes
// the radius line "radius=5".
inline std::string canonicalFileWith(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = kDefaultSettingsFile;
  // Pairs apply in order and each searches the text afresh, because an earlier replacement may
  // have shifted the positions. If a key comes twice, the later value stands.
  for (const auto& [key, value] : values) {
    // The '=' ends the key, so "wifi" does not match the "wifiDiagnostics" line.
    const std::string start = key + "=";
    // The first line has no line feed before it, so "font" is tested separately. Other keys are
    // found with the preceding line feed, which ties the match to a line start; adding 1 steps
    // past it. The key must be one that the file has, since npos + 1 wraps to 0.
    const size_t at =
        text.compare(0, start.size(), start) == 0 ? 0 : text.find("\n" + start) + 1;
    const size_t end = text.find('\n', at);
    // The range stops before the line feed, so the line keeps its ending: "radius=20" becomes
    // "radius=5". The value is given as the file spells it, for example "45" for artWidth.
    text.replace(at, end - at, start + value);
  }
  return text;
}
