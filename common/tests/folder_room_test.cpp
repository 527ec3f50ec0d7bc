// The room a writer keeps in a folder of the card before it makes its names:
// what a name takes on each file system, what is left, and the fillers that
// make room and never stay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <set>
#include <string>

#include "folder_room.h"
#include "owners.h"
#include "process.h"
#include "scratch.h"

namespace {

namespace ts = testing_support;

const std::string kFolder = CARD_ROOT "/room";

TEST(FolderRoom, EntriesANameTakes) {
  const std::string long255(255, 'x');
  const struct {
    const char* name;
    size_t fat;
    size_t exfat;
  } cases[] = {
      {"a", 2, 3},
      {"game_logs.sqlite", 3, 4},                       // 16 units
      {"1234567890123", 2, 3},                          // 13: one long entry on FAT
      {"12345678901234", 3, 3},                         // 14: a second one
      {"123456789012345", 3, 3},                        // 15: one name entry on exFAT
      {"1234567890123456", 3, 4},                       // 16: a second one
      {".game_logs.sqlite.0123abcd.tmp-journal", 4, 5},  // 38 units
      {"\xc3\xa9t\xc3\xa9", 2, 3},                      // "été": 3 units, not 5 bytes
      {"\xf0\x9f\x8e\xae", 2, 3},                       // one emoji: 2 units
      {long255.c_str(), 21, 19},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::entriesForName(fw::FolderFormat::Fat, c.name), c.fat) << c.name;
    EXPECT_EQ(fw::entriesForName(fw::FolderFormat::Exfat, c.name), c.exfat) << c.name;
  }
}

TEST(FolderRoom, EntriesLeft) {
  EXPECT_EQ(fw::entriesLeft(512, 0), 16u);  // one FAT cluster of 512 bytes
  EXPECT_EQ(fw::entriesLeft(512, 15), 1u);
  EXPECT_EQ(fw::entriesLeft(512, 16), 0u);
  EXPECT_EQ(fw::entriesLeft(512, 40), 0u);  // more names than the size says: none left
  EXPECT_EQ(fw::entriesLeft(32768, 100), 924u);
  EXPECT_EQ(fw::entriesLeft(0, 0), 0u);
}

TEST(FolderRoom, SetsThatCrossASector) {
  const struct {
    long long first;
    size_t entries;
    bool straddles;
  } cases[] = {
      {0, 3, false},  {13, 3, false}, {14, 3, true},  {12, 4, false}, {13, 4, true},
      {15, 3, true},  {16, 3, false}, {29, 3, false}, {30, 3, true},  {0, 16, false},
      {1, 16, true},  {0, 19, true},  {112, 5, false}, {124, 5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::straddlesSector(c.first, c.entries), c.straddles) << c.first << "+" << c.entries;
  }
}

class FolderRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    ts::makeDirs(kFolder);
    folder_.reset(open(kFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder_.valid());
  }
  fw::FileDescriptor folder_;
};

