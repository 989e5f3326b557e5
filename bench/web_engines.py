"""The page in each browser engine (chromium, Firefox ESR, WebKitGTK; see
tests/web/engines.py), served from 127.0.0.1: a 10 ms heartbeat's worst gap and
p99 from the start key to the farewell, across a rising sweep, the sweep's pace
over its first 10 s and 60 s against the headless host's due times (each tone as
placed in the sound, and as handed over on the page's clock), and the CPU of
the browser's processes over the sweep's first 10 s (their whole tree, from /proc: the
busiest process and all of them, as shares of one core). One line a figure as
the other benchmarks print (figure, what, value, unit, goal, verdict), notes on
standard error, and a screenshot of the sweep per engine when given a folder.

    python3 bench/web_engines.py --page build-web/page [--engine E]... [--screenshots DIR]
        [--tonalux build/tonalux]
"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402
import engines  # noqa: E402

# The sweep's pace is read at these seconds; the CPU is measured over the first.
PACE_S = (10, 60)
TICKS_PER_S = os.sysconf("SC_CLK_TCK")


def figure(what, value, unit, goal, met):
    print(f"figure\t{what}\t{value}\t{unit}\t{goal}\t{'ok' if met else 'MISS'}", flush=True)


def process_tree_ticks(root):
    """Each process under `root` (itself included): its name and CPU ticks."""
    parents, stats = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                text = file.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        parents[int(entry)] = int(fields[1])
        stats[int(entry)] = (name, int(fields[11]) + int(fields[12]))
    tree, grown = {root}, True
    while grown:
        grown = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grown = True
    return {pid: stats[pid] for pid in tree if pid in stats}


def root_pid(browser):
    if browser.engine == "chromium":
        return browser.browser.process.pid
    if browser.engine == "firefox":
        return browser.process.pid
    return browser.service.process.pid


def wait_line(tab, start):
    tab.evaluate("new Promise(r => { const look = () => document.getElementById('line')"
                 f".textContent.startsWith('{start}') ? r() : setTimeout(look, 10); look(); }})")


def shown_at(tab, seconds):
    """The frequency the sweep shows `seconds` after its key (the second key
    pressed), read in the page as that moment comes; waited for in slices
    well within the driver's timeout."""
    while tab.evaluate(f"performance.now() - keysAt[1] < {seconds * 1000 - 15000}"):
        tab.evaluate("new Promise(r => setTimeout(r, 10000))")
    return tab.evaluate(
        "new Promise(r => { const look = () => { if (performance.now() - keysAt[1] < "
        f"{seconds * 1000}) return setTimeout(look, 2); const cells = tonaluxTest.shownCells(); "
        "r(parseInt(String.fromCharCode(...cells.slice(320, 400).map(c => c & 255)))); }; "
        "look(); })")


def due_ms(tonalux, seconds):
    """When each tone of the sweep is due, in ms from its first, on the
    headless host's virtual clock: its tone log, a divisor's first change."""
    with tempfile.TemporaryDirectory(prefix="tonalux_bench_") as folder:
        log = os.path.join(folder, "tones.csv")
        at = 2000 + round(seconds * 1000) + 1000
        subprocess.run([tonalux, "--headless", "--keys", f"1@2000 space@{at}", "--max-ms",
                        str(at + 2000), "--tones", log], stdin=subprocess.DEVNULL,
                       capture_output=True, check=False)
        with open(log) as file:
            rows = list(csv.DictReader(file))
    due = {}
    for row in rows:
        divisor = int(row["divisor"])
        if divisor and divisor not in due:
            due[divisor] = float(row["at_ms"])
    first = min(due.values())
    return {divisor: at - first for divisor, at in due.items()}


def pace(placed, due, rate, seconds):
    """The sweep's pace over its first `seconds`, as the error of its step in
    percent: as placed in the sound (samples over the span of due tones) and
    as stepped on the page's clock (a least-squares slope of the moments the
    tones were handed over against their due times, which no one late wake
    moves by more than its share)."""
    steps = [(due[d], wall, sample) for wall, sample, d in placed if d in due]
    steps = [step for step in steps if step[0] - steps[0][0] <= seconds * 1000]
    due0, wall0, sample0 = steps[0]
    span = steps[-1][0] - due0
    heard = ((steps[-1][2] - sample0) / rate * 1000 / span - 1) * 100
    xs = [d - due0 for d, _, _ in steps]
    ys = [w - wall0 for _, w, _ in steps]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return heard, (slope - 1) * 100, len(steps)


