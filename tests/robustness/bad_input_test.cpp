// Input far outside the usual, from the files and callers that the firmware
// does not control: huge, binary and unterminated settings files, an
// over-long SHARED_USERDATA_PATH, game paths that are huge or hold quotes,
// line feeds and bytes that are not UTF-8, and a launch-command file of
// random bytes. Each has one documented result (README, "Limits").
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "database_checks.h"
#include "play_activity.h"
#include "process.h"
#include "scratch.h"

namespace robustness {
namespace {

namespace ts = testing_support;

const std::string kSharedDir = SHARED_USERDATA_DIR;
const std::string kSettingsPath = kSharedDir + "/kavusettings.txt";
const std::string kCantWrite = "[CFG] Unable to open settings file, cant write\n";

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

std::set<std::string> folderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

ts::ProcessResult quoril(const std::vector<std::string>& args, const std::string& writeFolder) {
  return ts::runProgram(QUORIL_BINARY, args, {{"SHARED_USERDATA_PATH", writeFolder}});
}

class QuorilBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(kSharedDir);
  }
};

// Big and binary files are read whole, in pieces of at most 255 bytes as the
// line syntax says; what matches a key is applied, the rest ignored.
TEST_F(QuorilBadInput, HugeBinaryAndUnterminatedSettingsFiles) {
  constexpr size_t kTenMiB = 10 << 20;
  std::string longLine(kTenMiB, 'x');
  std::string manyLines;
  while (manyLines.size() < kTenMiB) manyLines += "palette=grey\nradius=3\nnot a setting\n";
  struct Case {
    const char* what;
    std::string file;
    const char* radius;    // the answer of "quoril radius"
    const char* palette;   // the answer of "quoril palette"
    bool rewritten;        // a write-back line was applied: canonical file
  };
  const Case cases[] = {
      {"10 MiB of random bytes, then a last line without a line feed",
       randomBytes(kTenMiB, 1) + "\nradius=5", "5", "\"\"", true},
      {"10 MiB of one line that names no key", longLine, "20", "\"\"", false},
      {"10 MiB of lines, the last one unterminated", manyLines + "radius=7", "7", "\"grey\"", true},
      {"NUL bytes end a value, and a key cut by one matches nothing",
       std::string("radius=5\0garbage\nra\0dius=6\npalette=ab\0cd\n", 42), "5", "\"ab\"", true},
      {"only a NUL byte", std::string(1, '\0'), "20", "\"\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::writeFile(kSettingsPath, c.file);
    const ts::ProcessResult r = quoril({"palette"}, kSharedDir);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string("{\"palette\": ") + c.palette + "}\n");
    const std::string after = ts::readFileOrDie(kSettingsPath);
    if (c.rewritten) {
      EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 65);
      EXPECT_NE(after.find(std::string("\nradius=") + c.radius + "\n"), std::string::npos);
    } else {
      EXPECT_TRUE(after == c.file) << "a file without write-back lines is left alone";
    }
    // Loaded again, the file gives the same answer, and no temporary file
    // is left.
    const ts::ProcessResult again = quoril({"radius"}, kSharedDir);
    EXPECT_EQ(again.out, std::string("{\"radius\": ") + c.radius + "}\n");
    EXPECT_EQ(folderEntries(kSharedDir), (std::set<std::string>{".", "..", "kavusettings.txt"}));
  }
}

// A write path that does not fit its 512-byte buffer is refused, never cut:
// a cut path would name another file. The 4 KiB value below is built so
// that its first 511 bytes name a file beside the settings file.
TEST_F(QuorilBadInput, SharedUserdataPathOfFourKiB) {
  std::string folder = kSharedDir + "/";
  while (folder.size() < 511 - 8) folder += "./";
  folder += "cut-name";
  folder.resize(4096, 'y');
  const std::string before = "radius=5\nshowclock=1\n";
  ts::writeFile(kSettingsPath, before);
  const std::set<std::string> entries = folderEntries(kSharedDir);

  const ts::ProcessResult r = quoril({"radius"}, folder);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kCantWrite + kCantWrite + "{\"radius\": 5}\n");
  EXPECT_EQ(ts::readFileOrDie(kSettingsPath), before);
  EXPECT_EQ(folderEntries(kSharedDir), entries);
}

class PlayActivityBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(CARD_ROOT "/.userdata");
    ts::makeDirs(GAMES_ROOT);
  }
};

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char ch : bytes) {
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  return hex;
}

// Runs `body` in a child (the library may end the process) and gives its
// exit status and output.
ts::ProcessResult inChild(const std::function<void()>& body) { return ts::runInChild(body); }

