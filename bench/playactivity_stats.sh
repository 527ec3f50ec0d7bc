#!/usr/bin/env bash
# Benchmark of `playactivity stats --by day` and `playactivity report`
# (hyperfine, whole processes) on the generated database of 10,000 games and
# 1,000,000 sessions (made by playactivity_bench in the scratch card root of
# the `bench` preset), against the sqlite3 command-line shell summing play
# time per local day:
#
#   SELECT date(created_at, 'unixepoch', 'localtime'), SUM(play_time)
#   FROM play_activity GROUP BY date(created_at, 'unixepoch', 'localtime');
#
# Goals (ratio of medians): stats <= 1.5, report <= 2; `playactivity game`
# of the most played title answers in less time than `stats --by day`
# (ratio < 1), since it reads only that title's sessions. The generated sessions
# run from 2023 on for two centuries, so most of them are undated (in the
# future) and only counted; a second pass times the same sessions moved to
# 2000..2025 (start times compressed 8 times), where every one is split into
# days. All three run in the
# same timezone (TZ, Europe/Berlin unless set). Before timing, the days of
# `stats --by day` are checked against the same split done independently.
# Needs hyperfine, the sqlite3 shell and python3. KEEP_DATABASE=1 reuses a database made by an earlier run;
# ROUNDS (5) sets the number of rounds.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_bench playactivity_cli

card=$build/scratch/SDCARD
database=$card/.userdata/shared/game_logs.sqlite
program=$build/playactivity/cli/playactivity
export TZ=${TZ:-Europe/Berlin}

if [ "${KEEP_DATABASE:-0}" != 1 ] || [ ! -f "$database" ]; then
  "$build/bench/playactivity_bench" --benchmark_filter='^$' >/dev/null
fi

query="SELECT date(created_at, 'unixepoch', 'localtime'), SUM(play_time) FROM play_activity GROUP BY date(created_at, 'unixepoch', 'localtime');"

# The days of `stats --by day` against the same split done independently
# (Python's local time over every session, from the sqlite3 module), today
# left out (an open session grows while both run).
check_days() {
  "$program" stats --by day --csv >"$build/stats-by-day.csv"
  python3 - "$database" "$build/stats-by-day.csv" <<'PY'
import csv, datetime, sqlite3, sys, time
database, ours = sys.argv[1], sys.argv[2]
now = int(time.time())
boot_started = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
today = datetime.date.fromtimestamp(now)
earliest = int(time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, -1)))
def midnight(day):
    return int(time.mktime((day.year, day.month, day.day, 0, 0, 0, 0, 0, -1)))
days = {}
for start, length in sqlite3.connect(f"file:{database}?mode=ro", uri=True).execute(
        "SELECT created_at, play_time FROM play_activity"):
    if start is None or start < earliest or start > now:
        continue
    # A session still open that began before this boot was left open by an
    # earlier one: it counts what a checkpoint saved (none here), not up to now.
    if length is None and start < boot_started:
        continue
    end = now if length is None else min(now, start + max(length, 0))
    day = datetime.date.fromtimestamp(start)
    while start < end:
        following = midnight(day + datetime.timedelta(days=1))
        piece = min(end, following) - start
        if piece > 0:
            days[day.isoformat()] = days.get(day.isoformat(), 0) + piece
        start, day = min(end, following), day + datetime.timedelta(days=1)
rows = list(csv.DictReader(open(ours, newline="")))
got = {r["start"]: int(r["play_time"]) for r in rows if r["start"] != today.isoformat()}
want = {d: s for d, s in days.items() if d != today.isoformat()}
if got != want:
    wrong = sorted(set(got.items()) ^ set(want.items()))[:6]
    sys.exit(f"stats --by day disagrees with the independent split: {wrong}")
print(f"stats --by day: {len(rows)} days, the same as the independent split")
PY
}
check_days
echo "report: $("$program" report | wc -c) bytes; TZ=$TZ"

source "$root/bench/hyperfine_rounds.sh"

compare stats-by-day-vs-sqlite3 1.5 5 "$program stats --by day" "sqlite3 $database \"$query\""
compare report-vs-sqlite3 2 5 "$program report" "sqlite3 $database \"$query\""

# The title with the most sessions, by one of its files' paths.
most_played=$(sqlite3 "$database" "SELECT file_path FROM rom WHERE id = (SELECT rom_id FROM play_activity
  GROUP BY rom_id ORDER BY count(*) DESC LIMIT 1);")
compare game-vs-stats-by-day 0.99 5 "$program game '$card/Roms/$most_played'" "$program stats --by day"

# The same sessions, all dated: the database is set aside while a copy with
# compressed start times takes its place.
echo "the same sessions moved to 2000..2025:"
saved=$database.all-sessions
mv "$database" "$saved"
trap 'mv "$saved" "$database"' EXIT
cp "$saved" "$database"
sqlite3 "$database" "UPDATE play_activity SET created_at = 946684800 + (created_at - 1672541200) / 8;"
check_days
compare dated-stats-by-day-vs-sqlite3 1.5 5 "$program stats --by day" "sqlite3 $database \"$query\""
compare dated-report-vs-sqlite3 2 5 "$program report" "sqlite3 $database \"$query\""
