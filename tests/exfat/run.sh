#!/usr/bin/env bash
# Runs the test suites with the scratch card root on exFAT, the file system
# of the handheld's memory card.
#
# Makes an exFAT image, attaches it to a loop device, mounts it with
# exfat-fuse under <build>/scratch/card, configures a test build whose card
# root and launch-command file lie on that mount, builds it and runs CTest.
# The mount and the loop device are always released, also when a step fails
# or the run is interrupted.
#
# Needs root (losetup, mount) and the Debian packages exfatprogs and
# exfat-fuse. Without root it prints why and exits 0 (skipped).
#
# Usage: tests/exfat/run.sh [extra cmake configure arguments...]
# Environment: EXFAT_BUILD_DIR (default build/exfat), EXFAT_IMAGE_MB (default
# 512), CTEST_ARGS (extra ctest arguments, for example "-R QuorilKill").
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${EXFAT_BUILD_DIR:-$source_dir/build/exfat}
image_mb=${EXFAT_IMAGE_MB:-512}

if [ "$(id -u)" -ne 0 ]; then
  echo "exFAT suite SKIPPED: it needs root to attach a loop device and mount the image."
  exit 0
fi
for tool in mkfs.exfat losetup mount.exfat-fuse; do
  if ! command -v "$tool" > /dev/null; then
    echo "exFAT suite: $tool is missing (Debian packages: exfatprogs exfat-fuse)" >&2
    exit 1
  fi
done

image=$build_dir/card.img
mount_point=$build_dir/scratch/card
loop_device=

release() {
  # Leave the working folder so that nothing keeps the mount busy.
  cd /
  if mountpoint -q "$mount_point"; then
    umount "$mount_point" || umount -l "$mount_point" || true
  fi
  if [ -n "$loop_device" ]; then
    losetup -d "$loop_device" || true
  fi
  # Loop devices left by an earlier run that was killed.
  if [ -e "$image" ]; then
    losetup -j "$image" | cut -d: -f1 | while read -r stale; do losetup -d "$stale" || true; done
  fi
}
trap release EXIT
trap 'exit 130' INT TERM

mkdir -p "$build_dir"
release  # whatever an earlier, killed run left mounted or attached
mkdir -p "$mount_point"

rm -f "$image"
truncate -s "${image_mb}M" "$image"
loop_device=$(losetup --find --show "$image")
mkfs.exfat -L CARD "$loop_device" > /dev/null
mount.exfat-fuse "$loop_device" "$mount_point"
echo "exFAT image $image on $loop_device, mounted at $mount_point:"
mount | grep -F " $mount_point " || { echo "exFAT suite: the mount did not appear" >&2; exit 1; }

# The card root and the launch-command file of this build are on the mount.
cmake --preset test -S "$source_dir" -B "$build_dir" \
  -DCARD_ROOT="$mount_point/SDCARD" -DLAUNCH_COMMAND_FILE="$mount_point/next" "$@"
cmake --build "$build_dir" -j2
# shellcheck disable=SC2086  # CTEST_ARGS is a list of words
ctest --test-dir "$build_dir" -j2 --output-on-failure ${CTEST_ARGS:-}
