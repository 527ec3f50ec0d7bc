#!/usr/bin/env bash
# The play report as a person meets it: rendered by headless Chromium on a
# phone's width and a PC's, from example databases on the scratch card. It
# checks what the browser reports (no console message at all: the page's
# policy allows no script and no fetch, so any attempt would be one), the DOM
# it rendered (the totals, the top game, the table of every game, the games
# played last, the streaks and the week's and month's figures equal to what
# plain SQL gives, every title's own page and a year's review likewise, no script
# element, every name shown as text) and that the
# screenshots are not blank. Also checks, on a page with a script, that such
# messages are seen.
#
#   report_in_browser.sh PLAYACTIVITY DATABASE WORKDIR [--cross]
#
# Exit status 77 (skipped): a cross build (the browser runs natively), or no
# browser outside CI; in CI (CI set) a missing browser fails.
set -euo pipefail
program=$1 database=$2 work=$3
if [ "${4:-}" = --cross ]; then
  echo "skipped: the browser check runs in the native suite only"
  exit 77
fi
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  if [ -n "${CI:-}" ]; then
    echo "chromium is missing: bash scripts/install-deps.sh test installs it" >&2
    exit 1
  fi
  echo "skipped: no chromium here (bash scripts/install-deps.sh test installs it)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work" "$(dirname "$database")"
export TZ=Europe/Berlin
fail() { echo "FAIL: $*" >&2; exit 1; }

# Renders $1 at the width $2; the DOM goes to $3.dom, the screenshot to
# $3.png, the browser's log to $3.log.
render() {
  local page=$1 width=$2 out=$3 sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  local flags=(--headless "${sandbox[@]}" --disable-gpu --no-first-run --user-data-dir="$work/profile"
               --enable-logging=stderr --v=0 --window-size="$width,1400" --hide-scrollbars)
  timeout 120 "$browser" "${flags[@]}" --dump-dom --screenshot="$out.png" "file://$page" >"$out.dom" 2>"$out.log" ||
    fail "chromium could not render $page (see $out.log)"
}

# Console messages (errors, blocked scripts or loads) in a browser log.
console_messages() { grep -a ':CONSOLE' "$1" || true; }

# The PNG's distinct colours, from its decoded pixels.
colours() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, head = 8, b"", None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR": head = struct.unpack(">IIBBBBB", body)
    if kind == b"IDAT": idat += body
    pos += 12 + length
width, height, depth, colour = head[:4]
assert depth == 8 and colour in (2, 6), "unexpected PNG form"
bpp = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * bpp
prev, seen = bytearray(stride), set()
for y in range(height):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp * 4):
        seen.add(bytes(line[x:x + 3]))
    prev = line
print(len(seen))
PY
}

expect_not_blank() {
  local n
  n=$(colours "$1")
  [ "$n" -ge "$2" ] || fail "$1 looks blank: $n colours"
}

# The detector itself: a page whose policy blocks its script must be seen.
printf '%s' "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">" \
  "<p>x</p><script>document.title='ran'</script>" >"$work/with-script.html"
render "$work/with-script.html" 800 "$work/with-script"
[ -n "$(console_messages "$work/with-script.log")" ] || fail "a blocked script left no console message"

schema="CREATE TABLE rom(id INTEGER PRIMARY KEY, type TEXT, name TEXT, file_path TEXT, image_path TEXT, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);CREATE UNIQUE INDEX rom_id_index ON rom(id);
CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);
CREATE TABLE play_activity_imported_session(session INTEGER PRIMARY KEY, created_at INTEGER NOT NULL);"

# The sessions this handheld measured (not imported), as plain SQL sees them.
measured="play_activity AS p LEFT JOIN play_activity_imported_session AS i ON i.session = p.rowid
          AND i.created_at = p.created_at"

