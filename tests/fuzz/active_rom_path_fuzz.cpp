// _get_active_rom_path over arbitrary launch-command files. The input is
// written as the build's launch-command file; the active game path must be
// the text between the last two single quotes of the file's first 255 bytes
// (up to a NUL byte, after trailing line feeds are removed), in a buffer of
// exactly 256 bytes, or nothing when there are not two quotes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "card_paths.h"
#include "play_activity.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

std::pair<bool, std::string> expectedActivePath(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t closing = text.rfind('\'');
  if (closing == std::string::npos || closing == 0) return {false, ""};
  const size_t opening = text.rfind('\'', closing - 1);
  if (opening == std::string::npos) return {false, ""};
  return {true, text.substr(opening + 1, closing - opening - 1)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(std::filesystem::path(LAUNCH_COMMAND_FILE).parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(LAUNCH_COMMAND_FILE, "wb");
  check(file != nullptr);
  check(fwrite(data, 1, size, file) == size);
  check(fclose(file) == 0);

  std::vector<char> path(PLAY_ACTIVITY_PATH_SIZE, '#');
  const bool found = _get_active_rom_path(path.data());
  const auto expected = expectedActivePath(data, size);
  check(found == expected.first);
  if (found) {
    check(memchr(path.data(), '\0', path.size()) != nullptr);
    check(expected.second == path.data());
  }
  return 0;
}