def run(engine, url, screenshots, tonalux):
    with engines.launch(engine) as browser:
        tab = browser.open(url + "index.html")
        wait_line(tab, "Press a key")
        tab.evaluate("(() => { window.beats = []; setInterval(() => "
                     "beats.push(performance.now()), 10); window.keysAt = []; "
                     "addEventListener('keydown', e => keysAt.push(e.timeStamp), true); })()")
        tab.press("Space")
        tab.evaluate("tonaluxTest.until(rows => rows[2].startsWith('Type of test'))")
        # Each tone as it is handed to the worklet: the page's moment, the
        # sample it is placed at, and its divisor.
        tab.evaluate("(() => { window.placed = []; const post = Module.page.postTone; "
                     "Module.page.postTone = (sample, divisor) => { "
                     "placed.push([performance.now(), sample, divisor]); post(sample, divisor); }; "
                     "})()")
        tab.press("Digit1")
        tab.evaluate("tonaluxTest.until(rows => parseInt(rows[4]) >= 8)")
        root = root_pid(browser)
        before, wall_before = process_tree_ticks(root), time.monotonic()
        # The sweep runs on its own while the page is left alone.
        shown = {PACE_S[0]: shown_at(tab, PACE_S[0])}
        after, wall_after = process_tree_ticks(root), time.monotonic()
        if screenshots:
            path = os.path.join(screenshots, f"sweep_{engine}.png")
            with open(path, "wb") as file:
                file.write(tab.screenshot())
            print(f"screenshot {path}", file=sys.stderr)
        for seconds in PACE_S[1:]:
            shown[seconds] = shown_at(tab, seconds)
        tab.press("Space")
        tab.evaluate("tonaluxTest.until(rows => rows[4].startsWith('You ended at'))")
        placed = tab.evaluate("placed")
        rate = tab.evaluate("tonaluxTest.latency().rate")
        tab.press("Space")
        wait_line(tab, "Press a key to run")
        gaps = tab.evaluate("beats.slice(1).map((t, i) => t - beats[i])")
        # Where the worst gap began, after the start key.
        worst_after_key = tab.evaluate(
            "(() => { let at = 1; for (let i = 1; i < beats.length; ++i) "
            "if (beats[i] - beats[i - 1] > beats[at] - beats[at - 1]) at = i; "
            "return beats[at - 1] - keysAt[0]; })()")
    wall = wall_after - wall_before
    used = {pid: (name, ticks - before[pid][1]) for pid, (name, ticks) in after.items()
            if pid in before}
    shares = sorted(((ticks / TICKS_PER_S / wall, name) for name, ticks in used.values()),
                    reverse=True)
    gaps.sort()
    worst, p99 = gaps[-1], gaps[min(len(gaps) - 1, int(0.99 * len(gaps)))]
    # The step is the program's 20 ms wherever the sweep is (100 ms above
    # 14000 Hz): each tone against when the headless host has it due.
    due = due_ms(tonalux, max(PACE_S))
    for seconds in PACE_S:
        heard, stepped, count = pace(placed, due, rate, seconds)
        goal = 0.1
        figure(f"{engine}: the sweep's pace over {seconds} s, as heard (placed in the sound)",
               f"{heard:+.3f}", "%", f"{goal}", abs(heard) < goal)
        figure(f"{engine}: the sweep's pace over {seconds} s, as stepped (the page's clock)",
               f"{stepped:+.3f}", "%", f"{goal}", abs(stepped) < goal)
        print(f"note\t{engine}: {count} tones in the first {seconds} s; shown at {seconds} s: "
              f"{shown[seconds]} Hz", file=sys.stderr)
    figure(f"{engine}: heartbeat's worst gap, start key to farewell", f"{worst:.0f}", "ms", "50",
           worst < 50)
    print(f"note\t{engine}: heartbeat p99 {p99:.1f} ms over {len(gaps)} beats; the worst began "
          f"{worst_after_key:.0f} ms after the start key", file=sys.stderr)
    figure(f"{engine}: busiest process's CPU during a sweep ({shares[0][1]})",
           f"{shares[0][0] * 100:.1f}", "%", "5", shares[0][0] < 0.05)
    print(f"note\t{engine}: all its processes {sum(s for s, _ in shares) * 100:.1f}% of a core; "
          + ", ".join(f"{name} {share * 100:.1f}%" for share, name in shares[:4] if share > 0.001),
          file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--engine", action="append", choices=engines.ENGINES)
    parser.add_argument("--screenshots")
    parser.add_argument("--tonalux", default=os.path.join(os.path.dirname(os.path.abspath(
        __file__)), "..", "build", "tonalux"), help="a native build's, for the pace due")
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    with devtools.serve(args.page) as url:
        for engine in args.engine or engines.ENGINES:
            run(engine, url, args.screenshots, args.tonalux)
    # A figure that misses its goal says so in its line; the run itself succeeded.
    return 0


if __name__ == "__main__":
    sys.exit(main())
