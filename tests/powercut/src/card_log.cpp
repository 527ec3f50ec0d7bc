#include "card_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace powercut {

namespace {

constexpr uint64_t kLogMagic = 0x6a736677736872ULL;
constexpr uint64_t kLogVersion = 1;
constexpr uint64_t kKnownFlags = kLogFlush | kLogFua | kLogDiscard | kLogMark;

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool overlap(const LogEntry& a, const LogEntry& b) {
  return a.sector < b.sector + b.sectors && b.sector < a.sector + a.sectors;
}

// The writes of one run, [begin, end), highest sectors first: each time, the
// one with the highest sectors among those that no earlier write of the run
// over the same sectors still waits for. The result depends only on the
// writes and on the order of the overlapping ones.
void orderRun(std::vector<LogEntry>& entries, size_t begin, size_t end) {
  std::vector<LogEntry> waiting(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                                entries.begin() + static_cast<std::ptrdiff_t>(end));
  for (size_t out = begin; !waiting.empty(); ++out) {
    size_t pick = waiting.size();
    for (size_t i = 0; i < waiting.size(); ++i) {
      bool free = true;
      for (size_t j = 0; j < i && free; ++j) free = !overlap(waiting[j], waiting[i]);
      if (!free) continue;
      if (pick == waiting.size() || waiting[i].sector > waiting[pick].sector ||
          (waiting[i].sector == waiting[pick].sector && waiting[i].sectors > waiting[pick].sectors)) {
        pick = i;
      }
    }
    entries[out] = waiting[pick];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(pick));
  }
}

}  // namespace

void CardLog::orderUnflushedRuns(uint64_t fileSystemSectors) {
  auto inRun = [fileSystemSectors](const LogEntry& entry) {
    return entry.hasData() && !entry.isFlush() && !entry.isDiscard() && entry.sector < fileSystemSectors;
  };
  for (size_t begin = 0; begin < entries_.size();) {
    size_t end = begin;
    while (end < entries_.size() && inRun(entries_[end])) ++end;
    if (end - begin > 1) orderRun(entries_, begin, end);
    begin = end > begin ? end : begin + 1;
  }
}

bool readAll(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return n == 0;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
}

bool CardLog::load(const std::string& path, std::string& error) {
  if (!readAll(path, bytes_)) {
    error = "cannot read " + path + ": " + strerror(errno);
    return false;
  }
  if (bytes_.size() < 28 || le64(bytes_.data()) != kLogMagic ||
      le64(bytes_.data() + 8) != kLogVersion) {
    error = path + " is not a write log";
    return false;
  }
  const uint64_t counted = le64(bytes_.data() + 16);
  // The emulator is told to log in the card's sectors (log-sector-size).
  if (le32(bytes_.data() + 24) != kSectorSize) {
    error = "the log's sector size is not " + std::to_string(kSectorSize);
    return false;
  }

  entries_.clear();
  size_t offset = kSectorSize;
  while (offset + kSectorSize <= bytes_.size()) {
    const uint8_t* header = bytes_.data() + offset;
    LogEntry entry;
    entry.sector = le64(header);
    entry.sectors = le64(header + 8);
    entry.flags = le64(header + 16);
    const bool wellFormed = (entry.flags & ~kKnownFlags) == 0 &&
                            (entry.sectors > 0 || entry.isFlush());
    if (!wellFormed) break;  // the end of what was written
    offset += kSectorSize;
    if (!entry.isDiscard() && entry.sectors > 0) {
      const size_t length = entry.sectors * kSectorSize;
      if (offset + length > bytes_.size()) break;  // cut short
      entry.data = bytes_.data() + offset;
      offset += length;
    }
    entries_.push_back(entry);
  }
  if (entries_.size() < counted) {
    error = "the log holds fewer entries than its superblock counts";
    return false;
  }
  return true;
}

}  // namespace powercut