// The scratch folder's size says a few blocks' worth of entries; names that
// take most of them leave less than a writer wants, and room is made: its
// fillers are all gone again afterwards, the folder's own names kept.
TEST_F(FolderRoomTest, RoomIsMadeWhenShortAndItsFillersNeverStay) {
  // On the exFAT card suite the card is a FUSE mount, whose folder sizes and
  // listings are not the kernel drivers' this is for (and on which the
  // writers leave room-making alone: it is no FAT or exFAT to them).
  if (ts::cardIsExfat()) GTEST_SKIP() << "the card is a FUSE mount";
  // The folder's size is read again after each name: some file systems
  // (a FUSE driver) grow a folder's size with its names.
  const auto roomLeft = [this](size_t used) {
    struct stat st {};
    EXPECT_EQ(fstat(folder_.get(), &st), 0);
    return fw::entriesLeft(st.st_size, used);
  };
  std::set<std::string> names;
  const std::string stem(200, 'n');  // 17 entries each on FAT
  // A margin below the room wanted: some listings leave out "." and "..".
  for (size_t used = 2; roomLeft(used) + 8 >= fw::kNamesRoom; used += 17) {
    if (names.size() >= 200) GTEST_SKIP() << "this file system's folders never say they are short of room";
    names.insert(stem + std::to_string(names.size()));
    ts::writeFile(kFolder + "/" + *names.rbegin(), "kept");
  }
  const fw::FileDescriptor watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(inotify_add_watch(watch.get(), kFolder.c_str(), IN_CREATE), 0);

  EXPECT_TRUE(fw::keepRoomForNames(folder_.get(), fw::FolderFormat::Fat));
  EXPECT_EQ(ts::folderEntries(kFolder), names);
  // The fillers made took at least the room promised.
  size_t fillerEntries = 0;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t n; (n = read(watch.get(), events, sizeof events)) > 0;) {
    for (char* p = events; p < events + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) fillerEntries += fw::entriesForName(fw::FolderFormat::Fat, event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  EXPECT_GE(fillerEntries, fw::kRoomMade);
}

TEST_F(FolderRoomTest, NothingIsWrittenWhileRoomIsLeft) {
  ts::writeFile(kFolder + "/settings.txt", "kept");
  EXPECT_FALSE(fw::keepRoomForNames(folder_.get(), fw::FolderFormat::Fat));
  EXPECT_EQ(ts::folderEntries(kFolder), std::set<std::string>{"settings.txt"});
}

// A cut while room was made leaves empty fillers; they own no clusters, so
// the next writer removes them. Names that only look alike stay.
TEST_F(FolderRoomTest, FillersACutLeftAreRemoved) {
  for (const char* name : {".fw-room-123-0-xxxx", ".fw-room-4567-xxxxxxxx", ".fw-roomy", "fw-room-1"}) {
    ts::writeFile(kFolder + "/" + name, "");
  }
  fw::keepRoomForNames(folder_.get(), fw::FolderFormat::Exfat);
  EXPECT_EQ(ts::folderEntries(kFolder), (std::set<std::string>{".fw-roomy", "fw-room-1"}));
}

}  // namespace

namespace {

std::string ownBootTag() { return ts::readFileOrDie("/proc/sys/kernel/random/boot_id").substr(0, 8); }

// A folder made for the databases arrives whole under its name, made and
// given its room under a name of this boot's first; what an earlier boot's
// cut left under such a name is never looked into.
TEST_F(FolderRoomTest, AFolderIsMadeUnderATemporaryNameAndRenamedIntoPlace) {
  const std::string shared = kFolder + "/shared";
  const std::string ownLeftover = kFolder + "/.shared." + ownBootTag() + ".tmp";
  const std::string earlierLeftover = kFolder + "/.shared.0badf00d.tmp";
  ts::makeDirs(ownLeftover);
  ts::writeFile(ownLeftover + "/.fw-room-1-0-xxxx", "");  // a kill while it grew
  ts::makeDirs(earlierLeftover);
  ts::writeFile(earlierLeftover + "/.fw-room-1-0-xxxx", "");

  ASSERT_TRUE(fw::makeFolderWithRoom(shared.c_str(), 0777));
  EXPECT_EQ(ts::folderEntries(kFolder), (std::set<std::string>{"shared", ".shared.0badf00d.tmp"}));
  EXPECT_EQ(ts::folderEntries(shared), std::set<std::string>{});
  EXPECT_EQ(ts::folderEntries(earlierLeftover), std::set<std::string>{".fw-room-1-0-xxxx"});

  // There already: left as it is.
  ts::writeFile(shared + "/game_logs.sqlite", "kept");
  EXPECT_TRUE(fw::makeFolderWithRoom(shared.c_str(), 0777));
  EXPECT_EQ(ts::readFileOrDie(shared + "/game_logs.sqlite"), "kept");
  // A file under the name is no folder.
  ts::writeFile(kFolder + "/plain", "x");
  EXPECT_FALSE(fw::makeFolderWithRoom((kFolder + "/plain").c_str(), 0777));
}

}  // namespace
