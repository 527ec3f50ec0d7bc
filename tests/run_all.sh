#!/usr/bin/env bash
# Installs what the machine lacks (scripts/install-deps.sh), then builds and
# runs every test: the suite natively (warnings as errors), again against a
# current SQLite built from its amalgamation (scripts/test-sqlite-current.sh), under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a
# bounded time, the suite cross-built for the handheld (aarch64) under
# user-mode emulation, the suite on an exFAT card image (root only;
# skipped with a message otherwise), and the power-cut harness on an emulated
# handheld: its bounded slice, its short soak of power cuts in a row and its
# self-test. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each heading says how long the run has taken so far, to see where the time goes.
step() { printf '\n==== %s (at %dm%02ds) ====\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }

step "packages"
bash scripts/install-deps.sh test
step "native tests"
cmake --workflow --preset test
step "native tests against a current SQLite"
bash scripts/test-sqlite-current.sh
step "sanitizers"
cmake --workflow --preset sanitize
step "fuzz targets"
cmake --workflow --preset fuzz
step "aarch64 under emulation"
cmake --workflow --preset aarch64
step "exFAT card"
bash tests/exfat/run.sh
step "power cuts on the emulated handheld (bounded slice)"
bash tests/powercut/run.sh --jobs=2
step "power cuts in a row (short soak)"
bash tests/powercut/run.sh --soak --jobs=2
step "power-cut harness self-test (planted faults)"
bash tests/powercut/run.sh --self-test --jobs=2
step "all test runs passed"