# The figures of the sessions that the condition $1 selects (on p, the
# session, and i, its mark of import), as one JSON object: their total time
# and sessions, the imported part, and per game file its id, path, time,
# sessions and the latest end of a measured session (or null). More pairs of
# JSON may follow in $2 (", ..." or nothing).
figures() {
  sqlite3 "$database" "SELECT json_object(
      'total', (SELECT COALESCE(SUM(p.play_time), 0) FROM $measured WHERE $1),
      'sessions', (SELECT COUNT(*) FROM $measured WHERE $1),
      'imported', (SELECT COALESCE(SUM(p.play_time), 0) FROM $measured WHERE ($1) AND i.session IS NOT NULL),
      'files', json((SELECT json_group_array(json_object('id', id, 'path', path, 'seconds', seconds,
                                                          'sessions', sessions, 'last', last, 'imported', imported))
                     FROM (SELECT r.id, hex(r.file_path) AS path, SUM(p.play_time) AS seconds, COUNT(*) AS sessions,
                                  SUM(CASE WHEN i.session IS NULL THEN 0 ELSE p.play_time END) AS imported,
                                  MAX(CASE WHEN i.session IS NULL THEN p.created_at + p.play_time END) AS last
                           FROM $measured JOIN rom AS r ON r.id = p.rom_id WHERE $1 GROUP BY r.id)))
      ${2:-})"
}

# Checks the DOM $1 against the figures in the JSON file $2 (see the
# callers): the totals, the top game, and, when given, the table of every
# game, the games played last, the streaks and the week's and month's figures.
check_dom() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import html, json, re, sys
dom, want = open(sys.argv[1], encoding="utf-8").read(), json.load(open(sys.argv[2]))
def duration(s):
    return f"{s}s" if s < 60 else f"{s // 60}m {s % 60}s" if s < 3600 else f"{s // 3600}h {s % 3600 // 60}m"
def data(id):
    m = re.search(r'<data id="%s" value="(-?\d+)">([^<]*)</data>' % id, dom)
    return (int(m.group(1)), html.unescape(m.group(2))) if m else None
def value(id):
    d = data(id)
    return d[0] if d else None
def text(cell):
    return html.unescape(re.sub(r"<[^>]*>", "", cell))
def table(id):
    m = re.search(r'<table id="%s">.*?<tbody>(.*?)</tbody>' % id, dom, re.S)
    if not m:
        return None
    rows = []
    for row in re.findall(r"<tr>(.*?)</tr>", m.group(1), re.S):
        cells = re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)
        values = [re.search(r'<data value="(-?\d+)">', c) for c in cells]
        row = title_cell(cells[0]) + [int(v.group(1)) if v else text(c) for c, v in zip(cells[1:], values[1:])]
        if id == "every-game":
            row.append(imported_of(cells[1]))
        rows.append(row)
    return rows
# The short form of a system folder's name: the word in the parentheses it ends with.
def short_system(folder):
    m = re.search(r"\(([^() ]+)\)$", folder)
    return m.group(1) if m else folder
# A table's first cell: the title, then its system in short, the whole
# folder's name on hover when it is shortened.
def system_of(span):
    m = re.fullmatch(r'<span class="system"(?: title="([^"]*)")?>([^<]*)</span>', span)
    assert m, span
    folder = html.unescape(m.group(1) if m.group(1) is not None else m.group(2))
    assert html.unescape(m.group(2)) == short_system(folder), span
    assert m.group(1) is None or m.group(1) != m.group(2), span
    return folder
# A total's imported part, under it where it has one.
def imported_of(cell):
    m = re.fullmatch(r'<data value="\d+">[^<]*</data>(?: <span class="imported"><data value="(\d+)">[^<]*</data> imported</span>)?', cell)
    assert m, cell
    return int(m.group(1)) if m.group(1) else 0
def title_cell(cell):
    title, space, span = cell.partition(' <span class="system"')
    return [text(title), system_of('<span class="system"' + span) if space else ""]

# A title as people read it, worked out here from the file's path: the file
# name without its extension and without bracketed parts, within the system
# folder (the path's first folder).
def title_of(path):
    name = path.rsplit("/", 1)[-1]
    name = name.rsplit(".", 1)[0] if "." in name else name
    name = re.sub(r"\s*[(\[][^)\]]*[)\]]", "", name.replace("_", " "))
    return name.strip()
