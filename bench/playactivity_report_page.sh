#!/usr/bin/env bash
# The play report of the card a player already has (ten years of the earlier
# firmware: 1,019 games, 40,053 sessions; tests/support/make_old_card.cpp): how long
# `report -o` takes to write it (hyperfine, whole processes) against BEFORE
# (another build's playactivity, when given, with BEFORE_CARD the card root it
# was built with, which gets a copy of the card: the goal is under 2x), the
# page's weight, and how long a phone's browser takes to open it and the
# busiest title's own page (bench/report_in_phone.py: headless Chromium at
# 412 px, the processor as is and slowed 4 times). RUNS (10) sets the runs.
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_bench playactivity_cli make_old_card

card=$build/scratch/SDCARD
shared=$card/.userdata/shared
program=$build/playactivity/cli/playactivity
work=$build/report-page-bench
runs=${RUNS:-10}
export TZ=${TZ:-Europe/Berlin}

rm -rf "$shared" "$work"
mkdir -p "$shared" "$work"
"$build/tests/support/make_old_card" "$shared/game_logs.sqlite" 1019 40053 25 3019 >/dev/null

commands=(-n "report" "$program report -o $work/page.html")
if [ -n "${BEFORE:-}" ]; then
  mkdir -p "$BEFORE_CARD/.userdata/shared"
  cp "$shared/game_logs.sqlite" "$BEFORE_CARD/.userdata/shared/game_logs.sqlite"
  commands+=(-n "report (before)" "$BEFORE report -o $work/before.html")
fi
hyperfine -N --warmup 2 --runs "$runs" --style basic "${commands[@]}"

"$program" report -o "$work/page.html"
busiest=$(grep -o 'The newest [0-9]* of [0-9]* sessions' "$work/page.html" | sort -t' ' -k5 -n | tail -1 || true)
title=$(python3 - "$work/page.html" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
# The title page with the most session lines.
stories = re.findall(r'<section class="story" id="(title-\d+)">(.*?)(?=<section class="story"|<footer>)', page, re.S)
print(max(stories, key=lambda s: s[1].count("\n"))[0])
PY
)
echo "page: $(wc -c <"$work/page.html") bytes, $(grep -c '<section class="story"' "$work/page.html") title pages," \
     "$(grep -c '^ *[0-9]*  [0-9-]* [0-9:]* [+-]' "$work/page.html") session lines; ${busiest:-every session listed}"
python3 "$root/bench/report_in_phone.py" "$work/page.html" "$title"
if [ -n "${BEFORE:-}" ]; then
  "$BEFORE" report -o "$work/before.html"
  echo "before: $(wc -c <"$work/before.html") bytes"
  python3 "$root/bench/report_in_phone.py" "$work/before.html"
fi
