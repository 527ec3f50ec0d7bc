// The path and name helpers. The executable is built once per library, with
// EXPECTED_PLATFORM naming the platform identifier of the library it links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "helpers.h"
#include "process.h"
#include "scratch.h"

#ifndef EXPECTED_PLATFORM
#error "EXPECTED_PLATFORM must name the platform identifier of the linked library"
#endif

namespace {

namespace ts = testing_support;

// Frees what removeExtension and findFileInDir return, and the buffer that realpath allocates when
// given a null one.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<char, FreeDeleter>;

// Only the display name cases differ by library; this picks their expected column at compile time.
constexpr bool kIsTg5050 = std::string_view(EXPECTED_PLATFORM) == "tg5050";

const std::string kCard = CARD_ROOT;
const std::string kGames = GAMES_ROOT;

std::string orNull(const char* text) { return text ? text : "(null)"; }

// A dot followed by a space, by nothing, or by the 1 of "1.1" starts no extension. A name that is
// all extension, such as ".hidden", becomes empty, and null gives null.
TEST(RemoveExtension, CutsOnlyARealExtension) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"Block Drop.gb", "Block Drop"},
      {"1. Block Drop", "1. Block Drop"},
      {"Block Drop 1.1", "Block Drop 1.1"},
      {"name.", "name."},
      {"archive", "archive"},
      {".hidden", ""},
      {"/roms.old/readme", "/roms"},
      {"", ""},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orNull(c.path));
    Owned result(removeExtension(c.path));
    EXPECT_EQ(orNull(result.get()), orNull(c.expected));
  }
}

// The pointers themselves are compared: the result points into the argument, so it must not be
// freed and lasts only as long as the path. For "/a/b/" the offset 5 is the terminator, an empty
// name.
TEST(BaseName, PointsPastTheLastSlash) {
  const char* paths[] = {"/a/b/c.gb", "c.gb", "/a/b/"};
  const size_t offsets[] = {5, 0, 5};
  for (size_t i = 0; i < std::size(paths); ++i) {
    EXPECT_EQ(baseName(paths[i]), paths[i] + offsets[i]) << paths[i];
  }
}

// The return value tells two empty results apart: "/c.gb" has a slash and returns the buffer,
// while "c.gb" has none and returns null. A path that is too long also gives an empty text and
// null.
TEST(FolderPath, WritesThePartBeforeTheLastSlash) {
  struct Case {
    std::string path;
    const char* expected;
    bool returnsBuffer;
  };
  const Case cases[] = {
      {"/a/b/c.gb", "/a/b", true},
      {"c.gb", "", false},
      {"/c.gb", "", true},
      {"/" + std::string(254, 'a'), "", true},  // 255 bytes: still fits the work buffer
      {"/a/" + std::string(253, 'b'), "", false},  // 256 bytes: too long, nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20) + " (" + std::to_string(c.path.size()) + " bytes)");
    char out[512];
    // The filler proves that the empty text was written by folderPath and was not there by chance.
    std::memset(out, '#', sizeof out);
    char* result = folderPath(c.path.c_str(), out);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(result, c.returnsBuffer ? out : nullptr);
  }
}

// Input and output share storage here, so folderPath may not clear or write the output before it
// has finished with the input.
TEST(FolderPath, MayWriteOverItsOwnInput) {
  char path[] = "/a/b/c.gb";
  EXPECT_EQ(folderPath(path, path), path);
  EXPECT_STREQ(path, "/a/b");
}

