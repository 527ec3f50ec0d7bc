// Step marks: how a workload tells the checker, through the recorded card
// itself, when each step began and when it returned.
//
// The card device is larger than its file system; the workload writes each
// mark into that spare tail, straight to the device (O_DIRECT, no flush), so
// the mark lands in the write log between the file system's own writes and
// adds no flush that would make them durable. A crash point that lies after
// a step's end mark is a cut after the step had returned.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace powercut {

// Where marks go: the first spare sector after the file system, and how many
// sectors each mark may take.
constexpr uint64_t kMarkSlotSectors = 16;

struct StepMark {
  bool begin = true;
  int step = 0;
  // "call": a call of a program or library, whose promises are checked;
  // "prep": the harness's own preparation, during which nothing is judged.
  std::string role;
  std::string op;
  std::string arg;
  int rc = 0;
  std::map<std::string, std::string> fields;  // any further bytes
};

// The sectors of one mark (whole sectors of kSectorSize bytes). Empty when it does not
// fit a slot, or a field's name holds a space or a line break.
std::vector<uint8_t> encodeMark(const StepMark& mark);
// False when the bytes are not a mark.
bool decodeMark(const uint8_t* data, size_t size, StepMark& mark);

// Writes marks into the spare tail of the card device.
class MarkWriter {
 public:
  MarkWriter(const std::string& device, uint64_t firstSpareSector);
  MarkWriter(const MarkWriter&) = delete;
  MarkWriter& operator=(const MarkWriter&) = delete;
  ~MarkWriter();

  bool ok() const { return fd_ >= 0; }
  bool write(const StepMark& mark);

 private:
  int fd_ = -1;
  uint64_t nextSector_;
};

}  // namespace powercut
