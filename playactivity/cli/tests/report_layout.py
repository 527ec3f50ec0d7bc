#!/usr/bin/python3
"""The play report's layout as a phone and a PC render it.

Renders the report of a card with a year of play (150 games with long
titles, sessions most days, an interrupted and undated sessions) in headless
Chromium at 412 and 1280 px, in light and dark, and measures the page as
rendered. Fails on: any console message; a text under 11 px; text that reads
poorly on its background; calendar shades that cannot be told apart; a table
cell without a space, a date or a duration spanning more than one line; a
grid of tiles with a row of one or a figure spilling out of its tile (for
every count of tiles the page has rules for); the calendar not showing its
newest day and month on the first screen when the page opens, or its year
out of reach; a table or a title's list of lines that scrolls sideways, or a cell cut
off by its table's box or the screen; a title's page that does not open
over the report; a title over more than two lines on a PC's screen; any
word of imported time (the card has none); a page wider than the screen. The screenshots stay in the work
folder, named by width and scheme.

The page runs no script (its policy forbids it), so the browser is driven
from outside over its DevTools pipe (fds 3 and 4, NUL-separated JSON).

    report_layout.py PLAYACTIVITY DATABASE WORKDIR [--cross | --old-card MAKE_OLD_CARD]

With --old-card, the card is instead the one of ten years that the earlier
firmware wrote (tests/support/make_old_card.cpp): 1,019 games in 156 titles,
40,053 sessions, names in Japanese among them.

Exit status 77 (skipped): a cross build, or no browser outside CI; in CI (CI
set) a missing browser fails.
"""
import base64
import datetime as dt
import fcntl
import itertools
import json
import os
import random
import re
import select
import shutil
import sqlite3
import subprocess
import sys
import time
from pathlib import Path

WIDTHS = (412, 1280)
SCHEMES = ("light", "dark")
SMALLEST_TEXT_PX = 11
SMALLEST_TEXT_CONTRAST = 4.5


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


# ---- The card ---------------------------------------------------------------------

# System folders as a card names them: most with their short form in
# parentheses, one without.
SYSTEMS = ["Game Boy Advance (GBA)", "Game Boy (GB)", "Game Boy Color (GBC)",
           "Super Nintendo Entertainment System (SFC)", "Nintendo Entertainment System (FC)",
           "Sega Genesis (MD)", "Sony PlayStation (PS)", "TurboGrafx-16 (PCE)", "Nintendo 64 (N64)",
           "Neo Geo Pocket Color"]
WORDS = ["Legend", "Crystal", "Kingdom", "Chronicles", "Ancient", "Shadow", "Dragon", "Quest", "Heroes",
         "Adventure", "Racing", "Championship", "Edition", "Tactics", "Mystery", "Dungeon", "Warriors",
         "Revenge", "Castle", "Islands", "Puzzle", "League", "Super", "Deluxe", "Forgotten", "Stars"]
REGIONS = ["(USA)", "(Europe)", "(USA, Europe)", "(Japan) (En,Ja)", "(USA) (Rev 1)", "(World) (Rev 2)"]


def game_names(rng, count):
    """File names as sets are named: long titles with subtitles and tags,
    a few one-word names, one long name without spaces."""
    names = []
    while len(names) < count:
        title = " ".join(rng.sample(WORDS, rng.randint(2, 4)))
        if rng.random() < 0.5:
            title += " - " + " ".join(rng.sample(WORDS, rng.randint(2, 4)))
        names.append(f"{title} {rng.choice(REGIONS)}")
    names[1:1] = ["Pokemon_Mystery_Dungeon_Red_Rescue_Team", "Tetris", "Zoop"]
    return names[:count]


