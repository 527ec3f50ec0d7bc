// The quoril program end to end, on a scratch card: output, exit status and
// the bytes of the settings file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "default_texts.h"
#include "process.h"
#include "scratch.h"

namespace {

using testing_support::EnvChanges;
using testing_support::ProcessResult;
namespace ts = testing_support;

const std::string kSharedDir = SHARED_USERDATA_DIR;
const std::string kSettingsPath = kSharedDir + "/kavusettings.txt";
const std::string kOtherDir = std::string(CARD_ROOT) + "/other-userdata";
const std::string kOtherSettingsPath = kOtherDir + "/kavusettings.txt";

const std::string kLoadingDefaults = "[CFG] Unable to open settings file, loading defaults\n";
const std::string kNotSet = "[CFG] SHARED_USERDATA_PATH is not set!\n";
const std::string kCantWrite = "[CFG] Unable to open settings file, cant write\n";
const std::string kUsage = "usage: quoril <key>\n";

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

struct FileIdentity {
  ino_t inode;
  timespec modified;
};

FileIdentity identityOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

class QuorilCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(kSharedDir);
  }

  // Runs quoril with the write folder set to the card's own shared folder,
  // as on the device, unless `env` says otherwise; `inChild` as runProgram
  // takes it.
  static ProcessResult quoril(const std::vector<std::string>& args, EnvChanges env = {},
                              const std::function<void()>& inChild = {}) {
    env.emplace("SHARED_USERDATA_PATH", kSharedDir);
    ProcessResult r = ts::runProgram(QUORIL_BINARY, args, env, inChild);
    EXPECT_EQ(r.err, "") << "quoril writes to standard error only when standard output fails";
    return r;
  }

  static void writeSettings(const std::string& text) { ts::writeFile(kSettingsPath, text); }
  static std::string settingsFile() { return ts::readFileOrDie(kSettingsPath); }
};

TEST_F(QuorilCommand, PrintsTheDefaultsWhenThereIsNoSettingsFile) {
  const ProcessResult r = quoril({});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kLoadingDefaults + defaultDocument());
  EXPECT_FALSE(ts::pathExists(kSettingsPath));
}

// Entries at the settings file's name that are no regular file: reading one
// could wait forever (a FIFO nobody writes to) or never end (a device such as
// /dev/zero), and a folder holds no text. `make` puts one at `path`.
struct OddEntry {
  const char* name;
  std::function<void(const std::string& path)> make;
  bool needsLinksAndFifos;  // exFAT has neither
};

void linkTo(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

const std::vector<OddEntry> kNoRegularFiles = {
    {"link to /dev/zero", [](const std::string& path) { linkTo("/dev/zero", path); }, true},
    {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, true},
    {"folder", [](const std::string& path) { ts::makeDirs(path); }, false},
};

// The entry itself, a link not followed: its kind, its inode and, for a
// link, where it leads. A replaced or rewritten entry differs.
std::string entryAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string entry = std::to_string(st.st_mode & S_IFMT) + " inode " + std::to_string(st.st_ino);
  if (S_ISLNK(st.st_mode)) {
    char target[512];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    entry += " to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return entry;
}

// A run that hangs is ended by SIGALRM, so that a regression fails instead
// of stalling the suite. quoril itself needs milliseconds.
void endAfterFiveSeconds() { alarm(5); }

TEST_F(QuorilCommand, TakesWhatIsNoRegularFileAsNoSettingsFileAndLeavesItAlone) {
  std::vector<OddEntry> cases = kNoRegularFiles;
  cases.push_back(
      {"dangling link", [](const std::string& path) { linkTo(path + ".gone", path); }, true});
  for (const OddEntry& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsLinksAndFifos && ts::cardIsExfat()) continue;
    ts::resetCard();
    ts::makeDirs(kSharedDir);
    c.make(kSettingsPath);
    const std::string before = entryAt(kSettingsPath);

    const ProcessResult r = quoril({}, {}, endAfterFiveSeconds);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kLoadingDefaults + defaultDocument());
    EXPECT_EQ(entryAt(kSettingsPath), before);
    EXPECT_EQ(ts::folderEntries(kSharedDir), std::set<std::string>{"kavusettings.txt"});
  }
}

// The same entries in the folder that SHARED_USERDATA_PATH names, when the
// card's file asks for a write-back: nothing is written there, and the
// write-back is reported as failed.
TEST_F(QuorilCommand, NeverWritesOverOrThroughWhatIsNoRegularFile) {
  for (const OddEntry& c : kNoRegularFiles) {
    SCOPED_TRACE(c.name);
    if (c.needsLinksAndFifos && ts::cardIsExfat()) continue;
    ts::resetCard();
    writeSettings("radius=5\n");
    ts::makeDirs(kOtherDir);
    c.make(kOtherSettingsPath);
    const std::string before = entryAt(kOtherSettingsPath);

    const ProcessResult r =
        quoril({"radius"}, {{"SHARED_USERDATA_PATH", kOtherDir}}, endAfterFiveSeconds);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kCantWrite + "{\"radius\": 5}\n");
    EXPECT_EQ(entryAt(kOtherSettingsPath), before);
    EXPECT_EQ(ts::folderEntries(kOtherDir), std::set<std::string>{"kavusettings.txt"});
    EXPECT_EQ(settingsFile(), "radius=5\n");
  }
}