def titles(files):
    grouped = {}
    for f in files:
        path = bytes.fromhex(f["path"]).decode("utf-8", errors="replace")
        key = (path.split("/", 1)[0] if "/" in path else "(games root)", title_of(path))
        t = grouped.setdefault(key, {"id": f["id"], "seconds": 0, "sessions": 0, "imported": 0, "last": None})
        t["id"] = min(t["id"], f["id"])
        t["seconds"] += f["seconds"]
        t["imported"] += f["imported"]
        t["sessions"] += f["sessions"]
        if f["last"] is not None and (t["last"] is None or f["last"] > t["last"]):
            t["last"] = f["last"]
    return [dict(t, system=k[0], title=k[1]) for k, t in grouped.items()]

assert "<script" not in dom.lower(), "a script element in the DOM"
if want["sessions"] == 0:
    assert 'id="empty"' in dom and "No play recorded yet" in dom, "no friendly empty page"
    sys.exit(0)
total, sessions = want["total"], want["sessions"]
assert data("total-play-time") == (total, duration(total)), (data("total-play-time"), total)
assert data("total-sessions") == (sessions, str(sessions)), (data("total-sessions"), sessions)
assert value("total-imported") == (want.get("imported") or None), (value("total-imported"), want.get("imported"))
played = sorted(titles(want["files"]), key=lambda t: (-t["seconds"], t["id"]))
m = re.search(r'<span class="name" id="top-game"[^>]*><a href="#title-\d+">([^<]*)</a><span class="system"( title="[^"]*")?> \u00b7 ([^<]*)</span>', dom)
shown = (html.unescape(m.group(1)), html.unescape(m.group(3))) if m else None
assert shown == (played[0]["title"], short_system(played[0]["system"])), (shown, played[0])
every = [[t["title"], t["system"], t["seconds"], t["last"] if t["last"] is not None else "before this handheld",
          t["sessions"], t["imported"]] for t in played]
assert table("every-game") == every, (table("every-game"), every)
# Imported time spoken of only on a card with some.
shown = re.sub(r"<[^>]*>", "", dom.split("</style>", 1)[-1])
assert bool(re.search("imported", shown, re.I)) == bool(want.get("imported")), "imported time spoken of, or not"
recent = sorted((t for t in played if t["last"] is not None), key=lambda t: (-t["last"], t["id"]))[:10]
assert table("recently-played") == [[t["title"], t["system"], t["last"]] for t in recent], table("recently-played")
for id in ("streak-longest", "streak-current", "week-this", "week-last", "month-this", "month-last"):
    if id in want:
        assert value(id) == want[id], (id, value(id), want[id])
for period in ("week", "month"):
    if period + "-this" in want:
        assert value(period + "-change") == want[period + "-this"] - want[period + "-last"], period
print(f"ok: {sys.argv[1]}: {duration(total)} in {sessions} sessions, {len(played)} titles")
PY
}