// The destination comes first, unlike in folderPath and getDisplayName. A leading number goes only
// with its dot: "1.5 Game.zip" loses ".zip" and then "1.", leaving "5 Game", while "007" has no
// dot after it and stays.
TEST(CleanName, GivesTheListTitle) {
  struct Case {
    const char* fileName;
    const char* expected;
  };
  const Case cases[] = {
      {"01. Block Drop.gb", "Block Drop"},
      {"Star_Quest_(World).gb", "Star Quest"},
      {"Dr. Nova.nes", "Dr. Nova"},
      {"1.5 Game.zip", "5 Game"},
      {"007.zip", "007"},
      {".gb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    char out[255];
    cleanName(out, c.fileName);
    EXPECT_STREQ(out, c.expected);
  }
}

// The 254 characters and the terminator fill the 255-byte buffer exactly.
TEST(CleanName, KeepsAtMost254CharactersOfALongName) {
  const std::string name = std::string(400, 'x') + ".gb";
  char out[255];
  cleanName(out, name.c_str());
  EXPECT_EQ(std::string(out), std::string(254, 'x'));
}

// A last folder named after the linked library's own platform, in either case, is passed over for
// its parent. On tg5050 "/mnt/SDCARD/Emus/tg5050" gives "Emus", but the h700 folder keeps its
// name. Bracketed tags are cut from the end only, so a leading "(Prototype)" stays.
TEST(GetDisplayName, GivesTheMenuName) {
  struct Case {
    std::string path;
    std::string onTg5050;
    std::string onH700;
  };
  const Case cases[] = {
      {"/mnt/SDCARD/Roms/Pocket Player (PP)/Block Drop (World) (Rev 1).gb", "Block Drop",
       "Block Drop"},
      {"/mnt/SDCARD/Roms/Pocket Player (PP)", "Pocket Player", "Pocket Player"},
      {"game.p8.png", "game", "game"},
      {"game.a", "game.a", "game.a"},
      {"Sky Racer Vol. 3.nes", "Sky Racer Vol", "Sky Racer Vol"},
      {"Mr. Bo!.zip", "Mr", "Mr"},
      {"(Prototype) Game", "(Prototype) Game", "(Prototype) Game"},
      {"[BIOS] Game (USA).zip", "[BIOS] Game", "[BIOS] Game"},
      {"Game [!] (USA)", "Game", "Game"},
      {"/mnt/SDCARD/Roms/PP/", "", ""},
      {" ", " ", " "},
      {"/mnt/SDCARD/Emus/tg5050", "Emus", "tg5050"},
      {"/mnt/SDCARD/Emus/TG5050", "Emus", "TG5050"},
      {"/mnt/SDCARD/Emus/h700", "h700", "Emus"},
      {"/mnt/SDCARD/Emus/H700", "H700", "Emus"},
      {std::string(255, 'a'), std::string(255, 'a'), std::string(255, 'a')},
      {"/" + std::string(255, 'a'), "", ""},  // 256 bytes: too long, nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 70));
    const std::string expected = kIsTg5050 ? c.onTg5050 : c.onH700;
    // The name is never longer than the path, so the path's length plus a terminator is enough
    // room.
    std::string out(c.path.size() + 1, '#');
    getDisplayName(c.path.c_str(), out.data());
    // Going through c_str() stops at the terminator; the string object itself still holds filler
    // behind it.
    EXPECT_EQ(std::string(out.c_str()), expected);
  }
}

// The tag in brackets wins, even with the closing bracket missing; without one the folder's whole
// name is used. The games folder itself has no system and gives an empty name.
TEST(GetEmuName, GivesTheEmulatorOfTheSystemFolder) {
  std::string lowerGames = kGames;
  // The lower-case root shows that the games folder is matched without regard to case. The lambda
  // takes unsigned char because tolower is undefined for negative values.
  std::transform(lowerGames.begin(), lowerGames.end(), lowerGames.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Case {
    std::string path;
    const char* expected;
  };
  const Case cases[] = {
      {kGames + "/Pocket Player (PP)/Block Drop.gb", "PP"},
      {kGames + "/PP/Block Drop.gb", "PP"},
      {lowerGames + "/Pocket Player (PP)/x.gb", "PP"},
      {"Pocket Player (PP)", "PP"},
      {kGames + "/Pocket Player (PP", "PP"},
      {kGames + "/PP", "PP"},
      {kGames, ""},
      {kGames + "/", ""},
      {"/elsewhere/Pocket Player (PP)/x.gb", "PP"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out(c.path.size() + 1, '#');
    getEmuName(c.path.c_str(), out.data());
    EXPECT_STREQ(out.c_str(), c.expected);
  }
}

// These tests depend on which files exist, so each one starts from a reset card.
class OnScratchCard : public ::testing::Test {
 protected:
  void SetUp() override { ts::resetCard(); }
};

TEST_F(OnScratchCard, GetEmuPathPrefersTheCardsOwnScript) {
  // EXPECTED_PLATFORM is a string literal, so the compiler joins it with its neighbours into one
  // path.
  const std::string cardScript = kCard + "/Emus/" EXPECTED_PLATFORM "/PP.pak/launch.sh";
  const std::string systemScript =
      kCard + "/.system/" EXPECTED_PLATFORM "/paks/Emus/PP.pak/launch.sh";
  char out[1024];

  getEmuPath("PP", out);
  EXPECT_EQ(std::string(out), systemScript) << "no card script: the system one, existing or not";

  // Nothing but this file changes between the two calls, so the choice follows what is on the card
  // at the time of each call.
  ts::writeFile(cardScript, "#!/bin/sh\n");
  getEmuPath("PP", out);
  EXPECT_EQ(std::string(out), cardScript);
}

TEST_F(OnScratchCard, PathRelativeToComparesResolvedPaths) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no symbolic links";
  // Both paths must exist to be resolved, so every folder that a successful case names is made
  // first.
  for (const char* dir : {"/Roms/Pocket Player (PP)", "/Roms/PP", "/Emus/x", "/Roms2/x", "/a/b",
                          "/a/bc", "/a/bd/x"}) {
    ts::makeDirs(kCard + dir);
  }
  ts::writeFile(kCard + "/Roms/Pocket Player (PP)/Block Drop.gb", "");
  ASSERT_EQ(symlink((kCard + "/Roms").c_str(), (kCard + "/link").c_str()), 0);

  struct Case {
    std::string base;
    std::string target;
    const char* expected;
    bool result;
  };
  // Equal folders succeed with an empty text, so only the return value tells them from a failure.
  // From "/Roms/PP" to "/Emus/x" two steps up leave PP and Roms, then the rest follows:
  // "../../Emus/x".
  const Case cases[] = {
      {"/Roms", "/Roms/Pocket Player (PP)/Block Drop.gb", "Pocket Player (PP)/Block Drop.gb", true},
      {"/Roms", "/Roms", "", true},
      {"/Roms/PP", "/Emus/x", "../../Emus/x", true},
      {"/Roms", "/Roms2/x", "2/x", true},
      {"/a/b", "/a", "../../", true},
      {"/a/bc", "/a/bd/x", "../d/x", true},
      {"/link/./PP/..", "/Roms/PP", "PP", true},  // links, "." and ".." resolved first
      {"/Roms", "/missing", "", false},
      {"/missing", "/Roms", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " -> " + c.target);
    char out[1024];
    // A failed call has to clear the buffer; the old text would show if it did not.
    std::strcpy(out, "stale");
    EXPECT_EQ(pathRelativeTo(out, (kCard + c.base).c_str(), (kCard + c.target).c_str()), c.result);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST_F(OnScratchCard, PathRelativeToRefusesResolvedPathsOf512BytesOrMore) {
  // The limit applies to resolved lengths, so the card's own path is resolved before any length is
  // worked out from it.
  Owned card(realpath(CARD_ROOT, nullptr));
  ASSERT_NE(card, nullptr);
  // Nested folders up to a little under 512 bytes, then two siblings whose
  // resolved paths are exactly 511 and 512 bytes long.
  std::string prefix = card.get();
  while (512 - prefix.size() > 150) prefix += "/" + std::string(100, 'd');
  // The slash takes one byte and the letters the rest. With a prefix of 424 bytes that is 86
  // letters: 424 + 1 + 86 = 511. The loop leaves 150 bytes or fewer, which keeps this last name
  // within the usual 255-byte limit for a file name.
  const std::string longest = prefix + "/" + std::string(511 - prefix.size() - 1, 'e');
  const std::string tooLong = prefix + "/" + std::string(512 - prefix.size() - 1, 'g');
  ASSERT_EQ(longest.size(), 511u);
  ASSERT_EQ(tooLong.size(), 512u);
  ts::makeDirs(longest);
  ts::makeDirs(tooLong);

  char out[1024];
  EXPECT_TRUE(pathRelativeTo(out, card.get(), longest.c_str()));
  EXPECT_EQ(std::string(out), longest.substr(std::strlen(card.get()) + 1));
  std::strcpy(out, "stale");
  EXPECT_FALSE(pathRelativeTo(out, card.get(), tooLong.c_str()));
  EXPECT_STREQ(out, "");
  // The limit holds for the base as well as for the target.
  std::strcpy(out, "stale");
  EXPECT_FALSE(pathRelativeTo(out, tooLong.c_str(), card.get()));
  EXPECT_STREQ(out, "");
}

// The name without its extension has to begin the entry's name, with case respected. "Block.png"
// fits both "Block.gb" and "Block (World).gb", and the shorter wins; "block.png" fits only
// "block.sav".
TEST_F(OnScratchCard, FindFileInDirPicksTheShortestMatchingStem) {
  const std::string dir = kCard + "/Roms/PP";
  for (const char* name : {"Block (World).gb", "Block.gb", "block.sav"}) {
    ts::writeFile(dir + "/" + name, "");
  }
  struct Case {
    const char* fileName;
    const char* expectedEntry;  // nullptr: no match
  };
  const Case cases[] = {
      {"Block.png", "Block.gb"},
      {"Blo", "Block.gb"},
      {"Block (World).png", "Block (World).gb"},
      {"block.png", "block.sav"},
      {"Zelda.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    Owned found(findFileInDir(dir.c_str(), c.fileName));
    // Null is checked apart because the comparison below builds a std::string from the result.
    if (c.expectedEntry == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(std::string(found.get()), dir + "/" + c.expectedEntry);
    }
  }
}

TEST_F(OnScratchCard, FindFileInDirReportsAMissingFolder) {
  const std::string missing = kCard + "/no such folder";
  // The child process lets the test capture what is written to standard error. Status 3 marks an
  // unexpected match.
  const ts::ProcessResult run = ts::runInChild([&] {
    char* found = findFileInDir(missing.c_str(), "Block.gb");
    if (found != nullptr) _exit(3);
  });
  EXPECT_EQ(run.exitStatus, 0) << "a missing folder gives null";
  // rfind from position 0 tests for a prefix; the system's error text after it is left open.
  EXPECT_EQ(run.err.rfind("opendir: ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