TEST_F(QuorilCommand, AnswersSingleKeys) {
  const struct {
    std::string key;
    std::string answer;
  } cases[] = {
      {"color2", "{\"color2\": \"0x9B2257FF\"}\n"},
      {"artWidth", "{\"artWidth\": 45}\n"},
      {"font", "{\"font\": 1}\n"},
      {"inputPromptStyle", "{\"inputPromptStyle\": -1}\n"},
      {"fn1action", "{\"fn1action\": \"\"}\n"},
      {"fontpath", "{\"fontpath\": \"" FONT_RESOURCE_DIR "/font1.ttf\"}\n"},
      {"haptics", "{}\n"},
      {"raPassword", "{}\n"},
      {"FONT", "{}\n"},
      {"-help", "{}\n"},
      {"", "{}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcessResult r = quoril({c.key});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, kLoadingDefaults + c.answer);
  }
}

TEST_F(QuorilCommand, HandlesHelpAndTooManyArguments) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"-h"}, kUsage, 0},
      {{"--help"}, kUsage, 0},
      {{"-h", "extra"}, kUsage, 0},
      {{"--help", "a", "b"}, kUsage, 0},
      {{"radius", "extra"}, "Error: Invalid argument 'radius'\n" + kUsage, 1},
      {{"x", "y", "z"}, "Error: Invalid argument 'x'\n" + kUsage, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()) + " arguments");
    const ProcessResult r = quoril(c.args);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, kLoadingDefaults + c.out);
  }
}

// Standard output that takes nothing (a full card) fails the program,
// whatever it was to print, and still nothing goes to standard error; the
// settings file is still brought up to date.
TEST_F(QuorilCommand, FailsWhenStandardOutputCannotBeWritten) {
  const std::vector<std::string> calls[] = {{}, {"radius"}, {"--help"}, {"radius", "extra"}};
  for (const auto& args : calls) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    writeSettings("radius=5\n");
    const ProcessResult r =
        ts::runProgram(QUORIL_BINARY, args, {{"SHARED_USERDATA_PATH", kSharedDir}}, [] {
          const int full = open("/dev/full", O_WRONLY);
          if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
        });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(settingsFile(), canonicalFileWith({{"radius", "5"}}));
  }
}