# Every game file's whole story, as plain SQL sees it, as one JSON array: per
# file its id and path; its dated measured sessions (from 2000 up to now,
# closed) with their time, count, first start, last end and longest; its
# imported ones; its open ones; its local months (by a session's start: the
# callers' sessions never cross a month's end); and its session numbers
# (dated ones by start, then the undated, then the imported).
stories() {
  local dated="p.play_time IS NOT NULL AND i.session IS NULL AND p.created_at >= 946681200
               AND p.created_at + p.play_time <= CAST(strftime('%s', 'now') AS INTEGER)"
  sqlite3 "$database" "SELECT json_group_array(json_object(
      'id', r.id, 'path', hex(r.file_path),
      'seconds', (SELECT COALESCE(SUM(p.play_time), 0) FROM $measured WHERE p.rom_id = r.id AND $dated),
      'sessions', (SELECT COUNT(*) FROM $measured WHERE p.rom_id = r.id AND $dated),
      'first', (SELECT MIN(p.created_at) FROM $measured WHERE p.rom_id = r.id AND $dated),
      'last', (SELECT MAX(p.created_at + p.play_time) FROM $measured WHERE p.rom_id = r.id AND $dated),
      'longest', (SELECT COALESCE(MAX(p.play_time), 0) FROM $measured WHERE p.rom_id = r.id AND $dated),
      'imported', (SELECT COALESCE(SUM(p.play_time), 0) FROM $measured WHERE p.rom_id = r.id AND i.session IS NOT NULL),
      'imported_sessions', (SELECT COUNT(*) FROM $measured WHERE p.rom_id = r.id AND i.session IS NOT NULL),
      'open', (SELECT COUNT(*) FROM play_activity AS p WHERE p.rom_id = r.id AND p.play_time IS NULL),
      'months', json((SELECT json_group_array(json_array(month, seconds, sessions)) FROM
          (SELECT strftime('%Y-%m', p.created_at, 'unixepoch', 'localtime') AS month, SUM(p.play_time) AS seconds,
                  COUNT(*) AS sessions FROM $measured WHERE p.rom_id = r.id AND $dated GROUP BY month))),
      'numbers', json((SELECT json_group_array(json_array(kind, start, number)) FROM
          (SELECT CASE WHEN i.session IS NOT NULL THEN 2 WHEN $dated OR (p.play_time IS NULL
                         AND p.created_at BETWEEN 946681200 AND CAST(strftime('%s', 'now') AS INTEGER)) THEN 0 ELSE 1 END AS kind,
                  p.created_at AS start, p.rowid AS number FROM $measured WHERE p.rom_id = r.id))))
    ) FROM rom AS r"
}

# Checks every title's own page in the DOM $1 against the stories in the
# JSON file $2: the figures, the files, the months and the sessions' numbers,
# and that every link to a title's page finds it.
check_stories() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import html, json, re, sys
dom, files = open(sys.argv[1], encoding="utf-8").read(), json.load(open(sys.argv[2]))
def title_of(path):
    name = path.rsplit("/", 1)[-1]
    name = name.rsplit(".", 1)[0] if "." in name else name
    return re.sub(r"\s*[(\[][^)\]]*[)\]]", "", name.replace("_", " ")).strip()
titles = {}
for f in files:
    path = bytes.fromhex(f["path"]).decode("utf-8", errors="replace")
    key = (path.split("/", 1)[0] if "/" in path else "", title_of(path))
    titles.setdefault(key, []).append(dict(f, path=path))
pages = dict(re.findall(r'<section class="story" id="title-(\d+)">(.*?)(?=<section class="story"|<footer>)', dom, re.S))
links = set(re.findall(r'href="#title-(\d+)"', dom))
assert links <= set(pages), ("links without a page", links - set(pages))
assert bool(links) == bool(files), "no link to a title's page"
def data(page, id):
    m = re.search(r'<data id="%s" value="(-?\d+)">' % id, page)
    return int(m.group(1)) if m else None
def rows(page, id):
    m = re.search(r'<table[^>]* id="%s">.*?<tbody>(.*?)</tbody>' % id, page, re.S)
    if not m:
        return []
    out = []
    for row in re.findall(r"<tr>(.*?)</tr>", m.group(1), re.S):
        cells = re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)
        texts = [html.unescape(re.sub(r"<[^>]*>", "", c)).strip() for c in cells]
        out.append([int(v.group(1)) if (v := re.search(r'<data value="(-?\d+)">', c)) else int(t) if t.isdigit() else t
                    for c, t in zip(cells, texts)])
    return out
def duration(s):
    return f"{s}s" if s < 60 else f"{s // 60}m {s % 60}s" if s < 3600 else f"{s // 3600}h {s % 3600 // 60}m"
# A list of lines in columns (its months, its sessions), less its heading.
def lines(page, id):
    m = re.search(r'<pre class="lines" id="%s"><b>[^<]*</b>\n(.*?)</pre>' % id, page, re.S)
    return [re.split(r"\s{2,}", html.unescape(line).strip()) for line in m.group(1).splitlines()] if m else []
