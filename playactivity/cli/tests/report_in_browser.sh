#!/usr/bin/env bash
# The play report as a person meets it: rendered by headless Chromium on a
# phone's width and a PC's, from example databases on the scratch card. It
# checks what the browser reports (no console message at all: the page's
# policy allows no script and no fetch, so any attempt would be one), the DOM
# it rendered (the totals and the top game equal to what plain SQL gives, no
# script element, every name shown as text) and that the screenshots are not
# blank. Also checks, on a page with a script, that such messages are seen.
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
CREATE TABLE play_activity(rom_id INTEGER, play_time INTEGER, created_at INTEGER DEFAULT (strftime('%s', 'now')), updated_at INTEGER);CREATE INDEX play_activity_rom_id_index ON play_activity(rom_id);"

# Checks one database's page against plain SQL over the sessions of 2024 in
# Berlin (the example sessions never cross the year's ends).
check_report() {
  local name=$1 page="$work/$1.html"
  "$program" report --year 2024 -o "$page" || fail "$name: report failed"
  local from=1704063600 to=1735686000  # 2024-01-01 and 2025-01-01, midnight in Berlin
  local where="created_at >= $from AND created_at < $to AND play_time IS NOT NULL"
  local total sessions top
  total=$(sqlite3 "$database" "SELECT COALESCE(SUM(play_time), 0) FROM play_activity WHERE $where")
  sessions=$(sqlite3 "$database" "SELECT COUNT(*) FROM play_activity WHERE $where")
  top=$(sqlite3 "$database" "SELECT hex(name) FROM rom WHERE id = (SELECT rom_id FROM play_activity WHERE $where
                              GROUP BY rom_id ORDER BY SUM(play_time) DESC, rom_id LIMIT 1)")
  for width in 412 1280; do
    local out="$work/$name-$width"
    render "$page" "$width" "$out"
    local messages
    messages=$(console_messages "$out.log")
    [ -z "$messages" ] || fail "$name at $width px: console messages: $messages"
    expect_not_blank "$out.png" 8
    /usr/bin/python3 - "$out.dom" "$total" "$sessions" "$top" <<'PY' || fail "$name at $width px: the page disagrees with SQL"
import html, re, sys
dom, total, sessions, top = open(sys.argv[1], encoding="utf-8").read(), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def duration(s):
    return f"{s}s" if s < 60 else f"{s // 60}m {s % 60}s" if s < 3600 else f"{s // 3600}h {s % 3600 // 60}m"
def data(id):
    m = re.search(r'<data id="%s" value="(\d+)">([^<]*)</data>' % id, dom)
    return (int(m.group(1)), html.unescape(m.group(2))) if m else None
assert "<script" not in dom.lower(), "a script element in the DOM"
if sessions == 0:
    assert 'id="empty"' in dom and "No play recorded yet" in dom, "no friendly empty page"
    sys.exit(0)
assert data("total-play-time") == (total, duration(total)), (data("total-play-time"), total)
assert data("total-sessions") == (sessions, str(sessions)), (data("total-sessions"), sessions)
m = re.search(r'<span class="name" id="top-game"[^>]*>([^<]*)</span>', dom)
shown = html.unescape(m.group(1)) if m else None
stored = bytes.fromhex(top).decode("utf-8", errors="replace")
assert shown == stored, (shown, stored)
print(f"ok: {sys.argv[1]}: {duration(total)} in {sessions} sessions, top game {shown!r}")
PY
  done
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
echo "all pages rendered as expected"
