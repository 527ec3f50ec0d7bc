// The file, number and clock helpers, on scratch files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "helpers.h"
#include "scratch.h"

namespace {

namespace ts = testing_support;

// The blocks under test are released with std::free, where the default deleter of unique_ptr would
// use delete. A null result may be wrapped too, since unique_ptr skips the deleter for null.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<char, FreeDeleter>;

// SetUp resets the card and makes the folder anew before each test. There is no TearDown, so what
// a test leaves behind stays until the next reset.
class FileHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ts::resetCard();
    dir_ = std::string(CARD_ROOT) + "/files";
    ts::makeDirs(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // No test creates the folder "missing", so even an open that creates files fails here. By
  // contrast, path("missing") names an absent file in a folder that exists.
  std::string missingFolderPath() const { return dir_ + "/missing/file"; }

  std::string dir_;
};

// Writes `bytes` into the FIFO at `path` from another thread, which blocks
// until a reader opens it.
std::thread feedFifo(const std::string& path, std::string bytes) {
  // The lambda holds its own copies of path and bytes because the thread runs on after this
  // function returns. The caller has to join it.
  return std::thread([path, bytes] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    // With no bytes the thread only opens and closes the FIFO, which releases a blocked reader and
    // then gives it end of file.
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) {
      // The reader went away; nothing to deliver.
    }
    close(fd);
  });
}