checked = 0
for group in titles.values():
    group.sort(key=lambda f: f["id"])
    id = group[0]["id"]
    page = pages.get(str(id))
    if page is None:
        continue
    checked += 1
    dated = sum(f["sessions"] for f in group)
    total = sum(f["seconds"] + f["imported"] for f in group)
    sessions = dated + sum(f["imported_sessions"] for f in group)
    if not any(f["open"] for f in group):
        assert data(page, f"title-{id}-play-time") == total, (id, data(page, f"title-{id}-play-time"), total)
        assert data(page, f"title-{id}-sessions") == sessions, (id, "sessions")
        if dated:
            assert data(page, f"title-{id}-longest") == max(f["longest"] for f in group), (id, "longest")
            assert data(page, f"title-{id}-average") == sum(f["seconds"] for f in group) // dated, (id, "average")
            assert data(page, f"title-{id}-last") == max(f["last"] for f in group if f["last"]), (id, "last")
        months = {}
        for f in group:
            for month, seconds, count in f["months"]:
                m = months.setdefault(month, [month, 0, 0])
                m[1] += seconds; m[2] += count
        assert lines(page, f"title-{id}-months") == [[k, str(months[k][2]), duration(months[k][1])] for k in sorted(months, reverse=True)], (id, "months")
        assert rows(page, f"title-{id}-files") == [[f["path"], f["seconds"] + f["imported"], f["sessions"] + f["imported_sessions"]] for f in group], (id, "files")
    if dated:
        assert data(page, f"title-{id}-first") == min(f["first"] for f in group if f["first"]), (id, "first")
    numbers = sorted((n for f in group for n in f["numbers"]), key=lambda n: (n[0], -n[1] if n[0] == 0 else 0, -n[2]))
    listed = lines(page, f"title-{id}-list")
    assert [int(r[0]) for r in listed] == [n[2] for n in numbers], (id, "numbers", listed[:5], numbers[:5])
    assert all(not r[2].startswith("open") for r in listed[1:]) or any(f["open"] for f in group), (id, "open")
assert checked == len(pages), ("pages of no title", checked, len(pages))
print(f"ok: {checked} title pages")
PY
}

# Renders the page $2 (named $1) at both widths and checks each DOM against
# the figures in the JSON file $3.
check_page() {
  local name=$1 page=$2 figures=$3
  for width in 412 1280; do
    local out="$work/$name-$width"
    render "$page" "$width" "$out"
    local messages
    messages=$(console_messages "$out.log")
    [ -z "$messages" ] || fail "$name at $width px: console messages: $messages"
    expect_not_blank "$out.png" 8
    check_dom "$out.dom" "$figures" || fail "$name at $width px: the page disagrees with SQL"
  done
  stories >"$work/$name-stories.json"
  check_stories "$work/$name-412.dom" "$work/$name-stories.json" || fail "$name: a title's page disagrees with SQL"
}

# Checks one database's page against plain SQL over the sessions of 2024 in
# Berlin (the example sessions never cross the year's ends).
check_report() {
  local name=$1 page="$work/$1.html"
  "$program" report --year 2024 -o "$page" || fail "$name: report failed"
  local from=1704063600 to=1735686000  # 2024-01-01 and 2025-01-01, midnight in Berlin
  figures "p.created_at >= $from AND p.created_at < $to AND p.play_time IS NOT NULL" >"$work/$name.json"
  check_page "$name" "$page" "$work/$name.json"
}

# An empty database: the friendly page.
rm -f "$database" "$database-journal"
sqlite3 "$database" "$schema"
check_report empty

# One session.
sqlite3 "$database" "INSERT INTO rom(id, type, name, file_path, image_path) VALUES(1, '', 'Block Drop', 'GB/Block Drop.gb', '');
INSERT INTO play_activity VALUES(1, 1500, 1714550400, 1714551900);"
check_report one-session

