// Loading settings text into the record, normalisation, the canonical text and
// the JSON forms, all from memory.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json_output.h"
#include "setting_fields.h"
#include "settings.h"
#include "default_texts.h"

using namespace quoril;  // the settings tool's internals under test

namespace {

// Fonts that "exist" for these tests; every name asked about is recorded.
std::set<std::string> gFonts;
std::vector<std::string> gAsked;
// A plain function, so it can be handed to applySettingsText and setFontFile as their existence
// test. The answer depends on gFonts alone, and gAsked keeps order and repeats, so a test can tell
// both which names were looked up and that none were.
bool fakeFontExists(const char* name) {
  gAsked.emplace_back(name);
  return gFonts.count(name) != 0;
}

// Shared start for the loading tests. The two globals outlive a test, so SetUp puts them back
// along with the record; without that, a font erased or a name recorded in one test would show up
// in the next.
class SettingsLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    gFonts = {"font1.ttf", "font2.ttf", "font3.ttf"};
    gAsked.clear();
    record = defaultSettings;
  }
  // Applies the text on top of whatever the record already holds, so successive calls add up.
  // Tests that need a fresh start assign defaultSettings themselves.
  LoadOutcome load(std::string_view text) { return applySettingsText(text, record, fakeFontExists); }
  // Returns the whole answer line, braces and line feed included, such as {"radius": 24} for a
  // clamped radius.
  std::string answer(std::string_view key) {
    TextBuffer out;
    appendJsonAnswer(record, key, out);
    return std::string(out.view());
  }
  std::string canonical() {
    TextBuffer out;
    appendSettingsText(record, out);
    return std::string(out.view());
  }

  Settings record;
};

// Up to six digits are taken as RGB and get FF as alpha, so "abc" gives 0x000ABCFF. From seven
// digits on the number is used as it stands, with alpha in the low byte, and only the last eight
// digits survive: "123456789" gives 0x23456789. Reading stops at the first character that is not a
// hex digit, so "12zz" counts as 12 and "#FF0000" as no digits at all.
TEST(ParseHexColor, ReadsRgbAsOpaqueAndLongerTextsWithAlpha) {
  const struct {
    const char* text;
    uint32_t color;
  } cases[] = {
      {"FF0000", 0xFF0000FF},     {"0x00FF00", 0x00FF00FF},  {"0X80FF0000", 0x80FF0000},
      {" \tabc", 0x000ABCFF},     {"1234567", 0x01234567},   {"123456789", 0x23456789},
      {"", 0x000000FF},           {"#FF0000", 0x000000FF},   {"ff0000\n", 0xFF0000FF},
      {"FFFFFFFF", 0xFFFFFFFF},   {"0x", 0x000000FF},        {"12zz", 0x000012FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseHexColor(c.text), c.color);
  }
}

