"""The page's kept runs in a real browser of each engine: each line read by the
command line's one rule (the cases in tests/data/kept_line_cases.json); what an
import keeps when the browser's storage is full or the page's bound is met, and
that it says so; the history view's setups, spread, marked runs and labels.

    python3 history_page_test.py --engine firefox --page build-web/page --tonalux build/tonalux \
        [Case.test_name]
"""

import datetime
import json
import math
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402

MOST_RECORDS = 5000
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                     "kept_line_cases.json")
# Check-ups as their one writer writes them, with their runs, one left part
# way, one stopped at its channels and three lines damaged (history_test.cpp
# checks that the writer makes these lines).
CHECK_UPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                         "check_up_history.jsonl")


def check_up_lines():
    with open(CHECK_UPS) as file:
        return [line.rstrip("\n") for line in file]


def label_sizes(page):
    """The CSS pixels of every text of the history view: the chart's, drawn
    at the width it is shown at, and the page's own."""
    return page.settled(
        "new Promise(r => setTimeout(r, 0)).then(() => { const chart = "
        "document.getElementById('history-chart'); const scale = "
        "chart.getBoundingClientRect().width / chart.viewBox.baseVal.width; "
        "const drawn = [...chart.querySelectorAll('text')].map(t => "
        "[t.textContent, parseFloat(getComputedStyle(t).fontSize) * scale]); "
        "const own = [...document.querySelectorAll('#history *')].filter(e => "
        "!e.closest('svg') && [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim()))"
        ".map(e => [e.textContent.slice(0, 20), parseFloat(getComputedStyle(e).fontSize)]); "
        "return drawn.concat(own); })")


def record(n, hz=12000, ear="left"):
    """The nth of a series of records, a minute apart, as a terminal writes them."""
    day, minute = divmod(n, 24 * 60)
    hour, minute = divmod(minute, 60)
    return json.dumps({"time": f"2026-{1 + day // 28:02d}-{1 + day % 28:02d}T{hour:02d}:"
                               f"{minute:02d}:00Z",
                       "outcome": "sweep", "exit_code": 0, "direction": "rising",
                       "result_hz": hz, "ear": ear, "schema": 1, "host": "terminal",
                       "version": "1.0.0", "audio": "sound_card"}, separators=(",", ":"))


def schema2(time, hz, ear="left", device="Built-in Audio", volume=40, name=None, stopped_by="key",
            dropouts=0, direction="rising"):
    """A record of schema 2, as a native host writes it, with the output's setup."""
    return json.dumps({"kind": "run", "time": time, "outcome": "sweep", "exit_code": 0,
                       "direction": direction, "result_hz": hz, "verdict": ["Fine."],
                       "stopped_by": stopped_by,
                       "output": {"rate_hz": 48000, "top_hz": 24000, "beyond_output": False,
                                  "merged_events": 0, "dropouts": dropouts, "device": device,
                                  "bus": "pci", "form_factor": "speaker", "codec": None,
                                  "volume_percent": {"sink": volume, "stream": 100}},
                       "ear": ear, "tone": "speaker", "level": {"percent": 20, "dbfs": -12},
                       "schema": 2, "host": "terminal", "version": "1.1.0",
                       "audio": "sound_card", "setup": name}, separators=(",", ":"))


def import_text(page, lines):
    """Imports the lines as a file picked by the user would; the note it gives."""
    text = "".join(line + "\n" for line in lines)
    page.evaluate("(() => { window.tonaluxImported = null; "
                  f"tonaluxHistory.importFile(new File([{json.dumps(text)}], 'export.jsonl'))"
                  ".then(() => { tonaluxImported = document.getElementById('history-note')"
                  ".textContent; }); })()")
    return page.settled("new Promise(r => { const look = () => tonaluxImported !== null ? "
                        "r(tonaluxImported) : setTimeout(look, 10); look(); })")


def kept(page):
    return page.evaluate("(localStorage.getItem('tonalux.results') || '').split('\\n')"
                         ".filter(l => l)")


def note_after_reload(page):
    """The history's note once the page has loaded again: each look waits in the
    page; a look that meets the page going away looks again."""
    for _ in range(100):
        try:
            found = page.evaluate(
                "new Promise(r => { let n = 0; const look = () => { const note = "
                "document.getElementById('history-note'); const ready = !window."
                "tonaluxBeforeReload && document.readyState === 'complete' && note && "
                "note.textContent; ready || ++n > 100 ? r(ready || null) : "
                "setTimeout(look, 10); }; look(); })")
        except Exception:  # the page went away under the look
            continue
        if found:
            return found
    raise AssertionError("the page did not load again")