# Names that must show as text, several systems, sessions over midnight and
# the day of the autumn change, an open one and undated ones.
sqlite3 "$database" "INSERT INTO rom(id, type, name, file_path, image_path) VALUES
  (2, '', '<script>alert(1)</script>', 'GB/<script>alert(1)</script>.gb', ''),
  (3, '', 'Say \"hi\" & ''bye''', 'SNES/Say \"hi\" & ''bye''.sfc', ''),
  (4, '', CAST(X'4E6F7420FFFE5554462D38' AS TEXT), CAST(X'4D442F4E6F7420FFFE5554462D382E6D6478' AS TEXT), '');
WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM n WHERE value < 99)
INSERT INTO play_activity SELECT 2, 2400 + value * 37, 1706000000 + value * 86400 * 3, NULL FROM n;
WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM n WHERE value < 40)
INSERT INTO play_activity SELECT 3, 1200, 1707000000 + value * 86400 * 5, NULL FROM n;
INSERT INTO play_activity VALUES(4, 7200, 1729980000 - 3600, NULL), (4, 600, 1714597200, NULL);
INSERT INTO play_activity VALUES(1, 500, 100, NULL), (1, 300, 4102444800, NULL), (3, NULL, strftime('%s', 'now') - 60, NULL);"
check_report example
grep -q 'id="undated"' "$work/example.html" || fail "the undated sessions are not shown"

# Play around today, in the report of everything: a game on three discs and
# two region copies (one title), one name in two systems (two titles), more
# titles than the ten played last, a run of days up to today, imported time
# on a day without other play and of a game played nowhere else. Measured
# sessions are an hour or less at local noon (today: just before now), so
# each lies in one local day.
rm -f "$database" "$database-journal"
sqlite3 "$database" "$schema
INSERT INTO rom(id, type, name, file_path, image_path) VALUES
  (1, '', 'Final Quest (USA) (Disc 1)', 'PS/Final Quest (USA) (Disc 1).cue', ''),
  (2, '', 'Final Quest (USA) (Disc 2)', 'PS/Final Quest (USA) (Disc 2).cue', ''),
  (3, '', 'Final Quest (Europe)', 'PS/Final Quest (Europe).cue', ''),
  (4, '', 'Block Drop', 'GB/Block Drop.gb', ''),
  (5, '', 'Block Drop', 'GBA/Block Drop.gba', ''),
  (6, '', 'Old Times', 'SNES/Old Times.sfc', '');
WITH RECURSIVE n(value) AS (SELECT 7 UNION ALL SELECT value + 1 FROM n WHERE value < 18)
INSERT INTO rom(id, type, name, file_path, image_path) SELECT value, '', 'Game ' || value, 'NES/Game ' || value || '.nes', '' FROM n;
CREATE TEMP TABLE played_days(ago INTEGER);
WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 70)
INSERT INTO played_days SELECT value FROM n WHERE value IN (1, 2, 3) OR value BETWEEN 6 AND 14
  OR (value BETWEEN 16 AND 40 AND value % 2 = 0) OR value IN (45, 61, 62, 63, 70);
INSERT INTO play_activity SELECT CASE WHEN ago % 18 IN (0, 6) THEN 1 + ago % 5 ELSE 1 + ago % 18 END, 600 + ago * 40,
  strftime('%s', date('now', 'localtime', '-' || ago || ' days') || ' 12:00', 'utc'), NULL FROM played_days;
INSERT INTO play_activity VALUES(7, 10, strftime('%s', 'now') - 20, NULL);
INSERT INTO play_activity VALUES
  (6, 72000, strftime('%s', date('now', 'localtime', '-5 days') || ' 12:00', 'utc') - 72000, NULL),
  (4, 5000, strftime('%s', date('now', 'localtime', '-30 days') || ' 08:00', 'utc'), NULL);
INSERT INTO play_activity_imported_session SELECT rowid, created_at FROM play_activity WHERE rowid > (SELECT COUNT(*) FROM played_days) + 1;"
page="$work/recent.html"
"$program" report -o "$page" || fail "recent: report failed"
# Local days with measured play, and the runs they make (a run's days less
# their order is the same for each day of it).
days="SELECT DISTINCT date(p.created_at, 'unixepoch', 'localtime') AS day FROM $measured
      WHERE i.session IS NULL AND p.play_time > 0"