def fill_card(program, database, today):
    """A year of play up to `today`, on the library's own schema (the command
    makes the database) with plain SQL; nothing imported."""
    database.parent.mkdir(parents=True, exist_ok=True)
    for leftover in (database, Path(f"{database}-journal")):
        leftover.unlink(missing_ok=True)
    subprocess.run([program, "total"], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(412)
    names = game_names(rng, 150)
    sessions = []
    for back in range(365, -1, -1):
        day = today - dt.timedelta(days=back)
        if back > 0 and rng.random() < 0.15:
            continue
        for _ in range(rng.randint(2, 7)):
            start = dt.datetime.combine(day, dt.time(7)) + dt.timedelta(minutes=rng.randrange(14 * 60))
            if back == 0:
                start = dt.datetime.combine(day, dt.time(8))
            game = min(int(rng.paretovariate(0.9)) - 1, len(names) - 1)
            sessions.append((game + 1, rng.randint(300, 3 * 3600), int(start.timestamp())))
    db = sqlite3.connect(database)
    with db:
        db.executemany("INSERT INTO rom(id, type, name, file_path, image_path) VALUES(?, '', ?, ?, '')",
                       [(i + 1, name, f"{SYSTEMS[i % len(SYSTEMS)]}/{name}.bin") for i, name in enumerate(names)])
        # Every game played at least once, the rest as a player's favourites go.
        sessions += [(i + 1, 900, int((dt.datetime.combine(today, dt.time(6)) - dt.timedelta(days=i * 2 + 1))
                                      .timestamp())) for i in range(len(names))]
        db.executemany("INSERT INTO play_activity VALUES(?, ?, ?, ?)",
                       [(game, seconds, start, start + seconds) for game, seconds, start in sessions])
        # Undated sessions (a clock not set) and one cut short by a flat battery.
        db.execute("INSERT INTO play_activity VALUES(3, 640, 100, 740), (2, 5000, 200, 5200)")
        db.execute("CREATE TABLE IF NOT EXISTS play_activity_clock(session INTEGER PRIMARY KEY, "
                   "rom_id INTEGER NOT NULL, created_at INTEGER NOT NULL, boot_id TEXT NOT NULL, "
                   "started_ns INTEGER NOT NULL, played INTEGER NOT NULL DEFAULT 0, "
                   "interrupted INTEGER NOT NULL DEFAULT 0)")
        db.execute("INSERT INTO play_activity_clock SELECT ROWID, rom_id, created_at, 'b007', 1, play_time, 1 "
                   "FROM play_activity WHERE rom_id = 1 ORDER BY ROWID DESC LIMIT 1")
    db.close()
    print(f"card: {len(names)} games, {len(sessions) + 2} sessions")


# ---- The browser ------------------------------------------------------------------

class Browser:
    """Headless Chromium over --remote-debugging-pipe."""

    def __init__(self, path, profile):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        # Out of the way of 3 and 4, which the child is given.
        high = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_browser_read, from_browser_write)]
        os.close(to_browser_read)
        os.close(from_browser_write)

        def give_pipes():
            os.dup2(high[0], 3)
            os.dup2(high[1], 4)

        flags = ["--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars", "--remote-debugging-pipe",
                 f"--user-data-dir={profile}", "about:blank"]
        if os.geteuid() == 0:
            flags.insert(1, "--no-sandbox")
        self._process = subprocess.Popen([path] + flags, pass_fds=(3, 4), preexec_fn=give_pipes,
                                         stdout=subprocess.DEVNULL, stderr=open(f"{profile}.log", "w"))
        for fd in high:
            os.close(fd)
        self._buffer = b""
        self._next_id = 0
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self._process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._from_browser], [], [], left)[0]:
                raise RuntimeError("the browser did not answer in time")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60):
        self._next_id += 1
        request = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        os.write(self._to_browser, json.dumps(request).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            message = self._receive(deadline)
            if message.get("id") == self._next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_for(self, method, session, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event.get("method") == method and event.get("sessionId") == session:
                    self.events.remove(event)
                    return event
            self.events.append(self._receive(deadline))

    def console_messages(self, session):
        """What the page's console showed: its log, console calls and errors."""
        seen = []
        for event in self.events:
            if event.get("sessionId") != session:
                continue
            params = event.get("params", {})
            if event.get("method") == "Log.entryAdded":
                seen.append(params["entry"].get("text", ""))
            elif event.get("method") == "Runtime.consoleAPICalled":
                seen.append(" ".join(str(a.get("value", a.get("description", ""))) for a in params["args"]))
            elif event.get("method") == "Runtime.exceptionThrown":
                seen.append(params["exceptionDetails"].get("text", "exception"))
        return seen

    def open(self, url, width, scheme):
        """A tab at `width` CSS px (a phone's below 600) in `scheme`, with
        `url` loaded; returns its session."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(f"{domain}.enable", session=session)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600}, session)
        self.call("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, session)
        self.call("Page.navigate", {"url": url}, session)
        self.wait_for("Page.loadEventFired", session)
        return session, target

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError(f"the measure failed: {result['exceptionDetails']}")
        return result["result"]["value"]

    def screenshot(self, session, path):
        size = self.call("Page.getLayoutMetrics", session=session)["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        shot = self.call("Page.captureScreenshot", {"format": "png", "clip": clip, "captureBeyondViewport": True},
                         session)
        Path(path).write_bytes(base64.b64decode(shot["data"]))


# ---- The measures -----------------------------------------------------------------

# Runs in the rendered page; returns what is wrong, one text each.
MEASURE = r"""
(() => {
  const problems = [];
  const SMALLEST = %(smallest)s, CONTRAST = %(contrast)s;
  const where = el => {
    let text = el.tagName.toLowerCase() + (el.id ? "#" + el.id : "");
    const cls = el.getAttribute("class");
    if (cls) text += "." + cls.trim().split(/\s+/).join(".");
    const heading = el.closest("section")?.querySelector("h2");
    return heading ? `${text} in "${heading.textContent}"` : text;
  };
  const textNodes = root => {
    const nodes = [], walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.data.trim() && !n.parentElement.closest("title, style, head")) nodes.push(n);
    }
    return nodes;
  };
  const rectsOf = node => { const r = document.createRange(); r.selectNodeContents(node); return [...r.getClientRects()]; };
  // The lines an element's text takes, from its text's boxes.
  const lineCount = el => {
    const boxes = textNodes(el).flatMap(rectsOf).filter(b => b.width > 0).sort((a, b) => a.top - b.top);
    let lines = 0, bottom = -Infinity;
    for (const b of boxes) if (b.top >= bottom - 1) { lines++; bottom = b.bottom; } else bottom = Math.max(bottom, b.bottom);
    return lines;
  };
  const rgb = text => { const m = text.match(/[\d.]+/g).map(Number); return {r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1}; };
  const luminance = c => {
    const lin = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  };
  const contrast = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const background = el => {
    for (let e = el; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (c.a > 0) return c; }
    return rgb(getComputedStyle(document.documentElement).backgroundColor);
  };

  // Every shown text: its size as rendered (an SVG's text scales with it) and its contrast.
  for (const node of textNodes(document.body)) {
    const el = node.parentElement, style = getComputedStyle(el);
    if (!rectsOf(node).some(b => b.width > 0) || style.visibility !== "visible") continue;
    let size = parseFloat(style.fontSize);
    if (el.closest("svg")) { const m = el.getScreenCTM(); size *= Math.hypot(m.a, m.b); }
    const sample = JSON.stringify(node.data.trim().slice(0, 30));
    if (size < SMALLEST - 0.01) problems.push(`text of ${size.toFixed(1)} px: ${sample} (${where(el)})`);
    const ink = rgb(el.closest("svg") ? style.fill : style.color);
    const ratio = contrast(ink, background(el));
    if (ratio < CONTRAST) problems.push(`text at contrast ${ratio.toFixed(2)}: ${sample} (${where(el)})`);
  }

  // Dates, durations and words never broken over lines.
  for (const el of document.querySelectorAll("data, time, td, th")) {
    const text = el.textContent.trim();
    if (el.matches("td, th") && /\s/.test(text)) continue;
    // A moment's date and time each stay whole (each a time element), free to take a line each.
    if (el.matches("data") && el.querySelector("time")) continue;
    const lines = lineCount(el);
    if (lines > 1) problems.push(`${JSON.stringify(text.slice(0, 40))} takes ${lines} lines (${where(el)})`);
  }

  // No tile alone in its row.
  for (const grid of document.querySelectorAll(".tiles")) {
    const rows = new Map();
    for (const tile of grid.children) { const top = Math.round(tile.getBoundingClientRect().top); rows.set(top, (rows.get(top) || 0) + 1); }
    if (grid.children.length > 1 && [...rows.values()].includes(1))
      problems.push(`a tile alone in its row: ${grid.children.length} tiles in rows of ${[...rows.values()].join(", ")} (${where(grid)})`);
    for (const tile of grid.children)
      if (tile.scrollWidth > tile.clientWidth + 1) problems.push(`${JSON.stringify(tile.textContent)} spills out of its tile`);
  }

  // A title's own page: open, and the report's own parts out of the way.
  const story = location.hash.startsWith("#title-") ? document.querySelector(location.hash) : null;
  if (story) {
    if (!story.offsetHeight) problems.push(`${location.hash} is not shown`);
    if (document.querySelector(".report").offsetHeight) problems.push(`the report stays shown over ${location.hash}`);
    if (!story.querySelector("a[href='#']")) problems.push(`${location.hash} has no way back`);
  }
  // The calendar opens on its newest day and month; its whole year is in reach.
  const map = story ? null : document.querySelector("svg.map");
  if (!story && !map) { problems.push("no calendar"); return problems; }
  if (map) {
  const box = map.parentElement.getBoundingClientRect();
  // In its box's visible part and on the first screen, before any scrolling.
  const inView = el => {
    const r = el.getBoundingClientRect();
    return r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= 0 && r.bottom <= innerHeight;
  };
  const days = map.querySelectorAll("rect"), months = map.querySelectorAll("text.month");
  if (!inView(days[days.length - 1])) problems.push("the calendar's newest day is out of view");
  if (!months.length || !inView(months[months.length - 1])) problems.push("the calendar's newest month is out of view");
  const scroller = map.parentElement;
  if (scroller.scrollWidth > scroller.clientWidth + 1 && !/auto|scroll/.test(getComputedStyle(scroller).overflowX))
    problems.push("the calendar is cut off, not scrolled");
  const shades = [0, 1, 2, 3, 4].map(n => map.querySelector(`rect.l${n}`) || document.querySelector(`.legend .l${n}`))
    .map(el => rgb(getComputedStyle(el)[el.tagName === "rect" ? "fill" : "backgroundColor"]));
  const card = background(map);
  for (let i = 1; i <= shades.length; i++) {
    const ratio = contrast(i === 1 ? card : shades[i - 2], shades[i - 1]);
    if (ratio < 1.2) problems.push(`calendar shade ${i - 1} hardly differs from the one before it (${ratio.toFixed(2)})`);
  }
  }
  // Every table whole on the screen: no cell clipped by its box or by the
  // screen, none scrolled out of view, the text of none cut off.
  for (const table of document.querySelectorAll("table")) {
    const holder = table.closest(".wide") || table.parentElement, shown = holder.getBoundingClientRect();
    const edge = Math.min(shown.right, innerWidth);
    if (holder.scrollWidth > holder.clientWidth + 1)
      problems.push(`${where(table)} scrolls sideways: ${holder.scrollWidth} px in ${holder.clientWidth}`);
    const clipped = [];
    for (const cell of table.querySelectorAll("td, th")) {
      const text = JSON.stringify(cell.textContent.trim().slice(0, 40));
      if (cell.scrollWidth > cell.clientWidth + 1) clipped.push(`${text} is cut off in its cell`);
      else if (cell.getBoundingClientRect().right > edge + 1) clipped.push(`${text} is past the table's edge`);
    }
    if (clipped.length)
      problems.push(`${where(table)}: ${clipped.length} cells clipped, as ${clipped.slice(0, 3).join("; ")}`);
    // On a PC's screen a title has the room to take two lines at most.
    if (innerWidth >= 1000)
      for (const cell of table.querySelectorAll("td.name:not(.path)")) {
        const title = [...cell.childNodes].filter(n => n.nodeType === Node.TEXT_NODE);
        const range = document.createRange();
        if (!title.length) continue;
        range.setStart(title[0], 0);
        range.setEnd(title[title.length - 1], title[title.length - 1].length);
        const tops = new Set([...range.getClientRects()].filter(b => b.width > 0).map(b => Math.round(b.top)));
        if (tops.size > 2) problems.push(`${JSON.stringify(cell.textContent.trim().slice(0, 40))} takes ${tops.size} lines (${where(cell)})`);
      }
  }
  // A title's lists of lines (its months, its sessions) whole on the screen.
  for (const list of document.querySelectorAll("pre.lines"))
    if (list.offsetHeight && list.scrollWidth > list.clientWidth + 1)
      problems.push(`${where(list)} scrolls sideways: ${list.scrollWidth} px in ${list.clientWidth}`);
  // The card has nothing imported: no word of it.
  if (/imported/i.test(document.body.innerText)) problems.push("the page speaks of imported time on a card without any");
  if (document.documentElement.scrollWidth > innerWidth + 1)
    problems.push(`the page is ${document.documentElement.scrollWidth} px wide on a screen of ${innerWidth}`);
  return problems;
})()
""" % {"smallest": SMALLEST_TEXT_PX, "contrast": SMALLEST_TEXT_CONTRAST}


# Grids of every count the page's rules lay out, made from the totals' tiles
# and measured as above; returns what is wrong.
EVERY_TILE_COUNT = r"""
(() => {
  const problems = [], totals = document.querySelector(".tiles");
  for (let count = 2; count <= %(most)s; count++) {
    const grid = totals.cloneNode(false);
    grid.className = `tiles tiles-${count}`;
    for (let i = 0; i < count; i++) grid.append(totals.children[i %% totals.children.length].cloneNode(true));
    totals.after(grid);
    const rows = new Map();
    for (const tile of grid.children) { const top = Math.round(tile.getBoundingClientRect().top); rows.set(top, (rows.get(top) || 0) + 1); }
    if ([...rows.values()].includes(1)) problems.push(`${count} tiles in rows of ${[...rows.values()].join(", ")}`);
    const spilling = [...grid.children].filter(tile => tile.scrollWidth > tile.clientWidth + 1).length;
    if (spilling) problems.push(`${count} tiles: ${spilling} of them spill out`);
    grid.remove();
  }
  return problems;
})()
""" % {"most": 16}  # the most tiles the page has rules for


def check_console_is_seen(browser, work):
    """The detector itself: a page whose policy blocks its script must leave a message."""
    page = work / "with-script.html"
    page.write_text("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">"
                    "<p>x</p><script>document.title='ran'</script>")
    session, target = browser.open(page.as_uri(), 800, "light")
    browser.call("Runtime.evaluate", {"expression": "1"}, session)  # drains events sent before it
    if not browser.console_messages(session):
        fail("a blocked script left no console message")
    browser.call("Target.closeTarget", {"targetId": target})


def story_anchors(page):
    """The title pages to measure: the most played title's (the longest
    lists), the longest title's, and those of the sessions counted apart."""
    text = page.read_text(encoding="utf-8")
    top = re.search(r'id="top-game"[^>]*><a href="#(title-\d+)">', text).group(1)
    names = re.findall(r'<a href="#(title-\d+)">([^<]*)</a>', text)
    longest = max(names, key=lambda n: len(n[1]))[0]
    apart = [link for part in re.findall(r'<section id="(?:interrupted|undated)">(.*?)</section>', text, re.S)
             for link in re.findall(r'<a href="#(title-\d+)">', part)]
    return list(dict.fromkeys([top, longest] + apart))[:4]