TEST_F(FileHelpers, ExistsFollowsLinks) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no symbolic links";
  ts::writeFile(path("file"), "x");
  ASSERT_EQ(symlink(path("file").c_str(), path("link").c_str()), 0);
  // The target "nowhere" is never created, so the link itself exists while following it fails.
  // That is why "dangling" expects 0.
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  struct Case {
    std::string path;
    int expected;
  };
  const Case cases[] = {
      {dir_, 1}, {path("file"), 1}, {path("link"), 1},
      {path("missing"), 0}, {path("dangling"), 0}, {missingFolderPath(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exists(c.path.c_str()), c.expected) << c.path;
  EXPECT_EQ(exists(nullptr), 0);
}

TEST_F(FileHelpers, TouchCreatesAnEmptyFileWithMode0777LessTheUmask) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no permission bits";
  // The umask belongs to the whole process, so it is fixed at 022 for the one call and put back
  // before an assertion can leave the test. The expected mode is 0777 less 022, which is 0755.
  const mode_t mask = umask(022);
  EXPECT_EQ(touch(path("new").c_str()), 0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(path("new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(FileHelpers, TouchLeavesAnExistingFileAndItsTimesAlone) {
  ts::writeFile(path("old"), "abc");
  // The two entries are the access and the modification time. A moment far in the past makes any
  // update to the current time show in the check below.
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("old").c_str(), past, 0), 0);

  EXPECT_EQ(touch(path("old").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(path("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ts::readFileOrDie(path("old")), "abc");
}

TEST_F(FileHelpers, TouchReportsWhatItCannotCreate) {
  EXPECT_EQ(touch(missingFolderPath().c_str()), -1);
  EXPECT_FALSE(ts::pathExists(missingFolderPath()));
  EXPECT_EQ(touch(dir_.c_str()), -1) << "a folder cannot be opened for writing";
}

// The result is the state after the call: 1 when the file was absent, 0 when it was there and has
// been removed.
TEST_F(FileHelpers, ToggleCreatesThenRemoves) {
  EXPECT_EQ(toggle(path("flag").c_str()), 1);
  EXPECT_TRUE(ts::pathExists(path("flag")));
  EXPECT_EQ(ts::readFileOrDie(path("flag")), "");
  EXPECT_EQ(toggle(path("flag").c_str()), 0);
  EXPECT_FALSE(ts::pathExists(path("flag")));

  // The result follows the existence test, whatever the creation does.
  EXPECT_EQ(toggle(missingFolderPath().c_str()), 1);
  EXPECT_FALSE(ts::pathExists(missingFolderPath()));
}

TEST_F(FileHelpers, PutFileWritesExactlyTheText) {
  EXPECT_EQ(putFile(path("on").c_str(), "on"), 0);
  EXPECT_EQ(ts::readFileOrDie(path("on")), "on");

  // The longer earlier text is needed to show truncation: writing nothing over it without
  // truncating would leave it readable.
  ts::writeFile(path("full"), "previous content");
  EXPECT_EQ(putFile(path("full").c_str(), ""), 0);
  EXPECT_EQ(ts::readFileOrDie(path("full")), "");

  EXPECT_EQ(putFile(missingFolderPath().c_str(), "x"), -1);
  EXPECT_FALSE(ts::pathExists(missingFolderPath()));
}

// The size counts the terminator. For "hello" with size 4, three bytes are read and the NUL lands
// at index 3; with size 1 there is room for the NUL alone.
TEST_F(FileHelpers, GetFileReadsAtMostSizeMinusOneBytes) {
  struct Case {
    std::string content;
    size_t size;
    std::string expectedBuffer;  // the buffer's first bytes after the call
  };
  const Case cases[] = {
      {"hello", 4, std::string("hel\0", 4)},
      {"hello", 1, std::string("\0", 1)},
      {"hello", 6, std::string("hello\0", 6)},
      {"hello", 64, std::string("hello\0", 6)},
      {"", 64, std::string("\0", 1)},
      // A NUL inside ends the text, but the bytes after it are there too.
      {std::string("ab\0cd", 5), 64, std::string("ab\0cd\0", 6)},
      {"line\r\n", 64, std::string("line\r\n\0", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + " size " + std::to_string(c.size));
    ts::writeFile(path("in"), c.content);
    char buffer[64];
    // The filler differs from NUL, so a terminator found later must have been written by getFile.
    std::memset(buffer, '#', sizeof buffer);
    getFile(path("in").c_str(), buffer, c.size);
    // Comparing by length instead of as C strings lets the bytes after an embedded NUL count.
    EXPECT_EQ(std::string(buffer, c.expectedBuffer.size()), c.expectedBuffer);
    // A size of 64 uses the whole buffer, so there is no byte behind it to look at.
    if (c.size < sizeof buffer) {
      EXPECT_EQ(buffer[c.size], '#') << "wrote past the given size";
    }
  }
}

// A caller can therefore put a default in the buffer before the call and keep it when there is no
// file.
TEST_F(FileHelpers, GetFileLeavesTheBufferAloneForAMissingFile) {
  char buffer[16] = "earlier";
  getFile(path("missing").c_str(), buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "earlier");
  getFile(missingFolderPath().c_str(), buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "earlier");
}

TEST_F(FileHelpers, GetFileEndsAfterTheBytesReadFromAFileOfUnknownSize) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no named pipes";
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so on this thread it would never
  // reach getFile. The terminator has to follow the count actually read, here index 3 after "abc",
  // as a pipe has no size to go by.
  std::thread writer = feedFifo(path("fifo"), "abc");
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  getFile(path("fifo").c_str(), buffer, sizeof buffer);
  // Destroying a thread that is still joinable ends the process, so the join comes before the
  // assertions.
  writer.join();
  EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
}

TEST_F(FileHelpers, AllocFileHoldsTheWholeFile) {
  struct Case {
    std::string content;
  };
  const Case cases[] = {{""}, {"hello"}, {std::string("ab\0cd", 5)}, {std::string(100000, 'z')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    ts::writeFile(path("in"), c.content);
    Owned buffer(allocFile(path("in").c_str()));
    ASSERT_NE(buffer, nullptr);
    // The extra byte is the terminator that allocFile adds behind the content. An empty file thus
    // yields an allocated "" and not null.
    EXPECT_EQ(std::string(buffer.get(), c.content.size() + 1), c.content + '\0');
  }
  EXPECT_EQ(allocFile(path("missing").c_str()), nullptr);
}

TEST_F(FileHelpers, AllocFileGivesNullWhenTheSizeCannotBeTold) {
  if (ts::cardIsExfat()) GTEST_SKIP() << "exFAT has no named pipes";
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // The writer sends nothing; it is there so that opening the FIFO for reading does not block.
  // Null here differs from the allocated empty text that an empty regular file gives.
  std::thread writer = feedFifo(path("fifo"), "");
  Owned buffer(allocFile(path("fifo").c_str()));
  writer.join();
  EXPECT_EQ(buffer, nullptr);
}

// The prefix chooses the base, so "0x1F" is 31 and "010" is 8. Leading white space is skipped and
// trailing text ignored. Text without a number, a missing file and a null path all give 0, so the
// caller cannot tell them from a stored 0.
TEST_F(FileHelpers, GetIntReadsTheIntegerAtTheStart) {
  struct Case {
    const char* content;
    int expected;
  };
  const Case cases[] = {
      {"42\n", 42}, {" -7", -7}, {"0x1F", 31}, {"010", 8}, {"12abc", 12},
      {"abc", 0},   {"", 0},     {"+5", 5},    {"\n\t 9", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ts::writeFile(path("int"), c.content);
    EXPECT_EQ(getInt(path("int").c_str()), c.expected);
  }
  EXPECT_EQ(getInt(path("missing").c_str()), 0);
  EXPECT_EQ(getInt(nullptr), 0);
}

TEST_F(FileHelpers, PutIntWritesTheFullDecimalText) {
  struct Case {
    int value;
    const char* text;
  };
  const Case cases[] = {
      {-5, "-5"},
      {0, "0"},
      {9999999, "9999999"},
      {12345678, "12345678"},
      {std::numeric_limits<int>::min(), "-2147483648"},
      {std::numeric_limits<int>::max(), "2147483647"},
  };
  // All cases write the same file, so a shorter text must fully replace a longer one: "0" after
  // "-5" would otherwise read "05".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    putInt(path("int").c_str(), c.value);
    EXPECT_EQ(ts::readFileOrDie(path("int")), c.text);
    EXPECT_EQ(getInt(path("int").c_str()), c.value);
  }
}

// The wall clock's seconds as clock_gettime reads them. Not time(): it reads
// the clock as of the last timer tick, which can still show the previous
// second a few milliseconds after gettimeofday shows the next.
int64_t wallClockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

// Two readings of the reference clock enclose the two under test. Dividing by 1000000 drops the
// fraction, so equal seconds pass.
TEST(Clock, GetMicrosecondsIsTheWallClock) {
  const int64_t before = wallClockSeconds();
  const int64_t first = getMicroseconds();
  const int64_t second = getMicroseconds();
  const int64_t after = wallClockSeconds();
  EXPECT_LE(first, second);
  EXPECT_GE(first / 1000000, before);
  EXPECT_LE(second / 1000000, after);
}

// With the bounds reversed the upper one wins: 5 in 10..0 gives 0, as if the value were raised to
// 10 first and then cut to 0.
TEST(Clamp, LimitsIntegersToTheRange) {
  struct Case {
    int value, low, high, expected;
  };
  const Case cases[] = {
      {5, 0, 10, 5}, {-3, 0, 10, 0}, {12, 0, 10, 10}, {5, 10, 0, 0}, {0, 0, 0, 0},
      {std::numeric_limits<int>::min(), -1, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp(c.value, c.low, c.high), c.expected)
        << c.value << " in " << c.low << ".." << c.high;
  }
}

// A NaN value gives the lower bound, and a NaN bound does not limit: 0.5 with a NaN on either side
// stays 0.5. Expected values are all numbers because NaN compares unequal even to itself.
TEST(Clamp, LimitsDoublesAndPassesOverNaN) {
  const double nan = std::nan("");
  struct Case {
    double value, low, high, expected;
  };
  const Case cases[] = {
      {2.0, 0.0, 1.0, 1.0}, {nan, 0.0, 1.0, 0.0}, {0.5, nan, 1.0, 0.5},
      {0.5, 0.0, nan, 0.5}, {0.5, 1.0, 0.0, 0.0}, {-1.0, 0.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampd(c.value, c.low, c.high), c.expected)
        << c.value << " in " << c.low << ".." << c.high;
  }
}

}  // namespace
