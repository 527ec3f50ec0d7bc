#!/usr/bin/env bash
# Benchmark of the play-activity library (Google Benchmark, libbenchmark-dev):
# play_activity_find_all against the plain statistics query on a default
# connection (goal: ratio <= 0.5), and play_activity_start + play_activity_stop
# against the same SQL on the same number of default connections (goal:
# ratio <= 1.1). The benchmark generates its database of 10,000 games and
# 1,000,000 sessions in the scratch card root of the `bench` preset, checks
# that find_all returns the same list as the plain query, and prints the two
# ratios after the table. Extra arguments go to the benchmark binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target playactivity_bench >/dev/null
exec "$root/build/bench/bench/playactivity_bench" "$@"
