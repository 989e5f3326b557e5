"""The page's kept runs in a real browser of each engine: what an import keeps
when the browser's storage is full or the page's bound is met, and that it
says so.

    python3 history_page_test.py --engine firefox --page build-web/page --tonalux build/tonalux \
        [Case.test_name]
"""

import datetime
import json
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402

MOST_RECORDS = 5000
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                     "kept_line_cases.json")


def record(n, hz=12000, ear="left"):
    """The nth of a series of records, a minute apart, as a terminal writes them."""
    day, minute = divmod(n, 24 * 60)
    hour, minute = divmod(minute, 60)
    return json.dumps({"time": f"2026-{1 + day // 28:02d}-{1 + day % 28:02d}T{hour:02d}:"
                               f"{minute:02d}:00Z",
                       "outcome": "sweep", "exit_code": 0, "direction": "rising",
                       "result_hz": hz, "ear": ear, "schema": 1, "host": "terminal",
                       "version": "1.0.0", "audio": "sound_card"}, separators=(",", ":"))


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
                                  ".map(r => r.blank ? 'blank' : r.why ? r.why : r.run)")
        for case, read in zip(cases, reads):
            if isinstance(read, dict):
                time = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=read["time"])
                read = {"time": f"{time.year:04d}-{time:%m-%d %H:%M:%S}", "ear": read["ear"],
                        "direction": read["direction"], "result_hz": read["hz"]}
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


if __name__ == "__main__":
    page_test.main()
