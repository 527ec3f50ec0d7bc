#!/usr/bin/env bash
# Makes docs/report.png: the play report of an example card, as a player
# would see it in a browser.
#
#   bash docs/tools/make-report-screenshot.sh
#
# The example is a card of two years of play: 38 games under Roms/<system>/
# (one of them on three discs) and about 800 sessions at the hours a player with a day job plays (short
# ones on the way to work and at lunch, longer ones in the evening and at the
# weekend, holidays, a few dry weeks, now and then past midnight), two of them
# cut short by a flat battery, and a RetroArch log of the time a game had
# before this handheld, imported. The history comes from a fixed seed, and the
# report is made with the clock held at 2026-12-14 10:00 in Berlin, so every
# run draws the same page.
#
# Builds playactivity and the clock shim with the test preset in a build
# folder of its own (build/report-screenshot), whose card root is a scratch
# folder in that build tree: the script never touches a real card. The
# database is made by the library (its schema, as on a handheld) and filled
# with sqlite3. Needs cmake, g++, sqlite3, python3 and chromium
# (bash scripts/install-deps.sh test).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$repo/build/report-screenshot
out=$repo/docs/report.png
width=1000

for tool in cmake sqlite3 python3 chromium; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh test" >&2; exit 1; }
done

cmake --preset test -B "$build" >/dev/null
cmake --build "$build" --target playactivity_cli clock_shim -j2 >/dev/null
program=$build/playactivity/cli/playactivity
shim=$(find "$build/tests/support" -name 'libclock_shim.so' | head -n 1)
card=$(sed -n 's/^CARD_ROOT:PATH=//p' "$build/CMakeCache.txt")
case $card in "$build"/*) ;; *) echo "the card root $card is not in $build" >&2; exit 1 ;; esac

work=$build/report-example
rm -rf "$card" "$work"
mkdir -p "$card/.userdata/shared" "$work"
database=$card/.userdata/shared/game_logs.sqlite
export TZ=Europe/Berlin

# The library makes the database, as on the first start on a handheld.
"$program" total >/dev/null

# The game files and the play history (SQL on the library's schema).
python3 - "$card" "$work/history.sql" <<'PY'
import datetime as dt
import math
import random
import sys
from pathlib import Path
from zoneinfo import ZoneInfo

card, sql_path = Path(sys.argv[1]), sys.argv[2]
zone = ZoneInfo("Europe/Berlin")
rng = random.Random(20261214)

# (system folder, file name, kind). Kinds: "story" (played in long evenings
# while it holds the player), "action" (a few weeks, medium sessions),
# "quick" (a round on the way to work, all year), "tried" (a session or two).
GAMES = [
    ("GBA", "Golden Sun (USA).gba", "story"),
    ("GBA", "Golden Sun - The Lost Age (USA).gba", "story"),
    ("GBA", "Pokemon - Emerald Version (USA, Europe).gba", "story"),
    ("GBA", "Metroid Fusion (USA).gba", "action"),
    ("GBA", "Castlevania - Aria of Sorrow (USA).gba", "action"),
    ("GBA", "Advance Wars (USA) (Rev 1).gba", "quick"),
    ("GBA", "Mario Kart - Super Circuit (USA).gba", "quick"),
    ("GBA", "Fire Emblem (USA, Australia).gba", "story"),
    ("GBA", "Legend of Zelda, The - The Minish Cap (USA).gba", "action"),
    ("GB", "Tetris (World) (Rev 1).gb", "quick"),
    ("GB", "Super Mario Land 2 - 6 Golden Coins (USA, Europe) (Rev 2).gb", "action"),
    ("GB", "Kirby's Dream Land (USA, Europe).gb", "tried"),
    ("GB", "Legend of Zelda, The - Link's Awakening (USA, Europe) (Rev 2).gb", "action"),
    ("GBC", "Pokemon - Crystal Version (USA, Europe) (Rev 1).gbc", "story"),
    ("GBC", "Legend of Zelda, The - Oracle of Seasons (USA).gbc", "action"),
    ("GBC", "Wario Land 3 (World) (En,Ja).gbc", "tried"),
    ("SNES", "Chrono Trigger (USA).sfc", "story"),
    ("SNES", "Super Metroid (Japan, USA) (En,Ja).sfc", "action"),
    ("SNES", "Legend of Zelda, The - A Link to the Past (USA).sfc", "action"),
    ("SNES", "Super Mario World (USA).sfc", "quick"),
    ("SNES", "EarthBound (USA).sfc", "story"),
    ("SNES", "Donkey Kong Country (USA) (Rev 2).sfc", "tried"),
    ("SNES", "Secret of Mana (USA).sfc", "story"),
    ("SNES", "Super Mario Kart (USA).sfc", "tried"),
    ("NES", "Super Mario Bros. 3 (USA) (Rev 1).nes", "quick"),
    ("NES", "Mega Man 2 (USA).nes", "action"),
    ("NES", "Castlevania (USA) (Rev 1).nes", "tried"),
    ("NES", "Legend of Zelda, The (USA) (Rev 1).nes", "tried"),
    ("MD", "Sonic The Hedgehog 2 (World) (Rev A).md", "quick"),
    ("MD", "Streets of Rage 2 (USA).md", "action"),
    ("MD", "Gunstar Heroes (USA).md", "tried"),
    ("PS", "Castlevania - Symphony of the Night (USA).chd", "story"),
    ("PS", "Final Fantasy IX (USA) (Disc 1).chd", "story"),
    ("PS", "Spyro the Dragon (USA).chd", "action"),
    ("PS", "Crash Bandicoot (USA).chd", "tried"),
    ("PCE", "Bonk's Adventure (USA).pce", "tried"),
    ("PICO", "Celeste Classic.p8", "quick"),
    ("PICO", "Poom.p8", "tried"),
]
# Unplayed files on the card as well: a card holds more than is played.
SHELF = [
    ("PS", "Final Fantasy IX (USA) (Disc 2).chd"), ("PS", "Final Fantasy IX (USA) (Disc 3).chd"),
    ("GBA", "Kuru Kuru Kururin (Europe).gba"), ("GB", "Dr. Mario (World) (Rev 1).gb"),
    ("SNES", "F-Zero (USA).sfc"), ("NES", "Kirby's Adventure (USA) (Rev 1).nes"),
    ("MD", "Ecco the Dolphin (USA, Europe).md"), ("PS", "Vagrant Story (USA).chd"),
]
for system, name, *_ in GAMES + SHELF:
    path = card / "Roms" / system / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"")

first_day, last_day = dt.date(2024, 12, 15), dt.date(2026, 12, 13)

def story_order():
    """The games that hold the player, one after the other with a few weeks each."""
    held = [g for g in GAMES if g[2] in ("story", "action")]
    rng.shuffle(held)
    spans, day = [], first_day
    while day <= last_day:
        for game in held:
            weeks = rng.randint(5, 11) if game[2] == "story" else rng.randint(2, 5)
            spans.append((day, day + dt.timedelta(weeks=weeks), game))
            day += dt.timedelta(weeks=weeks, days=rng.randint(-6, 3))
            if day > last_day:
                break
    return spans

SPANS = story_order()
QUICK = [g for g in GAMES if g[2] == "quick"]
TRIED = [g for g in GAMES if g[2] == "tried"]
tried_days = {first_day + dt.timedelta(days=rng.randrange((last_day - first_day).days)): g for g in TRIED}
tried_days.update({first_day + dt.timedelta(days=rng.randrange(700)): g for g in rng.sample(TRIED, 4)})

def held_game(day):
    current = [s for s in SPANS if s[0] <= day < s[1]]
    return current[-1][2] if current else rng.choice(QUICK)

HOLIDAYS = [(dt.date(2024, 12, 21), dt.date(2025, 1, 6)), (dt.date(2025, 8, 2), dt.date(2025, 8, 17)),
            (dt.date(2025, 12, 20), dt.date(2026, 1, 5)), (dt.date(2026, 7, 25), dt.date(2026, 8, 9))]
DRY = [(dt.date(2025, 3, 10), dt.date(2025, 4, 2)), (dt.date(2025, 10, 13), dt.date(2025, 10, 24)),
       (dt.date(2026, 5, 4), dt.date(2026, 5, 22))]

def within(day, ranges):
    return any(a <= day <= b for a, b in ranges)

def minutes(mean, spread=0.45, low=4, high=240):
    return max(low, min(high, rng.lognormvariate(math.log(mean), spread)))

def slots(day):
    """(start hour as a float, minutes, which game kind) for one day."""
    weekend = day.weekday() >= 5
    holiday = within(day, HOLIDAYS)
    if within(day, DRY):
        return [(rng.uniform(21, 22.5), minutes(25), "quick")] if rng.random() < 0.08 else []
    chosen = []
    if weekend or holiday:
        if rng.random() < 0.35: chosen.append((rng.uniform(9.5, 11.5), minutes(50), "held"))
        if rng.random() < 0.45: chosen.append((rng.uniform(14, 16.5), minutes(70), "held"))
        if rng.random() < 0.55: chosen.append((rng.uniform(20, 22), minutes(80), "held"))
    else:
        if rng.random() < 0.33: chosen.append((rng.uniform(7.1, 7.6), minutes(22, 0.3, high=35), "quick"))
        if rng.random() < 0.15: chosen.append((rng.uniform(12.2, 12.6), minutes(18, 0.3, high=30), "quick"))
        if rng.random() < 0.55: chosen.append((rng.uniform(19.6, 22.2), minutes(55), "held"))
    if rng.random() < 0.04:  # one more level, well past midnight
        chosen.append((rng.uniform(23.2, 23.8), minutes(70, 0.3), "held"))
    return chosen

sessions = []  # (start unix, seconds, game)
day = first_day
while day <= last_day:
    for hour, length, kind in slots(day):
        if kind == "held":
            game = held_game(day) if rng.random() < 0.8 else rng.choice(QUICK)
        else:
            game = rng.choice(QUICK) if rng.random() < 0.85 else held_game(day)
        start = dt.datetime.combine(day, dt.time()) + dt.timedelta(hours=hour)
        start = int(start.replace(tzinfo=zone).timestamp())
        sessions.append((start, int(length * 60) + rng.randrange(60), game))
    if day in tried_days:
        sessions.append((int(dt.datetime.combine(day, dt.time(18, 40)).replace(tzinfo=zone).timestamp())
                         + rng.randrange(3600), int(minutes(12, 0.5, low=2, high=30) * 60), tried_days[day]))
    day += dt.timedelta(days=1)
sessions.sort()

# One game on three discs: its sessions move from disc to disc as the story
# goes on, and the page counts them as one title.
discs = [i for i, s in enumerate(sessions) if s[2][1].startswith("Final Fantasy IX")]
for k, i in enumerate(discs):
    start, seconds, game = sessions[i]
    disc = 1 + 3 * k // len(discs)
    sessions[i] = (start, seconds, ("PS", f"Final Fantasy IX (USA) (Disc {disc}).chd", game[2]))

ids, rows = {}, []
for start, seconds, game in sessions:
    if game not in ids:
        ids[game] = len(ids) + 1
        rows.append((ids[game], game, start))

def quoted(text):
    return "'" + text.replace("'", "''") + "'"

with open(sql_path, "w", encoding="utf-8") as sql:
    sql.write("BEGIN;\n")
    for rom_id, (system, name, _), registered in rows:
        stem = name.rsplit(".", 1)[0]
        sql.write(f"INSERT INTO rom(id, type, name, file_path, image_path, created_at) VALUES"
                  f"({rom_id}, '', {quoted(stem)}, {quoted(system + '/' + name)}, '', {registered});\n")
    for start, seconds, game in sessions:
        sql.write(f"INSERT INTO play_activity VALUES({ids[game]}, {seconds}, {start}, {start + seconds});\n")
    # Two sessions that a flat battery cut short: closed after the boot,
    # with the last checkpoint's time, as the session clock records them.
    sql.write("CREATE TABLE IF NOT EXISTS play_activity_clock(session INTEGER PRIMARY KEY, "
              "rom_id INTEGER NOT NULL, created_at INTEGER NOT NULL, boot_id TEXT NOT NULL, "
              "started_ns INTEGER NOT NULL, played INTEGER NOT NULL DEFAULT 0, "
              "interrupted INTEGER NOT NULL DEFAULT 0);\n")
    long_ones = [i for i, s in enumerate(sessions) if s[1] > 5400]
    for index in sorted(rng.sample(long_ones, 2)):
        start, seconds, game = sessions[index]
        sql.write(f"INSERT INTO play_activity_clock SELECT ROWID, rom_id, created_at, "
                  f"'{rng.getrandbits(128):032x}', {rng.randrange(10**12)}, play_time, 1 "
                  f"FROM play_activity WHERE ROWID = {index + 1};\n")
    sql.write("COMMIT;\n")
print(f"{len(rows)} games played, {len(sessions)} sessions, "
      f"{sum(s[1] for s in sessions) // 3600} hours", file=sys.stderr)
PY
sqlite3 "$database" <"$work/history.sql"

# What RetroArch measured of one game before this handheld: imported, so the
# page counts it in the totals and puts it on no day.
logs=$work/RetroArch/playlists/logs
mkdir -p "$logs/Snes9x"
printf '{\n  "version": "1.0",\n  "runtime": "31:20:00",\n  "last_played": "2024-11-30 21:40:00"\n}\n' \
  >"$logs/Snes9x/Chrono Trigger (USA).lrtl"
"$program" import retroarch "$logs" >/dev/null

# The report, with the clock held at the example's "today".
today=$(date -d '2026-12-14 10:00' +%s)
echo "$((today - $(date +%s))) 0 0" >"$work/clocks"
TEST_CLOCKS_FILE=$work/clocks LD_PRELOAD=$shim "$program" report -o "$work/report.html"

# Rendered at a PC's width. The page's height at that width comes from a
# copy of it that may run one script (the page's own policy allows none),
# so that the screenshot ends where the page ends.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chrome() {
  timeout 120 chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --user-data-dir="$work/profile" \
    --hide-scrollbars "$@" 2>>"$work/chromium.log" || { echo "chromium failed: see $work/chromium.log" >&2; exit 1; }
}
sed -e '/Content-Security-Policy/d' \
    -e 's|</body>|<script>document.title = document.documentElement.scrollHeight</script></body>|' \
    "$work/report.html" >"$work/measure.html"
height=$(chrome --window-size="$width,800" --dump-dom "file://$work/measure.html" |
         grep -o '<title>[0-9]*</title>' | head -n 1 | tr -dc 0-9)
[ -n "$height" ] || { echo "could not measure the page (see $work/chromium.log)" >&2; exit 1; }
chrome --window-size="$width,$height" --screenshot="$out" "file://$work/report.html" >/dev/null
echo "$out: $width x $height"
