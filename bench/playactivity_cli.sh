#!/usr/bin/env bash
# Benchmark of the playactivity program (hyperfine), whole processes on the
# generated database of 10,000 games and 1,000,000 sessions (made by
# playactivity_bench in the scratch card root of the `bench` preset):
#
# - `playactivity time PATH` against the sqlite3 command-line shell summing the
#   same game's sessions (ratio of medians, goal <= 1.2);
# - `playactivity list --json` against play_activity_find_all called from C
#   and writing the same bytes (bench/list_json_baseline.c; goal <= 1.2).
#
# Both pairs are first checked to print the same answer. Needs hyperfine and
# the sqlite3 shell. KEEP_DATABASE=1 reuses a database made by an earlier run;
# ROUNDS (5) sets the number of rounds.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_bench playactivity_cli list_json_baseline

card=$build/scratch/SDCARD
database=$card/.userdata/shared/game_logs.sqlite
program=$build/playactivity/cli/playactivity
baseline=$build/bench/list_json_baseline

if [ "${KEEP_DATABASE:-0}" != 1 ] || [ ! -f "$database" ]; then
  # Generates the database and checks find_all against the plain query; runs
  # no benchmark of its own.
  "$build/bench/playactivity_bench" --benchmark_filter='^$' >/dev/null
fi

# The game in the middle of the table that playactivity_bench also uses (and
# places on the card).
relative='System 0 (S0)/Game 5000.gb'
game="$card/Roms/$relative"
query="SELECT SUM(play_time) FROM play_activity WHERE rom_id = (SELECT id FROM rom WHERE file_path = '$relative' LIMIT 1);"

ours=$("$program" time "$game")
theirs=$(sqlite3 "$database" "$query")
if [ "$ours" != "$theirs" ]; then
  echo "playactivity time says $ours, sqlite3 says $theirs" >&2
  exit 1
fi
if ! cmp -s <("$program" list --json) <("$baseline"); then
  echo "playactivity list --json and the baseline print different bytes" >&2
  exit 1
fi
echo "play time of the game: $ours s; list --json: $("$program" list --json | wc -c) bytes"

source "$root/bench/hyperfine_rounds.sh"

compare time-vs-sqlite3 1.2 60 "$program time '$game'" "sqlite3 $database \"$query\""
compare list-json-vs-find-all 1.2 3 "$program list --json" "$baseline"
