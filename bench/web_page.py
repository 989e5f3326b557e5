"""The page's figures in Debian's chromium, headless, with the page served from
127.0.0.1: its size, the time from loading to the stand-in screen, the page's
CPU during a rising sweep, and the sound's latency. Prints one line a figure as
the other benchmarks do (figure, what, value, unit, goal, verdict: ok or MISS),
notes on standard error, and keeps
screenshots of the menu, a sweep and the farewell when given a folder.

    python3 bench/web_page.py --page build-web/page [--screenshots DIR]
"""

import argparse
import base64
import gzip
import os
import sys
import time

# No compiled cache beside the sources, where globs of the build would meet it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402

LOADS = 10
SWEEP_S = 10.0


def figure(what, value, unit, goal, met):
    print(f"figure\t{what}\t{value}\t{unit}\t{goal}\t{'ok' if met else 'MISS'}", flush=True)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def wait_line(tab, start):
    tab.evaluate("new Promise(r => { const look = () => document.getElementById('line')"
                 f".textContent.startsWith('{start}') ? r() : setTimeout(look, 10); look(); }})")


def screenshot(tab, folder, name):
    if not folder:
        return
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(base64.b64decode(tab.send("Page.captureScreenshot", format="png")["data"]))
    print(f"screenshot {path}", file=sys.stderr)


