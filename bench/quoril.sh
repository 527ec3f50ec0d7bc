#!/usr/bin/env bash
# Benchmark of quoril: `quoril radius` on a canonical settings file against
# `cat` of the same file (ratio of medians, goal <= 1.2), and the writes of the
# settings file per run (goal: 0 on a canonical file, 1 on one that needs
# canonicalising). Needs hyperfine and strace. Runs the optimised build of the
# `bench` preset, whose card root is a scratch folder in the build tree.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench quoril

quoril=$build/quoril/quoril
shared=$build/scratch/SDCARD/.userdata/shared
settings=$shared/kavusettings.txt
mkdir -p "$shared"
export SHARED_USERDATA_PATH=$shared

# Writes of the settings file in one run: opens for writing of the file or of
# its temporary neighbour, and the bytes written through them.
count_writes() {
  local log
  log=$(mktemp)
  strace -f -y -qq -e trace=openat,write,rename -o "$log" "$quoril" radius >/dev/null
  local opens writes
  opens=$(grep -c 'openat(.*kavusettings[^"]*".*O_WRONLY' "$log" || true)
  writes=$(grep -c '^[0-9]* *write([0-9]*<[^>]*kavusettings' "$log" || true)
  rm -f "$log"
  echo "$opens file(s) opened for writing, $writes write call(s)"
}

printf 'radius=5\nshowclock=1\n' >"$settings"
echo "needs canonicalising: $(count_writes)"
echo "canonical:            $(count_writes)"

json=$build/quoril-vs-cat.json
hyperfine -N --warmup 100 --runs 2000 --export-json "$json" \
  "$quoril radius" "cat $settings"
python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
q, c = (r["median"] for r in results)
print(f"median quoril {q*1e6:.0f} us, cat {c*1e6:.0f} us, ratio {q/c:.3f} (goal <= 1.2)")
PY
