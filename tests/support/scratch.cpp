#include "scratch.h"

#include <sys/vfs.h>

namespace testing_support {

void resetCard() {
  removeAll(CARD_ROOT);
  removeAll(LAUNCH_COMMAND_FILE);
  makeDirs(CARD_ROOT);
}

bool cardIsExfat() {
  constexpr long kExfatMagic = 0x2011BAB0;  // the kernel's exfat driver
  constexpr long kFuseMagic = 0x65735546;   // exfat-fuse (the only FUSE mount tests use)
  struct statfs fsInfo {};
  if (statfs(CARD_ROOT, &fsInfo) != 0) return false;
  return static_cast<long>(fsInfo.f_type) == kExfatMagic ||
         static_cast<long>(fsInfo.f_type) == kFuseMagic;
}

}  // namespace testing_support