// Game paths are stored byte for byte as SQL literals: quotes, line feeds
// and bytes that are not UTF-8 are kept, and none of them changes a
// statement.
TEST_F(PlayActivityBadInput, GamePathsWithQuotesLineFeedsAndNonUtf8Bytes) {
  const std::string names[] = {
      "PP/It's a game.gb",
      "PP/Say \"hi\".gb",
      "PP/x'); DROP TABLE rom; --.gb",
      "PP/two\nlines\n.gb",
      "PP/\xff\xfe bytes \xc3( not \x80 UTF-8.gb",
      "PP/%s %d %Q %%.gb",
  };
  for (const std::string& rel : names) {
    SCOPED_TRACE(rel);
    const std::string game = GAMES_ROOT "/" + rel;
    const auto r = inChild([&] {
      play_activity_start(game.c_str());
      play_activity_stop(game.c_str());
    });
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(queryColumn("SELECT hex(file_path) FROM rom WHERE file_path = CAST(x'" + hexOf(rel) +
                          "' AS TEXT);"),
              std::vector<std::string>{hexOf(rel)});
  }
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom;"), 6);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NOT NULL;"), 6);
  EXPECT_EQ(integrityCheck(), "ok");
  EXPECT_EQ(statisticsMismatch(), "");
  // The report prints every name; it must not crash on any of them.
  EXPECT_EQ(inChild([] { play_activity_list_all(); }).exitStatus, 0);
}

// A relative game path must fit 512 bytes to be stored: a longer one is
// neither registered nor found. A path of 256 to 511 bytes is recorded, but
// has no image path (the image path buffer holds 255 bytes).
TEST_F(PlayActivityBadInput, GamePathsOfTenKiBAndOfFourHundredBytes) {
  const std::string huge = GAMES_ROOT "/PP/" + std::string(10 << 10, 'g') + ".gb";
  const auto start = inChild([&] { play_activity_start(huge.c_str()); });
  EXPECT_EQ(start.exitStatus, 1);
  const auto stop = inChild([&] { play_activity_stop(huge.c_str()); });
  EXPECT_EQ(stop.exitStatus, 1);
  EXPECT_EQ(play_activity_get_play_time(huge.c_str()), 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM rom;"), 0);

  const std::string rel = "PP/" + std::string(400, 'L') + ".gb";
  const std::string longer = GAMES_ROOT "/" + rel;
  execSql("INSERT INTO rom(type, name, file_path, image_path) VALUES('', 'L', '" + rel + "', '');"
          "INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) "
          "VALUES(1, 90, 0, 90);");
  EXPECT_EQ(play_activity_get_play_time(longer.c_str()), 90);
  const auto played = inChild([&] {
    play_activity_start(longer.c_str());
    play_activity_stop(longer.c_str());
  });
  EXPECT_EQ(played.exitStatus, 0);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE rom_id = 1 AND play_time IS NOT NULL;"), 2);
  PlayActivityList* list = play_activity_find_all();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0]->rom->file_path, rel);
  EXPECT_STREQ(list->entries[0]->rom->image_path, "");
  free_play_activities(list);
}

// What _get_active_rom_path must find in a launch command: the text between
// the last two single quotes of its first 255 bytes (up to a NUL byte),
// after trailing line feeds are removed.
std::pair<bool, std::string> activePathIn(const std::string& command) {
  std::string text = command.substr(0, 255);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t closing = text.rfind('\'');
  if (text.empty() || closing == std::string::npos || closing == 0) return {false, ""};
  const size_t opening = text.rfind('\'', closing - 1);
  if (opening == std::string::npos) return {false, ""};
  return {true, text.substr(opening + 1, closing - opening - 1)};
}

TEST_F(PlayActivityBadInput, LaunchCommandFilesOfOneMiB) {
  constexpr size_t kOneMiB = 1 << 20;
  const std::string game = GAMES_ROOT "/PP/Block Drop.gb";
  const std::string command = "'/mnt/SDCARD/Emus/PP.pak/launch.sh' '" + game + "'\n";
  struct Case {
    std::string what;
    std::string bytes;
    bool namesTheGame;
  };
  std::vector<Case> cases;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    cases.push_back({"random bytes, seed " + std::to_string(seed), randomBytes(kOneMiB, seed), false});
  }
  // Random bytes without NUL, with quotes in the part that is read.
  std::string quoted = randomBytes(kOneMiB, 9);
  std::replace(quoted.begin(), quoted.end(), '\0', 'z');
  quoted[20] = quoted[90] = quoted[200] = '\'';
  cases.push_back({"random bytes with quotes", quoted, false});
  cases.push_back({"the command, a NUL, then random bytes",
                   command + '\0' + randomBytes(kOneMiB, 10), true});
  cases.push_back({"the command beyond the part that is read", std::string(kOneMiB, 'x') + command,
                   false});
  cases.push_back({"line feeds and one quote", std::string(kOneMiB - 1, '\n') + "'", false});

  ASSERT_EQ(inChild([&] { play_activity_start(game.c_str()); }).exitStatus, 0);
  ASSERT_EQ(play_activity_stop_all(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::writeFile(LAUNCH_COMMAND_FILE, c.bytes);
    char path[PLAY_ACTIVITY_PATH_SIZE];
    const bool found = _get_active_rom_path(path);
    const auto expected = activePathIn(c.bytes);
    EXPECT_EQ(found, expected.first);
    if (found) {
      EXPECT_EQ(std::string(path), expected.second);
    }
    EXPECT_EQ(expected.first && expected.second == game, c.namesTheGame);

    // Resume opens a session only for the game that the file names.
    const auto open = queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;");
    const auto resume = inChild([] { play_activity_resume(); });
    EXPECT_EQ(resume.exitStatus, c.namesTheGame ? 0 : 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM play_activity WHERE play_time IS NULL;"),
              open + (c.namesTheGame ? 1 : 0));
    play_activity_stop_all();
  }
}

}  // namespace
}  // namespace robustness