def renderer_cpu_s(browser):
    processes = browser.send("SystemInfo.getProcessInfo")["processInfo"]
    return sum(p["cpuTime"] for p in processes if p["type"] == "renderer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    size = sum(os.path.getsize(os.path.join(args.page, name)) for name in os.listdir(args.page))
    figure("page's total size", f"{size / 1e6:.3f}", "MB", "1.5", size < 1.5e6)
    # As a server that compresses would send it (web.sh's does not).
    packed = 0
    for name in os.listdir(args.page):
        with open(os.path.join(args.page, name), "rb") as file:
            packed += len(gzip.compress(file.read(), 9))
    figure("page's size with gzip", f"{packed / 1e6:.3f}", "MB", "0.5", packed < 0.5e6)

    with devtools.serve(args.page) as url, devtools.Browser() as browser:
        loads = []
        for _ in range(LOADS):
            tab = browser.open(url)
            wait_line(tab, "Press a key")
            loads.append(tab.evaluate("tonaluxTest.firstPictureMs"))
            browser.send("Target.closeTarget", {"targetId": tab.target_id})
        figure("load to the stand-in screen, worst", f"{max(loads):.0f}", "ms", "1000",
                      max(loads) < 1000)
        print(f"note\tload to the stand-in screen: p50 {percentile(loads, 0.5):.0f} ms over "
              f"{LOADS} loads", file=sys.stderr)

        tab = browser.open(url)
        wait_line(tab, "Press a key")
        tab.key("Space", " ", " ", 32)
        tab.evaluate("tonaluxTest.until(rows => rows[2].startsWith('Type of test'))")
        screenshot(tab, args.screenshots, "menu.png")
        # The samples the tones are placed at, to time the sweep's steps.
        tab.evaluate("(() => { window.placed = []; const post = Module.page.postTone; "
                     "Module.page.postTone = (sample, divisor) => { placed.push(sample); "
                     "post(sample, divisor); }; })()")
        tab.key("Digit1", "1", "1", 49)
        tab.evaluate("tonaluxTest.until(rows => parseInt(rows[4]) >= 8)")
        tab.evaluate("placed.length = 0")
        cpu_before, wall_before = renderer_cpu_s(browser), time.monotonic()
        # The sweep runs on its own while the page is left alone.
        tab.evaluate(f"new Promise(r => setTimeout(r, {SWEEP_S * 1000}))")
        cpu_after, wall_after = renderer_cpu_s(browser), time.monotonic()
        share = (cpu_after - cpu_before) / (wall_after - wall_before)
        figure("page's CPU during a sweep (renderer, one core)", f"{share * 100:.1f}", "%",
                      "5", share < 0.05)
        screenshot(tab, args.screenshots, "sweep.png")

        latency = tab.evaluate("tonaluxTest.latency()")
        placed = tab.evaluate("placed")
        # Up to 14000 Hz each step of the rising sweep is 20 ms; a step whose
        # tone has the timer divisor of the one before makes no change.
        gaps_ms = [(b - a) / latency["rate"] * 1000 for a, b in zip(placed, placed[1:])]
        steps = [max(1, round(gap / 20)) for gap in gaps_ms]
        mean_ms = sum(gaps_ms) / sum(steps)
        errors_ms = sorted(gap - 20 * k for gap, k in zip(gaps_ms, steps))
        figure("a sweep's step, mean (20 ms)", f"{mean_ms:.3f}", "ms", "20.2",
               abs(mean_ms - 20) < 0.2)
        figure("a sweep's step, worst off 20 ms", f"{max(-errors_ms[0], errors_ms[-1]):.2f}",
               "ms", "2", max(-errors_ms[0], errors_ms[-1]) < 2)
        print(f"note\t{sum(steps)} steps: off 20 ms by p1 {percentile(errors_ms, 0.01):.2f} ms, "
              f"p99 {percentile(errors_ms, 0.99):.2f} ms", file=sys.stderr)
        leads = tab.evaluate("tonaluxTest.leads()")
        rate = latency["rate"]
        delay_ms = 12.0
        least_ms, most_ms = leads["least"] / rate * 1000, leads["most"] / rate * 1000
        mean_ms = leads["sum"] / leads["count"] / rate * 1000
        print(f"note\t{leads['count']} tones arrived {least_ms:.1f} to {most_ms:.1f} ms "
              f"(mean {mean_ms:.1f}) ahead of the worklet's rendering; {leads['late']} late",
              file=sys.stderr)
        # An event waits in the worklet until its sample: its lead, at most.
        figure("event to the worklet's output, worst", f"{most_ms:.1f}", "ms", "30",
                      most_ms <= 30 and leads["late"] == 0)
        to_device = most_ms + latency["base"] * 1000
        heard = to_device + latency["output"] * 1000
        print(f"note\tevent to the audio device (+ baseLatency) {to_device:.1f} ms, to the "
              f"listener (+ outputLatency) {heard:.1f} ms", file=sys.stderr)
        print(f"note\tbaseLatency {latency['base'] * 1000:.1f} ms, outputLatency "
              f"{latency['output'] * 1000:.1f} ms, rate {rate} Hz, fixed delay {delay_ms} ms",
              file=sys.stderr)

        tab.key("Space", " ", " ", 32)
        tab.evaluate("tonaluxTest.until(rows => rows[4].startsWith('You ended at'))")
        tab.key("Space", " ", " ", 32)
        wait_line(tab, "Press a key to run")
        screenshot(tab, args.screenshots, "farewell.png")

        # The same sweep with the running frequency display off (the menu's 3):
        # what drawing it costs is the difference.
        tab.key("Space", " ", " ", 32)
        tab.evaluate("tonaluxTest.until(rows => rows[2].startsWith('Type of test'))")
        tab.key("Digit3", "3", "3", 51)
        tab.evaluate("tonaluxTest.until(rows => rows[2].includes('FALSE'))")
        tab.key("Digit1", "1", "1", 49)
        tab.evaluate("tonaluxTest.until(rows => rows[3].includes('Beginning'))")
        cpu_before, wall_before = renderer_cpu_s(browser), time.monotonic()
        tab.evaluate(f"new Promise(r => setTimeout(r, {SWEEP_S * 1000}))")
        cpu_after, wall_after = renderer_cpu_s(browser), time.monotonic()
        off = (cpu_after - cpu_before) / (wall_after - wall_before)
        print(f"note\tpage's CPU during a sweep with the display off: {off * 100:.1f}% "
              f"(on: {share * 100:.1f}%)", file=sys.stderr)
        tab.key("Escape", "Escape", "", 27)
    # A figure that misses its goal says so in its line; the run itself succeeded.
    return 0


if __name__ == "__main__":
    sys.exit(main())
