#!/usr/bin/env bash
# Benchmark of `playactivity merge` (hyperfine, whole processes, one run of
# both): a database of 1,000 games and 100,000 closed sessions merged into
# another of the same size (half of the games shared, every session new),
# against the sqlite3 shell copying the same sessions with a plain
# INSERT ... SELECT through ATTACH. Each timed run starts from a fresh copy
# of the card's database. Goal: ratio of medians <= 2.
#
# Needs hyperfine and the sqlite3 shell. RUNS (10) sets the runs per side.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_cli

card=$build/scratch/SDCARD
shared=$card/.userdata/shared
database=$shared/game_logs.sqlite
program=$build/playactivity/cli/playactivity
work=$build/merge-bench
runs=${RUNS:-10}

rm -rf "$shared" "$work"
mkdir -p "$card/.userdata" "$work"

# A database made by the library, then filled: games `first`..`first`+999,
# 100 sessions each, starting at `start` + 60 s apart (the two cards' times
# interleave: a player who used both at once).
make_database() {
  local target=$1 first=$2 start=$3
  rm -f "$database"
  "$program" total >/dev/null
  sqlite3 "$database" "
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
    INSERT INTO rom(id, type, name, file_path, image_path)
      SELECT i + 1, '', 'Game ' || (i + $first), 'System/Game ' || (i + $first) || '.gb', '' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
    INSERT INTO play_activity(rom_id, play_time, created_at, updated_at)
      SELECT i % 1000 + 1, 600, $start + i * 60, $start + i * 60 + 600 FROM n;
    COMMIT;"
  mv "$database" "$target"
  rm -f "$database-journal"
}

make_database "$work/other.sqlite" 500 1600000030
make_database "$work/card.sqlite" 0 1600000000

# Both give the card 100,000 sessions more; the merge also registers the
# 500 games the card lacks.
cp "$work/card.sqlite" "$database"
"$program" merge "$work/other.sqlite"
test "$(sqlite3 "$database" 'SELECT count(*) FROM play_activity')" = 200000
cp "$work/card.sqlite" "$work/baseline.sqlite"
sqlite3 "$work/baseline.sqlite" "ATTACH '$work/other.sqlite' AS other;
  INSERT INTO play_activity(rom_id, play_time, created_at, updated_at)
    SELECT rom_id, play_time, created_at, updated_at FROM other.play_activity;"
test "$(sqlite3 "$work/baseline.sqlite" 'SELECT count(*) FROM play_activity')" = 200000

out=$work/merge.json
hyperfine -N --runs "$runs" --style basic --export-json "$out" \
  --prepare "cp $work/card.sqlite $database" \
  "$program merge $work/other.sqlite" \
  --prepare "cp $work/card.sqlite $work/baseline.sqlite" \
  "sqlite3 $work/baseline.sqlite \"ATTACH '$work/other.sqlite' AS other; INSERT INTO play_activity(rom_id, play_time, created_at, updated_at) SELECT rom_id, play_time, created_at, updated_at FROM other.play_activity;\""
python3 - "$out" <<'PY'
import json, sys
ours, theirs = json.load(open(sys.argv[1]))["results"]
ratio = ours["median"] / theirs["median"]
print(f"merge: median {ours['median']*1e3:.1f} ms against {theirs['median']*1e3:.1f} ms; "
      f"ratio {ratio:.2f} (goal <= 2: {'met' if ratio <= 2 else 'MISSED'}); "
      f"CPU {(ours['user']+ours['system'])*1e3:.1f} ms against {(theirs['user']+theirs['system'])*1e3:.1f} ms")
PY