runs="WITH d AS ($days) SELECT day, julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS run FROM d"
between() {
  echo "(SELECT COALESCE(SUM(p.play_time), 0) FROM $measured WHERE i.session IS NULL
         AND date(p.created_at, 'unixepoch', 'localtime') BETWEEN $1 AND $2)"
}
today="date('now', 'localtime')" monday="date('now', 'localtime', 'weekday 0', '-6 days')"
month="date('now', 'localtime', 'start of month')"
figures "p.play_time IS NOT NULL" ", 'streak-longest', (SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM ($runs) GROUP BY run)),
  'streak-current', (SELECT COUNT(*) FROM ($runs) WHERE run = (SELECT run FROM ($runs)
                       WHERE day IN ($today, date($today, '-1 day')) ORDER BY day DESC LIMIT 1)),
  'week-this', $(between "$monday" "$today"),
  'week-last', $(between "date($monday, '-7 days')" "date($monday, '-1 day')"),
  'month-this', $(between "$month" "$today"),
  'month-last', $(between "date($month, '-1 month')" "date($month, '-1 day')")" >"$work/recent.json"
check_page recent "$page" "$work/recent.json"

# A year's review against plain SQL: two years of play at local noon (so no
# session crosses a day's end), a title on two discs, a title first played in
# the later year, another last played in the earlier one, an imported
# session whose last play is in the later year.
rm -f "$database" "$database-journal"
sqlite3 "$database" "$schema
INSERT INTO rom(id, type, name, file_path, image_path) VALUES
  (1, '', 'Final Quest (USA) (Disc 1)', 'Sony PlayStation (PS)/Final Quest (USA) (Disc 1).cue', ''),
  (2, '', 'Final Quest (USA) (Disc 2)', 'Sony PlayStation (PS)/Final Quest (USA) (Disc 2).cue', ''),
  (3, '', 'Block Drop', 'Game Boy (GB)/Block Drop.gb', ''),
  (4, '', 'Old Times', 'Super Nintendo Entertainment System (SFC)/Old Times.sfc', ''),
  (5, '', 'Star Racer', 'Game Boy Advance (GBA)/Star Racer (Europe).gba', ''),
  (6, '', 'Gone Fishing', 'Game Boy (GB)/Gone Fishing.gb', '');
WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM n WHERE value < 729)
INSERT INTO play_activity SELECT 1 + (value * 7 + value / 11) % 4, 300 + (value * 97) % 7000,
  strftime('%s', date('2024-01-01', '+' || value || ' days') || ' 12:00', 'utc'), NULL
  FROM n WHERE (value * 13) % 10 < 6;
INSERT INTO play_activity SELECT 5, 1800 + value, strftime('%s', date('2025-03-01', '+' || value || ' days') || ' 19:00', 'utc'), NULL
  FROM (WITH RECURSIVE n(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM n WHERE value < 20) SELECT value FROM n);
INSERT INTO play_activity VALUES(6, 4000, strftime('%s', '2024-06-01 12:00', 'utc'), NULL),
  (3, 36000, strftime('%s', '2025-05-01 10:00', 'utc') - 36000, NULL);
INSERT INTO play_activity_imported_session SELECT rowid, created_at FROM play_activity WHERE play_time = 36000;"
page="$work/review.html"
"$program" report --year 2025 -o "$page" || fail "review: report failed"
render "$page" 412 "$work/review-412"
/usr/bin/python3 - "$database" "$work/review-412.dom" <<'PY' || fail "review: the year in review disagrees with SQL"
import re, sqlite3, sys
db, dom = sqlite3.connect(sys.argv[1]), open(sys.argv[2], encoding="utf-8").read()
def one(sql, *args):
    return db.execute(sql, args).fetchone()[0]
measured = """play_activity AS p LEFT JOIN play_activity_imported_session AS i ON i.session = p.rowid
              AND i.created_at = p.created_at"""
