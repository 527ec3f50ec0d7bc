// Reading a recorded card: the write log that the emulator's log-writes block
// driver keeps of every write and flush that reached the card, in order.
//
// Layout (little-endian): sector 0 holds the superblock (magic, version,
// entry count, log sector size); entries follow from sector 1, each one
// header sector (target sector, sector count, flags, data length) followed by
// its data sectors. Flushes and discards carry no data. The superblock counts
// the entries up to the last flush only, so the reader goes on past that
// count while the entries it finds are well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace powercut {

// The card's sector: the unit of the log's sector numbers and counts, of its
// data, and of the file system images built from it.
constexpr uint64_t kSectorSize = 512;

constexpr uint64_t kLogFlush = 1;
constexpr uint64_t kLogFua = 2;
constexpr uint64_t kLogDiscard = 4;
constexpr uint64_t kLogMark = 8;

struct LogEntry {
  uint64_t sector = 0;      // first card sector written
  uint64_t sectors = 0;     // number of sectors
  uint64_t flags = 0;       // kLogFlush, kLogFua, kLogDiscard, kLogMark
  const uint8_t* data = nullptr;  // `sectors` sectors of data; null without data

  bool isFlush() const { return (flags & kLogFlush) != 0; }
  bool isDiscard() const { return (flags & kLogDiscard) != 0; }
  bool hasData() const { return data != nullptr && sectors > 0; }
};

class CardLog {
 public:
  // Reads the whole log at `path` (a file or a block device). False with a
  // message in `error` when it is not a log.
  bool load(const std::string& path, std::string& error);

  const std::vector<LogEntry>& entries() const { return entries_; }

  // Puts each run of the file system's writes that no flush or mark
  // separates into one order: highest sectors first, the order in which the
  // kernel issues nearly all of them (a file's data, then its folder, then
  // the FAT or the bitmap). Writes that were in flight together reach the
  // log in an order that changes from one recording to the next, and with
  // no flush between them the card may keep any of them first. A write stays after an earlier one of its
  // run over the same sectors (the card keeps the newer data). The crash
  // states of two recordings of one workload are then the same
  // (crash_states.h).
  void orderUnflushedRuns(uint64_t fileSystemSectors);

 private:
  std::vector<uint8_t> bytes_;
  std::vector<LogEntry> entries_;
};

// Reads a whole file or block device into memory.
bool readAll(const std::string& path, std::vector<uint8_t>& out);

}  // namespace powercut
