#!/usr/bin/env bash
# The card a player already has: a game_logs.sqlite that the earlier
# firmware wrote for ten years (1,019 games in 21 system folders, 40,053
# sessions from 2017 to yesterday, 25 never closed, the busiest game with
# 3,019 of them; tests/support/make_old_card.cpp). Times, with hyperfine (whole
# processes, each run from a fresh copy of the card):
#   - the first `start` on it, which gives the file its room in one
#     replacement, against an ordinary `start` on the card after it;
#   - the boot line's `stop-all` of its 25 open sessions (a replacement: more
#     than one journal holds);
#   - `move` of the busiest game (3,019 sessions, also whole);
# and counts with strace the write and sync calls of the first start and of
# an ordinary one. RUNS (10) sets the runs per command.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_cli make_old_card

card=$build/scratch/SDCARD
shared=$card/.userdata/shared
database=$shared/game_logs.sqlite
program=$build/playactivity/cli/playactivity
work=$build/old-card-bench
runs=${RUNS:-10}

rm -rf "$shared" "$work" "$card/Roms"
mkdir -p "$shared" "$work"
favourite=$("$build/tests/support/make_old_card" "$work/old.sqlite" 1019 40053 25 3019)
game="$card/Roms/Game Boy (GB)/Tetris (World) (Rev 1).gb"
mkdir -p "$(dirname "$game")" "$card/Roms/Moved"
touch "$game" "$card/Roms/Moved/Favourite (Rev 1).gba"
ls -l "$work/old.sqlite" | awk '{printf "old card: %d bytes\n", $5}'

# The card after its first start, for the ordinary start.
fresh() { rm -f "$database" "$database-journal"; cp "$1" "$database"; }
fresh "$work/old.sqlite"
"$program" start "$game"
cp "$database" "$work/upgraded.sqlite"
ls -l "$database" | awk '{printf "after the first start: %d bytes\n", $5}'

hyperfine -N --runs "$runs" --style basic \
  --prepare "bash -c 'rm -f $database $database-journal; cp $work/old.sqlite $database'" \
  -n "first start" "$program start '$game'" \
  --prepare "bash -c 'rm -f $database $database-journal; cp $work/upgraded.sqlite $database'" \
  -n "ordinary start" "$program start '$game'" \
  --prepare "bash -c 'rm -f $database $database-journal; cp $work/old.sqlite $database'" \
  -n "first stop-all (25 open)" "$program stop-all" \
  --prepare "bash -c 'rm -f $database $database-journal; cp $work/upgraded.sqlite $database'" \
  -n "move of 3,019 sessions" "$program move '$card/Roms/$favourite' '$card/Roms/Moved/Favourite (Rev 1).gba'"

# What the card sees: write calls (their bytes) and syncs.
count_calls() {
  local label=$1 copy=$2
  shift 2
  fresh "$copy"
  local trace
  trace=$(mktemp)
  strace -f -e trace=write,pwrite64,fsync,fdatasync -o "$trace" "$@" >/dev/null
  awk -v label="$label" '
    /pwrite64\(|write\(/ && !/write\([12],/ { writes++; if (match($0, /= [0-9]+$/)) bytes += substr($0, RSTART + 2) }
    /fsync\(|fdatasync\(/ { syncs++ }
    END { printf "%-28s %5d writes (%d bytes), %d syncs\n", label, writes, bytes, syncs }' "$trace"
  rm -f "$trace"
}
count_calls "first start" "$work/old.sqlite" "$program" start "$game"
count_calls "ordinary start" "$work/upgraded.sqlite" "$program" start "$game"
count_calls "first stop-all (25 open)" "$work/old.sqlite" "$program" stop-all