def of_year(year, imported=False):
    return (f"strftime('%Y', p.created_at {'+ p.play_time' if imported else ''}, 'unixepoch', 'localtime') = '{year}'"
            f" AND i.session IS {'NOT' if imported else ''} NULL")
# A title as people read it: the file name less its extension and its bracketed parts, in its system's folder.
def title_sql(year):
    return f"""SELECT substr(r.file_path, 1, instr(r.file_path, '/') - 1) AS system,
                      trim(CASE WHEN instr(r.name, ' (') > 0 THEN substr(r.name, 1, instr(r.name, ' (') - 1) ELSE r.name END) AS title,
                      SUM(p.play_time) AS seconds
               FROM {measured} JOIN rom AS r ON r.id = p.rom_id
               WHERE ({of_year(year)}) OR ({of_year(year, True)}) GROUP BY system, title"""
def days(year):
    return f"SELECT date(p.created_at, 'unixepoch', 'localtime') AS day, SUM(p.play_time) AS seconds FROM {measured} WHERE {of_year(year)} GROUP BY day"
streak = one(f"""WITH d AS ({days(2025)}), runs AS (SELECT julianday(day) - ROW_NUMBER() OVER (ORDER BY day) AS run FROM d)
                 SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM runs GROUP BY run)""")
first_plays = f"""SELECT trim(CASE WHEN instr(r.name, ' (') > 0 THEN substr(r.name, 1, instr(r.name, ' (') - 1) ELSE r.name END) AS title,
                         MIN(p.created_at) AS first FROM {measured} JOIN rom AS r ON r.id = p.rom_id WHERE i.session IS NULL GROUP BY title"""
want = {
    "year-play-time": one(f"SELECT SUM(p.play_time) FROM {measured} WHERE {of_year(2025)}"),
    "year-days": one(f"SELECT COUNT(*) FROM ({days(2025)})"),
    "year-sessions": one(f"SELECT COUNT(*) FROM {measured} WHERE {of_year(2025)}"),
    "year-titles": one(f"SELECT COUNT(*) FROM ({title_sql(2025)})"),
    "year-new-titles": one(f"SELECT COUNT(*) FROM ({first_plays}) WHERE strftime('%Y', first, 'unixepoch', 'localtime') = '2025'"),
    "year-streak": streak,
    "year-previous-play-time": one(f"SELECT SUM(p.play_time) FROM {measured} WHERE {of_year(2024)}"),
    "year-previous-days": one(f"SELECT COUNT(*) FROM ({days(2024)})"),
    "year-top-title": one(f"SELECT MAX(seconds) FROM ({title_sql(2025)})"),
    "year-top-system": one(f"SELECT MAX(s) FROM (SELECT SUM(seconds) AS s FROM ({title_sql(2025)}) GROUP BY system)"),
    "year-busiest-month": one(f"SELECT MAX(s) FROM (SELECT SUM(seconds) AS s FROM ({days(2025)}) GROUP BY substr(day, 1, 7))"),
    "year-busiest-day": one(f"SELECT MAX(seconds) FROM ({days(2025)})"),
    "year-longest-session": one(f"SELECT MAX(p.play_time) FROM {measured} WHERE {of_year(2025)}"),
}
want["year-play-time-change"] = want["year-play-time"] - want["year-previous-play-time"]
def value(id):
    m = re.search(r'<data id="%s" value="(-?\d+)">' % id, dom)
    return int(m.group(1)) if m else None
wrong = {id: (value(id), v) for id, v in want.items() if value(id) != v}
assert not wrong, wrong
new = [t for (t,) in db.execute(f"SELECT title FROM ({first_plays}) WHERE strftime('%Y', first, 'unixepoch', 'localtime') = '2025' ORDER BY first")]
shown = re.search(r"First played this year:</span> (.*?)</li>", dom).group(1)
assert [re.sub(r"<[^>]*>", "", t) for t in re.findall(r'<a href="#title-\d+">([^<]*)</a>', shown)] == new, (shown, new)
print(f"ok: the year in review: {len(want)} figures, new titles {new}")
PY
echo "all pages rendered as expected"
