// The path and name helpers on arbitrary names and paths, each within its
// buffer contract: cleanName, getDisplayName, getEmuName, removeExtension.
// The first byte picks the helper; the rest is the path, in which a leading
// '~' stands for the games root of the build (so that committed seeds reach
// the games-root branches whatever the build's card root). Output buffers
// are exactly as large as the contract asks, so AddressSanitizer sees any
// write past them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "card_paths.h"
#include "fuzz_input.h"
#include "helpers.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

std::vector<char> pathFrom(FuzzInput& in) {
  std::vector<char> path = in.text();
  if (path[0] != '~') return path;
  std::string expanded = GAMES_ROOT;
  expanded.append(path.data() + 1);
  return std::vector<char>(expanded.c_str(), expanded.c_str() + expanded.size() + 1);
}

bool contains(std::string_view whole, std::string_view part) {
  return whole.find(part) != std::string_view::npos;
}

void fuzzCleanName(FuzzInput& in) {
  const std::vector<char> name = pathFrom(in);
  std::vector<char> out(255, '#');
  cleanName(out.data(), name.data());
  const size_t length = strnlen(out.data(), out.size());
  check(length <= 254);
  // Underscores became spaces, bracketed parts were dropped.
  const std::string_view title(out.data(), length);
  check(title.find_first_of("_([") == std::string_view::npos);
}

void fuzzGetDisplayName(FuzzInput& in) {
  const std::vector<char> path = pathFrom(in);
  const size_t length = strlen(path.data());
  std::vector<char> out(length + 1, '#');  // "can hold the whole path"
  getDisplayName(path.data(), out.data());
  const std::string_view name(out.data(), strnlen(out.data(), out.size()));
  check(name.size() <= length);
  if (length >= 256) {
    check(name.empty());  // too long for the work buffer: nothing
    return;
  }
  // A piece of the path. (It may hold a '/': a relative path that ends in
  // the platform folder keeps its whole text.)
  check(contains(path.data(), name));
}

void fuzzGetEmuName(FuzzInput& in) {
  const std::vector<char> path = pathFrom(in);
  const size_t length = strlen(path.data());
  std::vector<char> out(length + 1, '#');
  getEmuName(path.data(), out.data());
  const std::string_view name(out.data(), strnlen(out.data(), out.size()));
  check(name.size() <= length);
  check(contains(path.data(), name));
  check(!contains(name, "("));
}

void fuzzRemoveExtension(FuzzInput& in) {
  const std::vector<char> path = pathFrom(in);
  char* result = removeExtension(path.data());
  check(result != nullptr);
  const size_t length = strlen(result);
  const size_t pathLength = strlen(path.data());
  check(memcmp(result, path.data(), length) == 0);
  // Cut at the last '.' exactly when two or more characters follow it, the
  // first not a space; otherwise whole.
  const char* dot = strrchr(path.data(), '.');
  const bool extension = dot != nullptr && dot[1] != '\0' && dot[1] != ' ' && dot[2] != '\0';
  check(length == (extension ? static_cast<size_t>(dot - path.data()) : pathLength));
  free(result);
}

using Target = void (*)(FuzzInput&);
constexpr Target kTargets[] = {fuzzCleanName, fuzzGetDisplayName, fuzzGetEmuName,
                               fuzzRemoveExtension};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runOneTarget(kTargets, data, size);
}