// Numbers follow C prefixes: 0x10 is 16 and 010 is 8. A numeric line without a leading number
// leaves the default, while an empty colour becomes opaque black. A key must match exactly, so
// "radius = 7" is ignored because of the space. A powerOffTimeout of -1 is skipped and the earlier
// 300 stays. The carriage return is dropped from palette and fn2action but kept in raUsername and
// raToken, and palette is cut to 63 characters.
TEST_F(SettingsLoading, NormalisesEachValueAsItsFieldRequires) {
  const struct {
    const char* text;
    const char* key;
    const char* value;  // as the JSON answer prints it
  } cases[] = {
      {"radius=30\n", "radius", "24"},
      {"radius=-5\n", "radius", "0"},
      {"radius=0x10\n", "radius", "16"},
      {"radius=010\n", "radius", "8"},
      {"radius= 7\n", "radius", "7"},
      {"radius=7px\n", "radius", "7"},
      {"radius = 7\n", "radius", "20"},
      {"radius=\n", "radius", "20"},
      {"radius=px\n", "radius", "20"},
      {"RADIUS=5\n", "radius", "20"},
      {"radius=5\nradius=6\n", "radius", "6"},
      {"switcherscale=9\n", "switcherscale", "3"},
      {"gameSwitcherCurtain=150\n", "gameSwitcherCurtain", "100"},
      {"notifyDuration=0\n", "notifyDuration", "1"},
      {"raNotificationDuration=7\n", "raNotificationDuration", "5"},
      {"raProgressNotificationDuration=-2\n", "raProgressNotificationDuration", "0"},
      {"raAchievementSortOrder=11\n", "raAchievementSortOrder", "10"},
      {"fontStyle=5\n", "fontStyle", "1"},
      {"fontStyle=-3\n", "fontStyle", "0"},
      {"artWidth=45\n", "artWidth", "45"},
      {"artWidth=150\n", "artWidth", "100"},
      {"artWidth=-10\n", "artWidth", "0"},
      {"artWidth=29\n", "artWidth", "28"},
      {"artWidth=58\n", "artWidth", "57"},
      {"artWidth=57\n", "artWidth", "57"},
      {"showclock=2\n", "showclock", "1"},
      {"showclock=-1\n", "showclock", "1"},
      {"clock24h=0\n", "clock24h", "0"},
      {"powerOffTimeout=300\npowerOffTimeout=-1\n", "powerOffTimeout", "300"},
      {"inputPromptStyle=-7\n", "inputPromptStyle", "-7"},
      {"screentimeout=-2147483648\n", "screentimeout", "-2147483648"},
      {"color1=FF0000\n", "color1", "\"0xFF0000FF\""},
      {"color7=\n", "color7", "\"0x000000FF\""},
      {"palette=Night\r\n", "palette", "\"Night\""},
      {"fn2action=sleep\r\n", "fn2action", "\"sleep\""},
      {"raUsername=abc\r\n", "raUsername", "\"abc\\r\""},
      {"raToken=t\r\n", "raToken", "\"t\\r\""},
      {"palette=0123456789012345678901234567890123456789012345678901234567890123456789\n",
       "palette", "\"012345678901234567890123456789012345678901234567890123456789012\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Rows such as "radius=px" expect the untouched default of 20, so nothing may carry over from
    // the row before.
    record = defaultSettings;
    load(c.text);
    EXPECT_EQ(answer(c.key), std::string("{\"") + c.key + "\": " + c.value + "}\n");
  }
}

// The count is of lines, not of distinct keys: radius given twice counts 2. Unknown keys and
// values that are not applied add nothing, yet an empty fn1action is a valid value and counts.
TEST_F(SettingsLoading, CountsOnlyAppliedWriteBackLines) {
  const struct {
    std::string text;
    unsigned writeBacks;
  } cases[] = {
      {"", 0},
      {"palette=x\ncolor1=FF\nfont=1\n", 0},
      {"radius=5\n", 1},
      {"radius=5\nunknown=1\nradius=6\n", 2},
      {"powerOffTimeout=-1\n", 0},
      {"powerOffTimeout=0\n", 1},
      {"radius=abc\n", 0},
      {"fn1action=\n", 1},
      {kDefaultSettingsFile, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    record = defaultSettings;
    EXPECT_EQ(load(c.text).writeBackLines, c.writeBacks);
  }
}

TEST_F(SettingsLoading, ReadsLongLinesInPiecesOf255Bytes) {
  // The first piece holds "fn1action=" and 245 characters; the rest of the
  // line is matched as a line of its own.
  const std::string value(245, 'a');
  // The value has no line feed after it: 10 bytes of key and 245 of value fill the 255-byte piece
  // exactly, so "radius=3" starts the next piece and is applied as a second write-back line.
  const auto outcome = load("fn1action=" + value + "radius=3\n");
  EXPECT_EQ(std::string(record.fn1action), value);
  EXPECT_EQ(record.radius, 3);
  EXPECT_EQ(outcome.writeBackLines, 2u);

  record = defaultSettings;
  // Here the remaining 55 characters form a piece that matches no key, so they are dropped.
  load("fn1action=" + std::string(300, 'b') + "\n");
  EXPECT_EQ(std::string(record.fn1action), std::string(245, 'b'));
}

TEST_F(SettingsLoading, NulByteEndsTheLineWhereItStands) {
  // The length is passed explicitly because the constructor from a C string would stop at the NUL.
  // The junk after it is skipped up to the line feed, and the next line is read normally.
  load(std::string("radius=5\0junk\nshowclock=1\n", 26));
  EXPECT_EQ(record.radius, 5);
  EXPECT_TRUE(record.showclock);

  record = defaultSettings;
  // With the NUL first the line is empty, so radius keeps its default.
  load(std::string("\0radius=5\n", 10));
  EXPECT_EQ(record.radius, 20);
}

TEST_F(SettingsLoading, FontLineTakesNumbersOrExistingFileNames) {
  const struct {
    const char* text;
    const char* font;
  } cases[] = {
      {"font=0\n", "font2.ttf"},
      {"font=1\n", "font1.ttf"},
      {"font=0\r\n", "font1.ttf"},
      {"font=\n", "font1.ttf"},
      {"font=font3.ttf\n", "font3.ttf"},
      {"font=missing.ttf\n", "font1.ttf"},
      {"font=font2.ttf", "font2.ttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    record = defaultSettings;
    const auto outcome = load(c.text);
    EXPECT_STREQ(record.font, c.font);
    // Set even when the name falls back to font1.ttf, since the line was still handled; a font
    // line never adds to the write-back count in these cases.
    EXPECT_TRUE(outcome.fontLineApplied);
    EXPECT_EQ(outcome.writeBackLines, 0u);
  }
}

TEST_F(SettingsLoading, FontNamesThatLeaveTheResourceFolderFallBack) {
  for (const char* name : {"../font3.ttf", "sub/font3.ttf", "/etc/passwd", ".."}) {
    SCOPED_TRACE(name);
    // The name is made to exist, so only the check on the name itself can cause the fallback.
    gFonts.insert(name);
    gAsked.clear();
    setFontFile(record, name, fakeFontExists);
    EXPECT_STREQ(record.font, "font1.ttf");
    EXPECT_TRUE(gAsked.empty()) << "the existence test must not see " << name;
  }
}

TEST_F(SettingsLoading, FontNameIsCutTo255CharactersBeforeTheTest) {
  const std::string longName(300, 'f');
  // Only the cut name exists. Looking up all 300 characters would fail and fall back to font1.ttf.
  gFonts.insert(longName.substr(0, 255));
  setFontFile(record, longName.c_str(), fakeFontExists);
  EXPECT_EQ(std::string(record.font), longName.substr(0, 255));
  ASSERT_EQ(gAsked.size(), 1u);
  EXPECT_EQ(gAsked[0].size(), 255u);

  // Setting the record's own name again keeps it.
  setFontFile(record, record.font, fakeFontExists);
  // The name passed in was the record's own buffer, so setFontFile must not clear or overwrite the
  // destination before it has finished with the source.
  EXPECT_EQ(std::string(record.font), longName.substr(0, 255));
}

TEST_F(SettingsLoading, FontStyleLineChecksTheFontAgain) {
  load("font=font3.ttf\n");
  // The font disappears after it was accepted, so the stored name is stale when the fontStyle line
  // arrives. Only that name is looked up again; the fallback font1.ttf is used without a test.
  gFonts.erase("font3.ttf");
  gAsked.clear();
  load("fontStyle=0\n");
  EXPECT_EQ(record.fontStyle, 0);
  EXPECT_STREQ(record.font, "font1.ttf");
  EXPECT_EQ(gAsked, std::vector<std::string>{"font3.ttf"});
}

TEST_F(SettingsLoading, DefaultRecordHasTheDefaultCanonicalText) {
  EXPECT_EQ(canonical(), kDefaultSettingsFile);
}

TEST_F(SettingsLoading, CanonicalTextLoadsBackToTheSameText) {
  load("font=font3.ttf\npalette=Dusk\ncolor3=123456\nradius=7\nfn1action=a \"b\" c\n"
       "artWidth=29\nraUsername=me\r\nraPassword=p=w\ninputPromptStyle=-3\nfontStyle=0\n");
  // The first load may change values, as with artWidth 29 becoming 28; the text written from it
  // must then be stable, or each run would rewrite the file. The password shows that only the
  // first equals sign separates key from value.
  const std::string first = canonical();
  EXPECT_NE(first.find("font=font3.ttf\n"), std::string::npos);
  EXPECT_NE(first.find("artWidth=28\n"), std::string::npos);
  EXPECT_NE(first.find("raUsername=me\r\n"), std::string::npos);
  EXPECT_NE(first.find("raPassword=p=w\n"), std::string::npos);

  record = defaultSettings;
  load(first);
  EXPECT_EQ(canonical(), first);
}

TEST(JsonDocument, DefaultRecordPrintsTheDefaultDocument) {
  TextBuffer out;
  appendJsonDocument(defaultSettings, out);
  EXPECT_EQ(out.view(), defaultDocument());
}

TEST(JsonAnswer, AnswersEveryPrintedKeyButHaptics) {
  TextBuffer document;
  appendJsonDocument(defaultSettings, document);
  unsigned answered = 0;
  for (const SettingField& f : kSettingFields) {
    TextBuffer out;
    appendJsonAnswer(defaultSettings, f.key, out);
    // The document prints haptics, but a request for that single key gets an empty object.
    const bool expectAnswer = f.printed && f.key != "haptics";
    SCOPED_TRACE(std::string(f.key));
    if (!expectAnswer) {
      EXPECT_EQ(out.view(), "{}\n");
      continue;
    }
    ++answered;
    // The answer's value is the document's value for the key.
    const std::string answer(out.view());
    // Cuts the value out of the answer: key length plus 5 covers the opening brace, quotes, colon
    // and space, and 2 more bytes are the closing brace and line feed. For radius the 15-byte
    // answer leaves 15 - 6 - 7 = 2 bytes, "20".
    const std::string value = answer.substr(f.key.size() + 5, answer.size() - f.key.size() - 7);
    const std::string member = "\t\"" + std::string(f.key) + "\": " + value + ",\n";
    EXPECT_NE(document.view().find(member), std::string_view::npos) << answer;
  }
  // Keeps the loop from passing when fields go missing from the table or stop being printed.
  EXPECT_EQ(answered, 63u);  // plus fontpath: 64 keys in all
  TextBuffer fontPath;
  appendJsonAnswer(defaultSettings, "fontpath", fontPath);
  EXPECT_EQ(fontPath.view(), "{\"fontpath\": \"" FONT_RESOURCE_DIR "/font1.ttf\"}\n");
}

}  // namespace