TEST_F(QuorilCommand, RewritesTheFileInCanonicalForm) {
  const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"radius=30\n", canonicalFileWith({{"radius", "24"}})},
      {"radius=5\nmystery=1\nradius\n", canonicalFileWith({{"radius", "5"}})},
      {"artWidth=29\n", canonicalFileWith({{"artWidth", "28"}})},
      {"raUsername=abc\r\n", canonicalFileWith({{"raUsername", "abc\r"}})},
      {"palette=Dusk\r\nfn1action=menu\r\n",
       canonicalFileWith({{"palette", "Dusk"}, {"fn1action", "menu"}})},
      {"showclock=7\nradius=010", canonicalFileWith({{"showclock", "1"}, {"radius", "8"}})},
      // Lines after the last write-back line are not lost.
      {"radius=5\ncolor1=FF0000\npalette=Late\n",
       canonicalFileWith({{"radius", "5"}, {"color1", "0xFF0000FF"}, {"palette", "Late"}})},
      {"fn1action=" + std::string(300, 'x') + "\n",
       canonicalFileWith({{"fn1action", std::string(245, 'x')}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    writeSettings(c.before);
    const ProcessResult r = quoril({"radius"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(settingsFile(), c.after);
    EXPECT_EQ(ts::folderEntries(kSharedDir), std::set<std::string>{"kavusettings.txt"});
  }
}

TEST_F(QuorilCommand, LeavesFilesWithoutWriteBackLinesAlone) {
  for (const std::string text :
       {"", "palette=x\n", "font=1\ncolor1=FF\n", "powerOffTimeout=-1\n", "radius = 7\nradius=\n"}) {
    SCOPED_TRACE(text);
    writeSettings(text);
    const ProcessResult r = quoril({"radius"}, {{"SHARED_USERDATA_PATH", std::nullopt}});
    EXPECT_EQ(r.out, "{\"radius\": 20}\n") << "no write, so no message either";
    EXPECT_EQ(settingsFile(), text);
  }
}

TEST_F(QuorilCommand, DoesNotTouchACanonicalFile) {
  const std::string canonical = canonicalFileWith({{"radius", "3"}});
  writeSettings(canonical);
  const FileIdentity before = identityOf(kSettingsPath);
  ASSERT_EQ(quoril({"radius"}).out, "{\"radius\": 3}\n");
  const FileIdentity after = identityOf(kSettingsPath);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_EQ(settingsFile(), canonical);
}

TEST_F(QuorilCommand, ReadsTheCardAndWritesWhereSharedUserdataPathSays) {
  writeSettings("radius=5\n");
  ts::makeDirs(kOtherDir);
  const ProcessResult r = quoril({"radius"}, {{"SHARED_USERDATA_PATH", kOtherDir}});
  EXPECT_EQ(r.out, "{\"radius\": 5}\n");
  EXPECT_EQ(settingsFile(), "radius=5\n");
  EXPECT_EQ(ts::readFileOrDie(kOtherSettingsPath), canonicalFileWith({{"radius", "5"}}));
}

TEST_F(QuorilCommand, ReportsEveryWriteBackThatCannotBeWritten) {
  const std::string tooLong(600, 'a');
  const struct {
    const char* name;
    std::optional<std::string> folder;
    std::string message;
  } cases[] = {
      {"unset", std::nullopt, kNotSet},
      {"empty", std::string(), kNotSet},
      {"missing folder", kOtherDir + "/missing", kCantWrite},
      {"folder is a file", kSettingsPath, kCantWrite},
      {"too long for the path buffer", "/" + tooLong, kCantWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettings(canonicalFileWith({{"radius", "5"}}));
    const ProcessResult r = quoril({"radius"}, {{"SHARED_USERDATA_PATH", c.folder}});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, repeat(c.message, 56) + "{\"radius\": 5}\n");
    EXPECT_EQ(settingsFile(), canonicalFileWith({{"radius", "5"}}));
  }
}

TEST_F(QuorilCommand, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  writeSettings("radius=5\nshowclock=1\n");
  ts::writeFile(kOtherSettingsPath, "old contents\n");
  // The new text does not fit under a 64-byte file size limit: write() fails.
  const ProcessResult r = ts::runProgram(QUORIL_BINARY, {"radius"},
                                         {{"SHARED_USERDATA_PATH", kOtherDir}}, [] {
                                           signal(SIGXFSZ, SIG_IGN);
                                           const rlimit limit{64, 64};
                                           setrlimit(RLIMIT_FSIZE, &limit);
                                         });
  EXPECT_EQ(r.out, repeat(kCantWrite, 2) + "{\"radius\": 5}\n");
  EXPECT_EQ(ts::readFileOrDie(kOtherSettingsPath), "old contents\n");
  EXPECT_EQ(ts::folderEntries(kOtherDir), std::set<std::string>{"kavusettings.txt"});
}

// The temporary file of a rewrite in the running boot:
// ".kavusettings.txt.<first 8 hex digits of the boot id>.tmp".
std::string temporaryOfBoot(const std::string& boot) { return ".kavusettings.txt." + boot + ".tmp"; }

std::string ownBoot() { return ts::readFileOrDie("/proc/sys/kernel/random/boot_id").substr(0, 8); }

// Temporary files that a power cut left in an earlier boot may name clusters
// the card never allocated: quoril never touches them. One that this boot
// left (a kill) is sound and is cleared. Once four earlier boots have left
// one each, quoril makes no more: it still answers the file's settings, and
// says that it cannot write.
// A cut in an earlier boot's rewrite leaves its temporary file; however many
// boots left one, the settings are still rewritten, and what those boots
// left stays as it is. This boot's own leftover (a kill) is cleared.
TEST_F(QuorilCommand, TemporaryFilesOfEarlierBootsAreLeftAloneAndNeverBlockARewrite) {
  std::vector<std::string> boots;
  for (int i = 1; i <= 12; ++i) boots.push_back(std::string(7, '0') + "abcdef012345"[i - 1]);
  ts::writeFile(kSharedDir + "/" + temporaryOfBoot(ownBoot()), "killed half-way");
  for (const std::string& boot : boots) ts::writeFile(kSharedDir + "/" + temporaryOfBoot(boot), boot);
  ts::writeFile(kSharedDir + "/.kavusettings.txt.tmp", "of an earlier version");
  writeSettings("radius=5\n");

  const ProcessResult r = quoril({"radius"});
  EXPECT_EQ(r.out, "{\"radius\": 5}\n");
  EXPECT_EQ(settingsFile(), canonicalFileWith({{"radius", "5"}}));
  std::set<std::string> expected{"kavusettings.txt", ".kavusettings.txt.tmp"};
  for (const std::string& boot : boots) {
    expected.insert(temporaryOfBoot(boot));
    EXPECT_EQ(ts::readFileOrDie(kSharedDir + "/" + temporaryOfBoot(boot)), boot);
  }
  EXPECT_EQ(ts::readFileOrDie(kSharedDir + "/.kavusettings.txt.tmp"), "of an earlier version");
  EXPECT_EQ(ts::folderEntries(kSharedDir), expected);
}

TEST_F(QuorilCommand, ReplacementKeepsThePermissionBits) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no permission bits";
  writeSettings("radius=5\n");
  ASSERT_EQ(chmod(kSettingsPath.c_str(), 0640), 0);
  quoril({});
  struct stat st {};
  ASSERT_EQ(stat(kSettingsPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(settingsFile(), canonicalFileWith({{"radius", "5"}}));
}

TEST_F(QuorilCommand, FontComesFromTheResourceFolder) {
  const std::string res = FONT_RESOURCE_DIR;
  ts::writeFile(res + "/font2.ttf", "");
  ts::writeFile(res + "/font3.ttf", "");
  ts::writeFile(std::string(CARD_ROOT) + "/.system/outside.ttf", "");
  const struct {
    std::string line;
    std::string fontAnswer;
    std::string fontFile;  // the name that fontpath ends with
    std::string written;   // the font line written back
  } cases[] = {
      {"font=0\n", "0", "font2.ttf", "0"},
      {"font=1\n", "1", "font1.ttf", "1"},
      {"font=0\r\n", "1", "font1.ttf", "1"},
      {"font=\n", "1", "font1.ttf", "1"},
      {"font=font3.ttf\n", "1", "font3.ttf", "font3.ttf"},
      {"font=missing.ttf\n", "1", "font1.ttf", "1"},
      {"font=../outside.ttf\n", "1", "font1.ttf", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeSettings(c.line + "radius=5\n");
    EXPECT_EQ(quoril({"font"}).out, "{\"font\": " + c.fontAnswer + "}\n");
    EXPECT_EQ(quoril({"fontpath"}).out,
              "{\"fontpath\": \"" FONT_RESOURCE_DIR "/" + c.fontFile + "\"}\n");
    EXPECT_EQ(settingsFile(), canonicalFileWith({{"font", c.written}, {"radius", "5"}}));
  }
}

// The escaping is the playactivity command's too (json_string.h): short
// forms where JSON has them, \u00xx for the other control bytes, DEL as it
// is, \ufffd for each byte outside well-formed UTF-8.
TEST_F(QuorilCommand, PrintsTextsAsJsonStrings) {
  writeSettings("palette=say \"hi\"\nfn1action=a\\b\tc\nraUsername=me\r\n"
                "fn2action=x\b\f\x01\x7fy\nfn3action=caf\xc3\xa9 \xe9t\xc3\n");
  const ProcessResult r = quoril({});
  EXPECT_NE(r.out.find("\t\"palette\": \"say \\\"hi\\\"\",\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\"fn1action\": \"a\\\\b\\tc\",\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\"raUsername\": \"me\\r\",\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\"fn2action\": \"x\\b\\f\\u0001\x7fy\",\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\"fn3action\": \"caf\xc3\xa9 \\ufffdt\\ufffd\",\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(quoril({"palette"}).out, "{\"palette\": \"say \\\"hi\\\"\"}\n");
  EXPECT_EQ(quoril({"fn2action"}).out, "{\"fn2action\": \"x\\b\\f\\u0001\x7fy\"}\n");
}

// A reader beside a loop of rewrites must always find one whole version of
// the file: never an empty, short or mixed one.
TEST_F(QuorilCommand, ReaderNeverSeesATornFile) {
  const std::string versions[2] = {canonicalFileWith({{"radius", "5"}}),
                                   canonicalFileWith({{"radius", "6"}, {"palette", "x"}})};
  ts::makeDirs(kOtherDir);
  ts::writeFile(kOtherSettingsPath, versions[0]);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0}, missing{0};
  std::thread reader([&] {
    std::string seen;
    while (!done) {
      if (!ts::readFile(kOtherSettingsPath, &seen)) {
        ++missing;
      } else if (seen != versions[0] && seen != versions[1]) {
        ++torn;
      }
      ++reads;
    }
  });
  for (int run = 0; run < 150; ++run) {
    // The card's file alternates, so every run rewrites the other folder's.
    writeSettings(run % 2 ? "radius=5\n" : "radius=6\npalette=x\n");
    quoril({"radius"}, {{"SHARED_USERDATA_PATH", kOtherDir}});
  }
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  // The name must never be missing either, but exfat-fuse replaces a file
  // by removing it before it renames the new one (never a partial file).
  if (!ts::cardIsExfat()) {
    EXPECT_EQ(missing.load(), 0);
  }
  EXPECT_EQ(ts::readFileOrDie(kOtherSettingsPath), versions[0]);
}

}  // namespace
