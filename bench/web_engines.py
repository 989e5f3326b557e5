"""The page in each browser engine (chromium, Firefox ESR, WebKitGTK; see
tests/web/engines.py), served from 127.0.0.1: a 10 ms heartbeat's worst gap and
p99 from the start key to the farewell, across a rising sweep, the sweep's pace
at 10 s and 60 s (the step shown against the headless host's), and the CPU of
the browser's processes over the sweep's first 10 s (their whole tree, from /proc: the
busiest process and all of them, as shares of one core). One line a figure as
the other benchmarks print (figure, what, value, unit, goal, verdict), notes on
standard error, and a screenshot of the sweep per engine when given a folder.

    python3 bench/web_engines.py --page build-web/page [--engine E]... [--screenshots DIR]
        [--tonalux build/tonalux]
"""

import argparse
import json
import os
import subprocess
import sys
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


def due_hz(tonalux, seconds):
    """What the headless host shows `seconds` into the sweep, on its virtual
    clock: its key given once the menu is up, as the page's is."""
    at = 2000 + round(seconds * 1000)
    run = subprocess.run([tonalux, "--headless", "--keys", f"1@2000 space@{at}", "--max-ms",
                          str(at + 2000), "--report", "-"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, check=False)
    return int(json.loads(run.stdout)["screens"][-1]["text"][4].split()[3])


def run(engine, url, screenshots, tonalux):
    with engines.launch(engine) as browser:
        tab = browser.open(url + "index.html")
        wait_line(tab, "Press a key")
        tab.evaluate("(() => { window.beats = []; setInterval(() => "
                     "beats.push(performance.now()), 10); window.keysAt = []; "
                     "addEventListener('keydown', e => keysAt.push(e.timeStamp), true); })()")
        tab.press("Space")
        tab.evaluate("tonaluxTest.until(rows => rows[2].startsWith('Type of test'))")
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
    # A step is 8 Hz and 20 ms: the shown step against the step due is the
    # sweep's pace, to a step (0.2 % at 10 s, 0.03 % at 60 s).
    for seconds, hz in shown.items():
        due = due_hz(tonalux, seconds)
        error = (hz - due) / due * 100
        figure(f"{engine}: the sweep's pace at {seconds} s ({hz} Hz shown, {due} due)",
               f"{error:+.2f}", "%", f"{max(0.1, 800 / due):.2f}",
               abs(error) <= max(0.1, 800 / due))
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
