/*
 * Turns a step mark into sector-sized bytes, reads such bytes back, and writes marks one slot
 * after another straight to a device. The text opens with a magic string, then carries
 * length-prefixed fields and closes with a "done" field, so a reader can tell a complete mark from
 * other bytes or a cut one. MarkWriter encodes first and writes nothing if encoding returns an
 * empty vector.
 */
#include "step_marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "card_log.h"

namespace powercut {

namespace {

constexpr char kMagic[] = "PCMK1\n";

// Every field is "<name> <length>\n<bytes>\n", so any bytes fit.
void appendField(std::string& out, const std::string& name, const std::string& value) {
  out += name + " " + std::to_string(value.size()) + "\n";
  out += value;
  out += "\n";
}

// Reads one field at p and moves p past it only on success. For "rc 2\n-2\n" the name is "rc", the
// length 2 and the value "-2"; the length check also demands the closing line break inside the
// buffer.
bool readField(const char*& p, const char* end, std::string& name, std::string& value) {
  const char* space = static_cast<const char*>(memchr(p, ' ', end - p));
  if (space == nullptr) return false;
  const char* newline = static_cast<const char*>(memchr(space, '\n', end - space));
  if (newline == nullptr) return false;
  name.assign(p, space);
  const size_t length = strtoul(std::string(space + 1, newline).c_str(), nullptr, 10);
  if (static_cast<size_t>(end - newline - 1) < length + 1) return false;
  value.assign(newline + 1, length);
  p = newline + 1 + length + 1;
  return true;
}

}  // namespace

std::vector<uint8_t> encodeMark(const StepMark& mark) {
  std::string text = kMagic;
  appendField(text, "kind", mark.begin ? "begin" : "end");
  appendField(text, "step", std::to_string(mark.step));
  appendField(text, "role", mark.role);
  appendField(text, "op", mark.op);
  appendField(text, "arg", mark.arg);
  appendField(text, "rc", std::to_string(mark.rc));
  for (const auto& [name, value] : mark.fields) {
    // A name ends at its first space: one with a space or a line break
    // would not read back.
    if (name.find_first_of(" \n") != std::string::npos) return {};
    // The prefix keeps a caller's field called "step" or "done" apart from the mark's own fields.
    appendField(text, "field:" + name, value);
  }
  appendField(text, "done", "");
  if (text.size() > kMarkSlotSectors * kSectorSize) return {};
  // Rounds up to whole sectors: with 512-byte sectors, 600 bytes of text take 1024, the rest
  // zeros.
  std::vector<uint8_t> sectors((text.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
  memcpy(sectors.data(), text.data(), text.size());
  return sectors;
}

// Stops at "done", so the zero padding is never parsed. Without it the result is false, though
// mark may already be partly filled.
bool decodeMark(const uint8_t* data, size_t size, StepMark& mark) {
  const size_t magicLength = sizeof kMagic - 1;
  if (size < magicLength || memcmp(data, kMagic, magicLength) != 0) return false;
  const char* p = reinterpret_cast<const char*>(data) + magicLength;
  const char* end = reinterpret_cast<const char*>(data) + size;
  mark = StepMark{};
  std::string name, value;
  while (readField(p, end, name, value)) {
    if (name == "done") return true;
    if (name == "kind") mark.begin = value == "begin";
    if (name == "step") mark.step = atoi(value.c_str());
    if (name == "role") mark.role = value;
    if (name == "op") mark.op = value;
    if (name == "arg") mark.arg = value;
    if (name == "rc") mark.rc = atoi(value.c_str());
    if (name.rfind("field:", 0) == 0) mark.fields[name.substr(6)] = value;
  }
  return false;
}

MarkWriter::MarkWriter(const std::string& device, uint64_t firstSpareSector)
    : fd_(open(device.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC)), nextSector_(firstSpareSector) {}

MarkWriter::~MarkWriter() {
  if (fd_ >= 0) close(fd_);
}

bool MarkWriter::write(const StepMark& mark) {
  const std::vector<uint8_t> sectors = encodeMark(mark);
  if (sectors.empty() || fd_ < 0) return false;
  // O_DIRECT wants an aligned buffer.
  void* raw = nullptr;
  if (posix_memalign(&raw, 4096, sectors.size()) != 0) return false;
  std::unique_ptr<void, decltype(&free)> buffer(raw, &free);
  memcpy(raw, sectors.data(), sectors.size());
  const off_t offset = static_cast<off_t>(nextSector_ * kSectorSize);
  // Advances a full slot even for a short mark or a failed write: after sector 100 comes 116.
  nextSector_ += kMarkSlotSectors;
  return pwrite(fd_, raw, sectors.size(), offset) == static_cast<ssize_t>(sectors.size());
}

}  // namespace powercut
