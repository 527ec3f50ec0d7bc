#!/usr/bin/env bash
# Installs the Debian packages that a command of this project needs and the
# machine lacks. The one list of packages of the project.
#
#   bash scripts/install-deps.sh build   build and run quoril and the libraries
#   bash scripts/install-deps.sh test    everything the README's test command runs
#   bash scripts/install-deps.sh bench   the benchmarks
#
# Needs root (or sudo) only when something is missing.
set -euo pipefail

build=(cmake make g++ pkg-config libsqlite3-dev)
# The native suite, the sanitizers, the fuzz targets (clang's libFuzzer), the
# exFAT card, the handheld's build (arm64 cross compiler, Debian's arm64
# libraries, user-mode emulation), and the power-cut harness (the emulated
# handheld, its initramfs and card images; it fetches the arm64 kernel and
# tools itself with apt-get download), the timezone rules of the local-time
# tests, the browser that renders the play report, and npm, which fetches a
# current SQLite's amalgamation for the suite's second native run.
test=("${build[@]}" libgtest-dev libgmock-dev sqlite3 strace file binutils
      clang-14 libclang-rt-14-dev exfatprogs exfat-fuse
      g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
      libsqlite3-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libstdc++6:arm64
      qemu-system-arm cpio dosfstools
      tzdata chromium python3 npm)
bench=("${build[@]}" hyperfine libbenchmark-dev strace sqlite3)

case "${1:-}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  *) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  # A Node.js from elsewhere (NodeSource's package, say) brings its own npm,
  # which Debian's npm package would conflict with.
  [ "$1" = npm ] && command -v npm >/dev/null && return 0
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

needs_arm64=0
missing=()
for p in "${wanted[@]}"; do
  installed "$p" && continue
  missing+=("$p")
  [[ $p == *:arm64 ]] && needs_arm64=1
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$needs_arm64" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  as_root dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -q
as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
