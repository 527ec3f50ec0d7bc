#!/usr/bin/env bash
# Benchmark of the play-activity library (Google Benchmark, libbenchmark-dev):
# play_activity_find_all against the plain statistics query on a default
# connection (goal: ratio <= 0.5), and play_activity_start + play_activity_stop
# against the same SQL on the same number of default connections (goal:
# ratio <= 1.1). The benchmark generates its database of 10,000 games and
# 1,000,000 sessions in the scratch card root of the `bench` preset, checks
# that find_all returns the same list as the plain query, and prints the two
# ratios after the table. The scratch card lies in memory (tmpfs, /dev/shm),
# as the goals are stated for a card whose syncs cost nothing. Then strace
# counts the realpath calls of one start and one stop (goal: at most 2 each).
# Extra arguments go to the benchmark binary.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_bench
bench="$root/build/bench/bench/playactivity_bench"

# The scratch card in memory.
scratch="$root/build/bench/scratch"
memory=/dev/shm/handheld-bench-scratch
if [ -d /dev/shm ] && [ ! -L "$scratch" ]; then
  rm -rf "$scratch" "$memory"
  mkdir -p "$memory"
  ln -s "$memory" "$scratch"
fi

"$bench" "$@"

# glibc's realpath reads the link of every component of the path it resolves,
# beginning with the first: one readlink of the card root's first component
# per realpath call.
card_root=$(sed -n 's/^#define CARD_ROOT "\(.*\)"$/\1/p' "$root/build/bench/generated/card_paths.h")
first="/$(echo "$card_root" | cut -d/ -f2)"
for call in start stop; do
  trace=$(mktemp)
  strace -f -e trace=readlink -o "$trace" "$bench" --once "$call"
  count=$(grep -c "readlink(\"$first\"," "$trace" || true)
  rm -f "$trace"
  printf '%-36s %d (goal <= 2: %s)\n' "realpath calls per $call" "$count" \
         "$([ "$count" -le 2 ] && echo met || echo MISSED)"
done