def check_page(browser, page, work):
    failures = []
    views = [("report", "")] + [(anchor, "#" + anchor) for anchor in story_anchors(page)]
    for (view, fragment), width, scheme in itertools.product(views, WIDTHS, SCHEMES):
        name = f"{view}-{width}-{scheme}"
        session, target = browser.open(page.as_uri() + fragment, width, scheme)
        problems = browser.evaluate(session, MEASURE)
        browser.screenshot(session, work / f"{name}.png")
        if not fragment:
            problems += browser.evaluate(session, EVERY_TILE_COUNT)
        problems += [f"console: {m}" for m in browser.console_messages(session)]
        browser.call("Target.closeTarget", {"targetId": target})
        failures += [f"{name}: {p}" for p in problems]
        print(f"{name}: {'ok' if not problems else f'{len(problems)} problems'} ({work / name}.png)")
    return failures


def main():
    program, database, work = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    options = sys.argv[4:]
    if options == ["--cross"]:
        print("skipped: the browser check runs in the native suite only")
        return 77
    browser_path = shutil.which("chromium")
    if not browser_path:
        if os.environ.get("CI"):
            fail("chromium is missing: bash scripts/install-deps.sh test installs it")
        print("skipped: no chromium here (bash scripts/install-deps.sh test installs it)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    os.environ["TZ"] = "Europe/Berlin"
    time.tzset()
    if options[:1] == ["--old-card"]:
        # The card a player already has: ten years of the earlier firmware.
        database.parent.mkdir(parents=True, exist_ok=True)
        for leftover in (database, Path(f"{database}-journal")):
            leftover.unlink(missing_ok=True)
        subprocess.run([options[1], str(database), "1019", "40053", "25", "3019"], check=True,
                       stdout=subprocess.DEVNULL)
    else:
        fill_card(program, database, dt.date.today())
    page = work / "report.html"
    subprocess.run([program, "report", "-o", str(page)], check=True)
    browser = Browser(browser_path, work / "profile")
    try:
        check_console_is_seen(browser, work)
        failures = check_page(browser, page, work)
    finally:
        browser.close()
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
