#!/usr/bin/python3
"""How long a phone's browser takes to open a play report page.

Loads PAGE (and PAGE#FRAGMENT for each fragment given) in headless Chromium
at 412 CSS px, as a phone, with the processor unthrottled and slowed 4
times (DevTools' CPU throttling: a low-end phone's pace), and prints for each
the median time from navigation to the first frame painted after the load
event, over RUNS (5) loads in fresh tabs.

    report_in_phone.py PAGE [FRAGMENT...]
"""
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "playactivity" / "cli" / "tests"))
from report_layout import Browser  # noqa: E402


def load_time(browser, url, rate):
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    browser.call("Page.enable", session=session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": 412, "height": 900, "deviceScaleFactor": 1, "mobile": True}, session)
    browser.call("Emulation.setCPUThrottlingRate", {"rate": rate}, session)
    started = time.monotonic()
    browser.call("Page.navigate", {"url": url}, session)
    browser.wait_for("Page.loadEventFired", session, timeout=300)
    browser.call("Runtime.evaluate", {"expression": "new Promise(r => requestAnimationFrame(() => "
                                      "requestAnimationFrame(r)))", "awaitPromise": True}, session, timeout=300)
    elapsed = time.monotonic() - started
    browser.call("Target.closeTarget", {"targetId": target})
    return elapsed


def main():
    page = Path(sys.argv[1]).resolve()
    runs = int(os.environ.get("RUNS", "5"))
    with tempfile.TemporaryDirectory() as profile:
        browser = Browser("chromium", Path(profile) / "profile")
        try:
            for fragment in [""] + ["#" + f for f in sys.argv[2:]]:
                for rate in (1, 4):
                    times = [load_time(browser, page.as_uri() + fragment, rate) for _ in range(runs)]
                    print(f"{page.name}{fragment}: CPU x{rate}: {statistics.median(times) * 1000:.0f} ms "
                          f"(median of {runs})")
        finally:
            browser.close()


if __name__ == "__main__":
    main()
