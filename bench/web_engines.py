"""The page in each browser engine (chromium, Firefox ESR, WebKitGTK; see
tests/web/engines.py), served from 127.0.0.1: a 10 ms heartbeat's worst gap and
p99 from the start key to the farewell, across a rising sweep, and the CPU of
the browser's processes during the sweep (their whole tree, from /proc: the
busiest process and all of them, as shares of one core). One line a figure as
the other benchmarks print (figure, what, value, unit, goal, verdict), notes on
standard error, and a screenshot of the sweep per engine when given a folder.

    python3 bench/web_engines.py --page build-web/page [--engine E]... [--screenshots DIR]
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402
import engines  # noqa: E402

SWEEP_S = 10.0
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


def run(engine, url, screenshots):
    with engines.launch(engine) as browser:
        tab = browser.open(url + "index.html")
        wait_line(tab, "Press a key")
        tab.evaluate("(() => { window.beats = []; setInterval(() => "
                     "beats.push(performance.now()), 10); })()")
        tab.press("Space")
        tab.evaluate("tonaluxTest.until(rows => rows[2].startsWith('Type of test'))")
        tab.press("Digit1")
        tab.evaluate("tonaluxTest.until(rows => parseInt(rows[4]) >= 8)")
        root = root_pid(browser)
        before, wall_before = process_tree_ticks(root), time.monotonic()
        # The sweep runs on its own while the page is left alone.
        tab.evaluate(f"new Promise(r => setTimeout(r, {SWEEP_S * 1000}))")
        after, wall_after = process_tree_ticks(root), time.monotonic()
        if screenshots:
            path = os.path.join(screenshots, f"sweep_{engine}.png")
            with open(path, "wb") as file:
                file.write(tab.screenshot())
            print(f"screenshot {path}", file=sys.stderr)
        tab.press("Space")
        tab.evaluate("tonaluxTest.until(rows => rows[4].startsWith('You ended at'))")
        tab.press("Space")
        wait_line(tab, "Press a key to run")
        gaps = tab.evaluate("beats.slice(1).map((t, i) => t - beats[i])")
    wall = wall_after - wall_before
    used = {pid: (name, ticks - before[pid][1]) for pid, (name, ticks) in after.items()
            if pid in before}
    shares = sorted(((ticks / TICKS_PER_S / wall, name) for name, ticks in used.values()),
                    reverse=True)
    gaps.sort()
    worst, p99 = gaps[-1], gaps[min(len(gaps) - 1, int(0.99 * len(gaps)))]
    figure(f"{engine}: heartbeat's worst gap, start key to farewell", f"{worst:.0f}", "ms", "100",
           worst < 100)
    print(f"note\t{engine}: heartbeat p99 {p99:.1f} ms over {len(gaps)} beats", file=sys.stderr)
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
    args = parser.parse_args()
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    with devtools.serve(args.page) as url:
        for engine in args.engine or engines.ENGINES:
            run(engine, url, args.screenshots)
    # A figure that misses its goal says so in its line; the run itself succeeded.
    return 0


if __name__ == "__main__":
    sys.exit(main())
