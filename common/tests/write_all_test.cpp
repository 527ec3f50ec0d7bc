// writeAll on real descriptors: a pipe that takes the text in many short
// writes, and descriptors that take nothing.
#include "write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

// A pipe's buffer is 64 KiB: a megabyte goes through in many writes, most of
// them short while the reader falls behind.
TEST(WriteAll, WritesEveryByteThroughAPipeThatTakesThemInPieces) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::string text(1 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 4096);

  std::string received;
  std::thread reader([&] {
    char buffer[1000];  // small reads, so the writer meets a full pipe
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  EXPECT_TRUE(fw::writeAll(fds[1], text));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes";
}

TEST(WriteAll, FailsOnDescriptorsThatTakeNothing) {
  // Open for reading only.
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(fw::writeAll(readOnly, "x"));
  EXPECT_EQ(errno, EBADF);
  close(readOnly);

  // A pipe whose reader is gone (the signal ignored, as a program that
  // checks its writes does).
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(fw::writeAll(fds[1], "x"));
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, previous);
  close(fds[1]);

  // Nothing to write is done at once, even on such a descriptor.
  EXPECT_TRUE(fw::writeAll(-1, ""));
}

}  // namespace
