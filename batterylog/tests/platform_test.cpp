// The helpers built into this library answer for the h700 platform.
#include <gtest/gtest.h>

#include <string>

#include "card_paths.h"
#include "helpers.h"
#include "scratch.h"

namespace {

struct DisplayCase {
  const char* path;
  const char* expected;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.path; }

class H700DisplayNameTest : public ::testing::TestWithParam<DisplayCase> {};

// The buffer starts with a marker text, so a call that writes nothing fails the comparison.
TEST_P(H700DisplayNameTest, PlatformFolderIsDroppedOnlyForH700) {
  char out[256] = "untouched";
  getDisplayName(GetParam().path, out);
  EXPECT_STREQ(out, GetParam().expected);
}

// Both spellings of h700 give the parent's name, so case is ignored; tg5050 is another platform's
// folder and keeps its own name.
INSTANTIATE_TEST_SUITE_P(Paths, H700DisplayNameTest,
                         ::testing::Values(DisplayCase{"/mnt/SDCARD/Emus/h700", "Emus"},
                                           DisplayCase{"/mnt/SDCARD/Emus/H700", "Emus"},
                                           DisplayCase{"/mnt/SDCARD/Emus/tg5050", "tg5050"}));

// The order matters: the first call runs on a reset card without the script and gets the system
// path. Creating the card script then makes the same call prefer it.
TEST(H700EmuPathTest, CardScriptWhenPresentElseSystemPaksScript) {
  testing_support::resetCard();
  char out[512] = "";
  getEmuPath("PP", out);
  EXPECT_EQ(std::string(out), CARD_ROOT "/.system/h700/paks/Emus/PP.pak/launch.sh");

  const std::string cardScript = CARD_ROOT "/Emus/h700/PP.pak/launch.sh";
  testing_support::writeFile(cardScript, "#!/bin/sh\n");
  getEmuPath("PP", out);
  EXPECT_EQ(std::string(out), cardScript);
}

}  // namespace