class HistoryPageTest(unittest.TestCase):
    def test_each_line_read_by_the_one_rule_of_the_command_line(self):
        with open(CASES) as file:
            cases = json.load(file)
        with page_test.Page() as page:
            reads = page.evaluate(f"{json.dumps([c['line'] for c in cases])}"
                                  ".map(line => tonaluxHistory.readLine(line))"
                                  ".map(r => r.blank ? 'blank' : r.why ? r.why : "
                                  "r.checkUp ? {readCheckUp: r.checkUp} : r.run)")
        for case, read in zip(cases, reads):
            if isinstance(read, dict) and "readCheckUp" in read:
                c = read["readCheckUp"]
                read = {"check_up": c["id"], "complete": c["complete"], "channels": c["channels"],
                        "headphones": c["headphones"], "reaction_ms": c["reactionMs"],
                        "ears": [[e["ear"], None if e["median"] is None
                                  else math.floor(e["median"] + 0.5), e["grade"]]
                                 for e in c["ears"]]}
            elif isinstance(read, dict):
                check_up = read["checkUp"]
                time = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=read["time"])
                read = {"time": f"{time.year:04d}-{time:%m-%d %H:%M:%S}", "ear": read["ear"],
                        "direction": read["direction"], "result_hz": read["hz"],
                        "counted": read["hz"] is not None and read["doubt"] is None}
                if "check_up" in case["reads"]:
                    read["check_up"] = check_up
            self.assertEqual(read, case["reads"], case["case"])

    def test_an_import_past_the_browsers_storage_keeps_what_was_kept_and_says_so(self):
        with page_test.Page() as page:
            before = [record(n) for n in range(3)]
            self.assertEqual(import_text(page, before), "Imported 3 runs.")
            # The browser's own quota, met for real: a filler of this origin's
            # storage grown until the browser refuses more.
            filled = page.evaluate(
                "(() => { let size = 1 << 20, total = 0; while (size >= 16) { try { "
                "localStorage.setItem('filler' + total, 'x'.repeat(size)); total += 1; } "
                "catch (error) { size >>= 1; } } return total; })()")
            self.assertGreater(filled, 0)
            note = import_text(page, [record(n) for n in range(3, 400)])
            self.assertEqual(note, "Nothing imported: the browser refused more storage for this "
                                   "page. The 3 runs kept before are as they were.")
            self.assertEqual(kept(page), before)
            # The page keeps records as before, and says it keeps them.
            page.evaluate("(() => { window.tonaluxBeforeReload = true; "
                          "setTimeout(() => location.reload(), 0); })()")
            self.assertEqual(note_after_reload(page), "3 runs kept in this browser.")
            # A run that cannot be kept says so, and the others stay.
            page.evaluate(f"tonaluxHistory.keep({json.dumps(record(500))})")
            self.assertEqual(page.evaluate("document.getElementById('history-note').textContent"),
                             "This run could not be kept: the browser refused more storage for "
                             "this page. The 3 runs kept before are as they were.")
            self.assertEqual(kept(page), before)
            page.evaluate("Object.keys(localStorage).filter(k => k.startsWith('filler'))"
                          ".forEach(k => localStorage.removeItem(k))")
            self.assertEqual(import_text(page, [record(n) for n in range(3, 6)]),
                             "Imported 3 runs.")
            self.assertEqual(len(kept(page)), 6)

    def test_an_import_past_the_bound_keeps_the_newest_and_names_what_went(self):
        with page_test.Page() as page:
            older = [record(n) for n in range(3)]
            self.assertEqual(import_text(page, older), "Imported 3 runs.")
            newer = [record(n) for n in range(10, 10 + MOST_RECORDS)]
            # The three kept before are the oldest: they go, and the note says so.
            self.assertEqual(import_text(page, newer),
                             f"Imported {MOST_RECORDS} runs; this browser keeps the newest "
                             f"{MOST_RECORDS}, so the oldest 3 runs kept before let go.")
            self.assertEqual(kept(page), newer)
            # A file of older runs at the bound: none of it is newer, none taken.
            self.assertEqual(import_text(page, older + [record(5)]),
                             f"Imported 0 of 4 runs; this browser keeps the newest "
                             f"{MOST_RECORDS}, so the oldest 4 runs of the file let go.")
            self.assertEqual(kept(page), newer)
            # Imported twice, a file takes nothing the second time.
            self.assertEqual(import_text(page, newer[-10:]), "Imported 0 runs.")

    def test_the_view_compares_like_with_like(self):
        lines = [record(0, 15200), record(5, 14800, "right"),
                 schema2("2026-02-01T18:00:00Z", 14800),
                 schema2("2026-02-02T18:00:00Z", 14808, volume=41),
                 schema2("2026-02-03T18:00:00Z", 14792),
                 schema2("2026-02-04T18:00:00Z", 24000, stopped_by="end"),
                 schema2("2026-06-01T18:00:00Z", 14200),
                 schema2("2026-06-02T18:00:00Z", 13000, dropouts=3),
                 schema2("2026-06-03T18:00:00Z", 14210),
                 schema2("2026-06-04T18:00:00Z", 14190),
                 schema2("2026-07-01T07:00:00Z", 13900, device="WH-1000XM4", volume=60,
                         name="Phones")]
        with page_test.Page() as page:
            self.assertEqual(import_text(page, lines), "Imported 11 runs.")
            rows = page.evaluate("[...document.querySelectorAll('#history-summary tr')]"
                                 ".map(r => [...r.cells].map(c => c.textContent))")
            self.assertEqual(rows[0], ["Setup", "Ear", "Sweep", "Runs", "Latest", "Median of 5",
                                       "Spread"])
            self.assertIn(["2", "left", "rising", "6 of 8", "14190 Hz", "14210 Hz", "25 Hz"], rows)
            self.assertIn(["", "The last three against the first three: -600 Hz, beyond twice "
                               "the spread: worse (higher is better)."], rows)
            setups = page.evaluate("[...document.querySelectorAll('#history-setups li')]"
                                   ".map(l => l.textContent)")
            self.assertEqual(setups, [
                "Setup 1, native: level ?, tone ?; its output not told",
                "Setup 2, speaker 40%: level 20%, speaker tone; Built-in Audio (pci speaker), "
                "volume 40%",
                "Setup 3, Phones: level 20%, speaker tone; \"Phones\", WH-1000XM4 "
                "(pci speaker), volume 60%"])
            not_counted = page.evaluate("[...document.querySelectorAll('#history-not-counted "
                                        "li')].map(l => l.textContent.split(': ')[1])")
            self.assertEqual(not_counted, ["not counted, it played to the end, no key stopped it",
                                           "not counted, the sound dropped out"])
            self.assertEqual(page.evaluate("document.querySelectorAll('#history-chart "
                                           "[data-counted=false]').length"), 2)
            # Each ear's marker its own shape.
            shapes = page.evaluate("[...document.querySelectorAll('#history-chart "
                                   "[data-counted=true]')].map(m => m.dataset.ear + ' ' + "
                                   "m.tagName)")
            self.assertEqual(set(shapes), {"left circle", "right rect", "both path"})

    def test_time_labels_differ_and_are_readable_on_a_phone(self):
        # Two runs of today, minutes apart: the labels give their times.
        lines = [schema2("2026-03-10T09:00:00Z", 14800), schema2("2026-03-10T09:04:00Z", 14808)]
        with page_test.Page(width=390, height=844) as page:
            import_text(page, lines)
            page.evaluate("document.getElementById('history').open = true")
            sizes = page.settled(
                "new Promise(r => setTimeout(r, 0)).then(() => { const chart = "
                "document.getElementById('history-chart'); const scale = "
                "chart.getBoundingClientRect().width / chart.viewBox.baseVal.width; "
                "return [...chart.querySelectorAll('text.label')].map(t => "
                "parseFloat(getComputedStyle(t).fontSize) * scale); })")
            self.assertTrue(sizes)
            self.assertGreaterEqual(min(sizes), 12 - 1e-6, sizes)
            labels = page.evaluate("[...document.querySelectorAll('#history-chart text.label')]"
                                   ".map(t => t.textContent).filter(t => /^\\d{4}-/.test(t))")
            self.assertEqual(len(labels), 4, labels)  # two under each panel on a phone
            self.assertEqual(len(set(labels)), 2, labels)
            self.assertTrue(all(" " in label for label in labels), labels)
            # Turned to a wider window, it is drawn again at the new width.
            page.evaluate("(() => { document.getElementById('history-chart').style.width = "
                          "'600px'; window.dispatchEvent(new Event('resize')); })()")
            self.assertEqual(page.evaluate("document.getElementById('history-chart')"
                                           ".viewBox.baseVal.width"), 600)

    def test_check_ups_shown_apart_and_preferred(self):
        with page_test.Page() as page:
            self.assertEqual(import_text(page, check_up_lines()),
                             "Imported 15 runs and 3 check-ups; skipped lines 19, 20, 21.")
            page.evaluate("document.getElementById('history').open = true")
            table = lambda name: page.evaluate(
                f"[...document.querySelectorAll('#{name} tr')]"
                ".map(r => [...r.cells].map(c => c.textContent))")
            # The whole check-up stands for its setup, and says so.
            self.assertEqual(page.evaluate("document.querySelector('#history-check-up-results "
                                           "caption').textContent"),
                             "Shown for its setup: its check-up")
            self.assertEqual(table("history-check-up-results"), [
                ["Setup", "Ear", "Check-up", "Range", "Corrected", "Grade"],
                ["2", "left", "15040 Hz", "100 Hz", "15016 Hz", "good"],
                ["2", "right", "14000 Hz", "90 Hz", "13880 Hz", "good"]])
            # The single runs apart: a check-up's runs are not among them.
            summary = table("history-summary")
            self.assertEqual(page.evaluate("document.querySelector('#history-summary caption')"
                                           ".textContent"), "Single runs")
            self.assertIn(["2", "left", "rising", "2", "13100 Hz", "13050 Hz", "-"], summary)
            self.assertIn(["2", "right", "rising", "1", "12500 Hz", "12500 Hz", "-"], summary)
            self.assertEqual(len([row for row in summary if row[0] and row[0] != "Setup"]), 3)
            items = page.evaluate("[...document.querySelectorAll('#history-check-ups li')]"
                                  ".map(l => [l.dataset.state, l.textContent])")
            self.assertEqual(items, [
                ["whole", "Check-up of 2026-04-01 10:15, setup 2, complete: channels right, "
                          "headphones pass (6 of 6), reaction 300 ms; left 15040 Hz, range 100 Hz, "
                          "corrected 15016 Hz, grade good; right 14000 Hz, range 90 Hz, corrected "
                          "13880 Hz, grade good; its 6 runs shown here, not alone. Shown as its "
                          "setup's result."],
                ["part-way", "Check-up of 2026-05-01 10:05, setup 2, left part way: channels "
                             "right, headphones pass (6 of 6), reaction 300 ms; left 9040 Hz, "
                             "range 100 Hz, corrected 8920 Hz, grade good; right 1 run, no result; "
                             "its 4 runs shown here, not alone. Not taken as the result."],
                ["part-way", "Check-up of 2026-05-02 08:00, setup 3, left part way: channels "
                             "swapped, headphones not finished, reaction not measured. Not taken "
                             "as the result."]])
            # In the chart: each ear's median with its runs' reach, framed
            # where the result is whole.
            drawn = page.evaluate("[...document.querySelectorAll('#history-chart g[data-check-up]')]"
                                  ".map(g => [g.dataset.checkUp.slice(-3), g.dataset.ear, "
                                  "g.dataset.whole, !!g.querySelector('rect.frame')])")
            self.assertEqual(drawn, [["a11", "left", "true", True], ["a11", "right", "true", True],
                                     ["b22", "left", "false", False]])
            # Kept, exported and read again as the same lines.
            self.assertEqual(page.evaluate("tonaluxHistory.exportText()").splitlines(),
                             [line for n, line in enumerate(check_up_lines(), 1)
                              if n not in (19, 20, 21)])
            # The page's own check-up keeps its line as a run keeps its own.
            page.evaluate("tonaluxHistory.clear()")
            alone = check_up_lines()[17]
            page.evaluate(f"tonaluxHistory.keep({json.dumps(alone + chr(10))})")
            self.assertEqual(kept(page), [alone])
            self.assertEqual(page.evaluate("document.getElementById('history-note').textContent"),
                             "0 runs and 1 check-up kept in this browser.")

    def test_check_ups_readable_and_times_apart_on_a_phone(self):
        # Two runs in one minute: their labels still differ.
        lines = [schema2("2026-03-10T09:00:10Z", 14800), schema2("2026-03-10T09:00:50Z", 14808)]
        phones = [dict(width=390, height=844)]
        if page_test.ENGINE == "chromium":
            phones.append(dict(width=390, height=844, scale=3, phone=True))
        for window in phones:
            with self.subTest(**window), page_test.Page(**window) as page:
                import_text(page, lines + check_up_lines())
                page.evaluate("document.getElementById('history').open = true")
                sizes = label_sizes(page)
                self.assertTrue(sizes)
                small = [(text, size) for text, size in sizes if size < 12 - 1e-6]
                self.assertEqual(small, [])
                page.evaluate("tonaluxHistory.clear()")
                import_text(page, lines)
                labels = page.evaluate("[...document.querySelectorAll('#history-chart text.label')]"
                                       ".map(t => t.textContent).filter(t => /^\\d{4}-/.test(t))")
                self.assertEqual(len(labels), 4, labels)  # two under each panel on a phone
                self.assertEqual(len(set(labels)), 2, labels)
                self.assertTrue(all(re.search(r" \d\d:\d\d:\d\d$", label) for label in labels),
                                labels)


if __name__ == "__main__":
    page_test.main()
