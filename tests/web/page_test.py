"""The page in a real browser of each engine (engines.py: chromium, Firefox ESR,
WebKitGTK), with the page served from 127.0.0.1. Each case starts a browser and a
server of its own.

    python3 page_test.py --engine firefox --page build-web/page --tonalux build/tonalux \
        [Case.test_name]
"""

import argparse
import base64
import cmath
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

# No compiled cache beside the sources, where globs of the build would meet it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
import engines  # noqa: E402
import png_pixels  # noqa: E402

PAGE = None
TONALUX = None
ENGINE = "chromium"
TIMER_HZ = 1193182
STAND_IN = "C:\\>TONALUX"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Page.settled: slices of at least 5 s, 150 s in all, and pieces of 64 Ki
# characters, each far from the driver's timeout and any message limit.
SETTLE_LOOKS = 500
SETTLE_SLICES = 30
SETTLE_PIECE = 1 << 16


def project_constant(header, name):
    """A number a header of the project defines (inline constexpr), so that
    the tests never restate it."""
    with open(os.path.join(SOURCE, header)) as file:
        match = re.search(rf"\b{name}\s*=\s*([0-9.]+)", file.read())
    return float(match.group(1))


# How long a tone takes to start from silence and to stop to it.
RAMP_S = project_constant("platform/host/audio/tone_synth.h", "kStartStopRampMs") / 1000


def headless(*args):
    """A run of the headless host from the same stand-in screen as the page."""
    with tempfile.TemporaryDirectory(prefix="tonalux_web_") as folder:
        user = os.path.join(folder, "user.txt")
        with open(user, "w") as file:
            file.write(STAND_IN + "\n")
        report = os.path.join(folder, "report.json")
        picture = os.path.join(folder, "end.png")
        run = subprocess.run([TONALUX, "--headless", "--user-screen", user, "--cursor", "1,2",
                              "--report", report, "--screenshot", picture, *args],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        with open(report) as file:
            result = json.load(file)
        result["returncode"] = run.returncode
        result["picture"] = png_pixels.read_rgba(picture)
        return result


def row_texts(cells):
    return ["".join(chr(c & 0xFF) for c in cells[row * 80:(row + 1) * 80]) for row in range(25)]


def row_attrs(cells):
    return ["".join(f"{c >> 8:02X}" for c in cells[row * 80:(row + 1) * 80]) for row in range(25)]


class Page:
    """The page open in a browser of its own."""

    def __init__(self, query="", folder=None, sound=True, browser=None, **window):
        """In a browser of its own, or in a new tab of `browser`; `window`: the
        size and kind of window (engines' Browser.open)."""
        self.server = devtools.serve(folder or PAGE)
        self.url = self.server.__enter__()
        self.own_browser = browser is None
        try:
            self.browser = engines.launch(ENGINE, sound=sound) if self.own_browser else browser
        except BaseException:
            self.server.__exit__(None, None, None)
            raise
        self.tab = self.browser.open(self.url + "index.html" + query, **window)
        # The program has started once its stand-in screen asks for a key.
        self.evaluate("new Promise(r => { const look = () => document.getElementById('line')"
                      ".textContent.startsWith('Press a key') || document.getElementById('line')"
                      ".className === 'refusal' ? r() : setTimeout(look, 10); look(); })")

    def evaluate(self, expression):
        return self.tab.evaluate(expression)

    def settled(self, expression):
        """The value of page code that takes a while (a capture, on a busy
        machine): waited for in slices, each answered well within the driver's
        timeout, and fetched in pieces, so no one answer is long or large."""
        self.evaluate("(() => { window.tonaluxSettled = null; Promise.resolve()"
                      f".then(() => {expression}).then(v => JSON.stringify(v ?? null), e => "
                      "JSON.stringify({threw: String(e)})).then(t => { tonaluxSettled = t; }); })()")
        for _ in range(SETTLE_SLICES):
            # Each slice gives up after SETTLE_LOOKS turns of at least 10 ms.
            if self.evaluate("new Promise(r => { let n = 0; const look = () => "
                             "tonaluxSettled !== null || ++n > %d ? r(tonaluxSettled !== null) : "
                             "setTimeout(look, 10); look(); })" % SETTLE_LOOKS):
                break
        else:
            raise AssertionError(f"{expression} did not settle")
        length = self.evaluate("tonaluxSettled.length")
        text = "".join(self.evaluate(f"tonaluxSettled.slice({at}, {at + SETTLE_PIECE})")
                       for at in range(0, length, SETTLE_PIECE))
        value = json.loads(text)
        if isinstance(value, dict) and set(value) == {"threw"}:
            raise AssertionError(f"{expression} threw: {value['threw']}")
        return value

    def line(self):
        return self.evaluate("document.getElementById('line').textContent")

    def key(self, code, shift=False):
        """A key pressed and let go, by its place (KeyboardEvent.code)."""
        self.tab.press(code, shift)

    def focused(self):
        """The focused element: its id, or its tag and text."""
        return self.evaluate("(e => e.id || e.tagName + ':' + (e.name || e.textContent.trim()))"
                             "(document.activeElement)")

    def type(self, character):
        self.key("Digit" + character if character.isdigit() else "Key" + character.upper())

    def until(self, predicate_js):
        """The shown screen's rows once the predicate (of rows) holds."""
        return self.settled(f"tonaluxTest.until(rows => {predicate_js})")

    def shown_cells(self):
        return self.evaluate("tonaluxTest.shownCells()")

    def start(self):
        self.key("Space")
        return self.until("rows[2].startsWith('Type of test')")

    def reload(self):
        """Reloads the page and waits for the new one to take a key; marked,
        so that the page that answers is the new one."""
        self.evaluate("(window.tonaluxOld = true) && setTimeout(() => location.reload(), 0) "
                      "&& true")
        for _ in range(SETTLE_SLICES * SETTLE_LOOKS):
            try:
                if self.evaluate("!window.tonaluxOld && document.getElementById('line')"
                                 ".textContent.startsWith('Press a key')"):
                    return
            except Exception:  # between the two documents
                pass
        raise AssertionError("the page did not load again")

    def ended(self):
        """The exit codes of the runs once one has ended."""
        self.settled("new Promise(r => { const look = () => tonaluxTest.ended.length ? r() "
                     ": setTimeout(look, 10); look(); })")
        return self.evaluate("tonaluxTest.ended")

    def close(self):
        if self.own_browser:
            self.browser.close()
        else:
            self.tab.close()
        self.server.__exit__(None, None, None)

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        try:
            # Every case ends with no error that no handler caught.
            if kind is None:
                errors = self.evaluate("tonaluxTest.errors")
                if errors:
                    raise AssertionError(f"script errors in {ENGINE}: {errors}")
        finally:
            self.close()


def channels(captured):
    """The left and right samples of a capture of the worklet's output."""
    raw = base64.b64decode(captured["base64"])
    frames = len(raw) // 8
    return (struct.unpack(f"<{frames}f", raw[:frames * 4]),
            struct.unpack(f"<{frames}f", raw[frames * 4:]))


def shown_frequency(rows):
    match = re.match(r"\s*(\d+)\s", rows[4])
    return int(match.group(1)) if match else None


class PageTest(unittest.TestCase):
    def test_menu_canvas_equals_the_headless_picture(self):
        want = headless()
        self.assertEqual(want["returncode"], 3, "the headless run should wait at the menu")
        width, height, pixels = want["picture"]
        with Page() as page:
            self.assertIn("Press a key to start", page.line())
            page.start()
            canvas = base64.b64decode(page.evaluate("tonaluxTest.canvas()"))
            self.assertEqual(len(canvas), width * height * 4)
            differing = sum(1 for i in range(0, len(canvas), 4) if canvas[i:i + 4] != pixels[i:i + 4])
            self.assertEqual(differing, 0, f"{differing} pixels differ from the headless picture")
            # The keys a browser acts on itself reach the program instead,
            # while its screen has the focus.
            page.evaluate("(() => { window.prevented = []; window.addEventListener('keydown', "
                          "e => prevented.push(e.code + ':' + e.defaultPrevented)); })()")
            for code in ["F1", "F5", "Backspace"]:
                page.key(code)
            self.assertEqual(page.evaluate("prevented"), ["F1:true", "F5:true", "Backspace:true"])
            self.assertEqual(page.focused(), "frame")
            self.assertTrue(page.evaluate("location.pathname.endsWith('index.html')"))
            # A key by its place: the digit row's 3 switches the display off.
            page.type("3")
            rows = page.until("rows[2].includes('FALSE')")
            self.assertEqual(rows[2].rstrip(), "Type of test: [1] Low to High [2] High to Low "
                             "[3] Display: FALSE [ESC] quits")

    def test_tab_leaves_the_screen_for_the_page_and_shift_tab_comes_back(self):
        with Page() as page:
            # The screen has the focus from the start, and says how to leave it.
            self.assertEqual(page.focused(), "frame")
            how = page.evaluate("document.getElementById(document.getElementById('frame')"
                                ".getAttribute('aria-describedby')).textContent")
            self.assertIn("Tab leaves it, Shift+Tab comes back", " ".join(how.split()))
            page.start()
            # Tab leaves for the program's buttons; Enter on one is its key.
            page.key("Tab")
            self.assertEqual(page.focused(), "BUTTON:1 Low to High")
            page.key("Enter")
            page.until("(n => n >= 200)(parseInt(rows[4]))")
            # Shift+Tab comes back, and the program's keys reach it again: a
            # Space stops the sweep, no Shift left held by the way back.
            page.key("Tab", shift=True)
            self.assertEqual(page.focused(), "frame")
            page.key("Space")
            rows = page.until("rows[4].startsWith('You ended at ')")
            page.until("rows[6].trim().length === 1")
            page.key("Space")
            page.until("rows[2].startsWith('Type of test')")
            page.key("Escape")
            self.assertEqual(page.ended(), [0])
            # On to the history view: Enter opens it, and on Export exports the run.
            seen = []
            for _ in range(12):
                page.key("Tab")
                seen.append(page.focused())
                if seen[-1].startswith("SUMMARY"):
                    page.key("Enter")
                if seen[-1] == "history-export":
                    break
            self.assertIn("history-export", seen, seen)
            self.assertTrue(page.evaluate("document.getElementById('history').open"))
            self.assertEqual(seen[seen.index("history-export") - 1], "INPUT:ear", seen)
            page.evaluate("(() => { const make = URL.createObjectURL; "
                          "URL.createObjectURL = blob => { URL.createObjectURL = make; "
                          "blob.text().then(t => { window.tonaluxExported = t; }); "
                          "return make(blob); }; })()")
            page.key("Enter")
            text = page.evaluate("new Promise(r => { const look = () => window.tonaluxExported "
                                 "!== undefined ? r(tonaluxExported) : setTimeout(look, 10); "
                                 "look(); })")
            self.assertEqual(json.loads(text.splitlines()[0])["result_line"], rows[4].rstrip())
            # Back to the screen the way it came, past every control (and, in
            # Firefox, the open view's scrolling box), where a key runs the
            # test again.
            back = []
            while len(back) <= len(seen) and "frame" not in back:
                page.key("Tab", shift=True)
                back.append(page.focused())
            self.assertEqual(back[-1], "frame", (seen, back))
            page.start()

    def test_the_sound_check_plays_left_right_then_both_and_a_key_then_runs(self):
        with Page() as page:
            # Reached by the keyboard, as every control of the page is.
            for _ in range(5):
                page.key("Tab")
            self.assertEqual(page.focused(), "sound-check")
            page.key("Enter")
            said = page.settled("new Promise(r => { const look = () => { const t = document"
                                ".getElementById('line').textContent; /^(Sound check: left|"
                                "tonalux)/.test(t) ? r(t) : setTimeout(look, 10); }; look(); })")
            self.assertEqual(said, "Sound check: left: 1000 Hz.")
            rate = page.evaluate("tonaluxTest.latency().rate")
            # The three parts take about 3.5 s; a busy engine may say "left"
            # a while before the worklet plays it.
            captured = page.settled(f"tonaluxTest.capture({round(rate * 4.5)})")
            line = page.settled("new Promise(r => { const look = () => { const t = document"
                                ".getElementById('line').textContent; t.startsWith('Sound check "
                                "done') ? r(t) : setTimeout(look, 10); }; look(); })")
            self.assertRegex(line, rf"^Sound check done: {rate} Hz, \d+ ms to the output, tones "
                             rf"up to {rate // 2} Hz\. Press a key to start the hearing test\.$")
            self.assertEqual(page.focused(), "frame")
            page.start()
        left, right = channels(captured)
        self.assertEqual(captured["dropped"], 0)
        # Each 10 ms of the capture: which ears sound.
        step = rate // 100
        kinds = []
        for at in range(0, len(left) - step, step):
            ears = (any(v != 0.0 for v in left[at:at + step]),
                    any(v != 0.0 for v in right[at:at + step]))
            kind = {(True, False): "left", (False, True): "right", (True, True): "both"}.get(ears)
            if kinds and kinds[-1][0] == kind:
                kinds[-1][1] += 1
            else:
                kinds.append([kind, 1])
        parts = [(kind, count) for kind, count in kinds if kind]
        self.assertEqual([kind for kind, _ in parts], ["left", "right", "both"], kinds)
        # A second each and its stop's ramp, the first caught after it began;
        # an edge may fall into the step beside.
        steps = 100 + round(RAMP_S * 100)
        for kind, count in parts[1:]:
            self.assertLessEqual(abs(count - steps), 2, kinds)
        self.assertLessEqual(parts[0][1], steps + 2, kinds)
        # The same level in each ear, at 1 kHz.
        peaks = [max(abs(v) for v in left[:len(left) // 2]), max(abs(v) for v in right)]
        self.assertAlmostEqual(peaks[0], peaks[1], delta=peaks[0] * 0.01)

    def test_a_sound_the_browser_suspends_is_resumed_and_a_failed_resume_said(self):
        with Page() as page:
            # iOS Safari's audio session, where the engine has none: asked
            # for playback at the first key, past the ring/silent switch.
            page.evaluate("'audioSession' in navigator || Object.defineProperty(navigator, "
                          "'audioSession', {value: {type: 'auto'}, configurable: true})")
            page.start()
            self.assertEqual(page.evaluate("navigator.audioSession.type"), "playback")
            # Suspended by the browser, as iOS does for a call: resumed at once.
            page.evaluate("tonaluxTest.context().suspend()")
            self.assertTrue(page.settled("new Promise(r => { const look = () => tonaluxTest"
                                         ".context().state === 'running' ? r(true) : "
                                         "setTimeout(look, 10); look(); })"))
            # A resume refused is said, and the next key tries again.
            before = page.line()
            page.evaluate("(() => { const c = tonaluxTest.context(); c.resume = () => "
                          "Promise.reject(new Error('taken by a call')); c.suspend(); })()")
            said = page.settled("new Promise(r => { const look = () => { const t = document"
                                ".getElementById('line').textContent; t.startsWith('tonalux:') ? "
                                "r(t) : setTimeout(look, 10); }; look(); })")
            self.assertEqual(said, "tonalux: the sound stopped (taken by a call): press a key or "
                                   "tap the screen to go on.")
            page.evaluate("delete tonaluxTest.context().resume")
            page.key("Space")
            self.assertTrue(page.settled("new Promise(r => { const look = () => tonaluxTest"
                                         ".context().state === 'running' ? r(true) : "
                                         "setTimeout(look, 10); look(); })"))
            self.assertEqual(page.line(), before)
            # And the run goes on: the menu's Esc ends it.
            page.key("Escape")
            self.assertEqual(page.ended(), [0])

    def test_the_page_answers_from_the_start_key_to_the_farewell(self):
        with Page() as page:
            # A 10 ms heartbeat: a page that stops answering misses its beats.
            page.evaluate("(() => { window.beats = []; setInterval(() => "
                          "beats.push(performance.now()), 10); })()")
            page.start()
            page.key("Escape")
            self.assertEqual(page.ended(), [0])
            worst_ms = page.evaluate("beats.slice(1).reduce((w, t, i) => Math.max(w, t - beats[i]), 0)")
        print(f"{ENGINE}: the heartbeat's worst gap {worst_ms:.0f} ms", file=sys.stderr)
        # A freeze, as the screen copies waiting on a coarse clock made (1.5 s to
        # 9 s); the 100 ms goal is the benchmark's (bench/web_page.py).
        self.assertLess(worst_ms, 1000, "the page stopped answering")

    def test_the_cursor_blinks_on_the_stand_in_and_final_screens(self):
        def changed_cells(page):
            """The cells (column, row) that differ between the pictures the canvas
            was sent at two turns in a row, compared in the page: a picture takes
            the protocol longer than a turn."""
            return {tuple(cell) for cell in page.evaluate("""new Promise(r => {
                const copies = [];
                let seen = tonaluxTest.presents;
                const look = () => {
                  if (tonaluxTest.presents !== seen) {
                    seen = tonaluxTest.presents;
                    const at = Module._tonalux_picture();
                    copies.push(Module.HEAPU8.slice(at, at + 720 * 400 * 4));
                  }
                  if (copies.length < 2) return setTimeout(look, 5);
                  const cells = new Set();
                  for (let i = 0; i < copies[0].length; ++i) {
                    if (copies[0][i] !== copies[1][i]) cells.add(`${(i % 2880 >> 2) / 9 | 0},${i / 2880 / 16 | 0}`);
                  }
                  r([...cells].map(cell => cell.split(',').map(Number)));
                };
                look();
              })""")}

        with Page() as page:
            # Below the prompt, where DOS leaves it.
            self.assertEqual(changed_cells(page), {(0, 1)})
            page.start()
            page.key("Escape")
            self.assertEqual(page.ended(), [0])
            final = changed_cells(page)
            self.assertEqual(len(final), 1, f"the cells that turned: {final}")

    def test_a_stopped_rising_sweep_gives_the_headless_result_and_verdict(self):
        with Page() as page:
            page.start()
            page.type("1")
            page.until("(n => n >= 400)(parseInt(rows[4]))")
            page.key("Space")
            rows = page.until("rows[4].startsWith('You ended at ')")
            cells = page.evaluate("tonaluxTest.cells()")
        shown = int(rows[4].split()[3])
        self.assertEqual(shown % 8, 0)
        # The headless host stopped at the same frequency: its key time found
        # by halving, as the result only grows with it.
        low, high = 0, 60_000
        found = None
        while low <= high:
            middle = (low + high) // 2
            result = headless("--keys", f"1@0 space@{middle}", "--max-ms", str(middle + 2000))
            text = result["screens"][-1]["text"]
            reached = int(text[4].split()[3])
            if reached == shown:
                found = result
                break
            if reached < shown:
                low = middle + 1
            else:
                high = middle - 1
        self.assertIsNotNone(found, f"no headless run stops at {shown} Hz")
        screen = found["screens"][-1]
        page_texts, page_attrs = row_texts(cells), row_attrs(cells)
        # The result row and the verdict's (row 7 holds the spinner).
        for row in (4, 5):
            self.assertEqual(page_texts[row].rstrip(), screen["text"][row].rstrip(), f"row {row + 1}")
            self.assertEqual(page_attrs[row], screen["attr"][row], f"row {row + 1}'s colours")

    def test_a_sweeps_step_wakes_the_page_once_not_in_a_spin(self):
        with Page() as page:
            page.start()
            # The program's waits, and its steps (each a tone to the worklet).
            page.evaluate("(() => { window.waits = 0; window.steps = 0; const p = Module.page; "
                          "const wait = p.awaitEvent, post = p.postTone; "
                          "p.awaitEvent = ms => { waits += 1; return wait(ms); }; "
                          "p.postTone = (s, d) => { steps += 1; post(s, d); }; })()")
            page.type("1")
            page.until("(n => n >= 400)(parseInt(rows[4]))")
            waits, steps = page.evaluate("[waits, steps]")
            page.key("Escape")
        # A step is one wait; the cursor's turns and the frames add a few.
        # A timer that ends before the wait (setTimeout drops a fraction of a
        # millisecond) made the program wait again and again in waits of 0 ms.
        self.assertGreaterEqual(steps, 40)
        self.assertLessEqual(waits, 2 * steps, f"{waits} waits for {steps} steps")

    def test_the_worklet_plays_the_tone_band_limited_and_silence_as_zeros(self):
        divisor = 170  # about 7019 Hz: a naive square wave's 5th harmonic would fold to 9 kHz
        with Page() as page:
            page.start()
            result = page.settled(f"tonaluxTest.tone({divisor}, 0.5, 1.0)")
        left, right = channels(result)
        frames = len(left)
        rate = result["rate"]
        self.assertEqual(result["dropped"], 0)
        on, off = result["on"] - result["start"], result["off"] - result["start"]
        self.assertGreater(on, 0, "the capture should begin before the tone")
        self.assertLess(off + rate * 0.1, frames, "the capture should end after the tone")
        self.assertEqual(left, right, "both ears play the same")
        sounding = [i for i, value in enumerate(left) if value != 0.0]
        # Sample-exact: the tone starts at its sample (whose wave is at phase
        # zero, so the first value that is not zero is the next) and ends with its ramp.
        self.assertIn(sounding[0] - on, (0, 1))
        ramp = round(rate * RAMP_S)
        self.assertLessEqual(abs(sounding[-1] - (off + ramp)), 2)
        self.assertTrue(all(value == 0.0 for value in left[:on]))
        self.assertTrue(all(value == 0.0 for value in left[sounding[-1] + 1:]),
                        "silence is exact zeros")

        want_hz = TIMER_HZ / divisor
        steady = left[on + ramp * 2:off - ramp]
        # The frequency from the rising zero crossings, interpolated.
        crossings = [i + steady[i] / (steady[i] - steady[i + 1])
                     for i in range(len(steady) - 1) if steady[i] < 0.0 <= steady[i + 1]]
        measured_hz = rate * (len(crossings) - 1) / (crossings[-1] - crossings[0])
        self.assertLess(abs(measured_hz / want_hz - 1), 0.001,
                        f"{measured_hz:.2f} Hz played for {want_hz:.2f} Hz")

        # Nothing but the odd harmonics below the Nyquist frequency.
        size = 1 << 14
        piece = steady[:size]
        window = [0.35875 - 0.48829 * math.cos(2 * math.pi * i / size) +
                  0.14128 * math.cos(4 * math.pi * i / size) -
                  0.01168 * math.cos(6 * math.pi * i / size) for i in range(size)]
        spectrum = fft([complex(a * w) for a, w in zip(piece, window)])
        magnitude = [abs(v) for v in spectrum[:size // 2]]
        peak = max(magnitude)
        bin_hz = rate / size
        harmonics = [n * want_hz for n in range(1, 1000, 2) if n * want_hz < rate / 2]
        worst = max(m for b, m in enumerate(magnitude)
                    if all(abs(b * bin_hz - h) > 6 * bin_hz for h in harmonics) and b > 6)
        below_db = 20 * math.log10(worst / peak)
        print(f"the strongest component besides the tone's harmonics: {below_db:.1f} dB",
              file=sys.stderr)
        self.assertLess(below_db, -80, "a component other than the tone's harmonics: folded back")

    def test_a_hidden_page_silences_the_speaker_and_holds_the_clock(self):
        with Page() as page:
            page.start()
            page.type("1")
            page.until("(n => n >= 200)(parseInt(rows[4]))")
            if not page.tab.hide():
                self.skipTest(f"the {ENGINE} driver cannot hide a page")
            page.evaluate("new Promise(r => { const look = () => document.hidden ? r() "
                          ": setTimeout(look, 10); look(); })")
            before = shown_frequency(row_texts(page.evaluate("tonaluxTest.cells()")))
            quiet = page.settled("tonaluxTest.capture(22050)")
            after = shown_frequency(row_texts(page.evaluate("tonaluxTest.cells()")))
            left, right = channels(quiet)
            # The silence is placed behind the worklet's delay, and ramps down:
            # the capture's first 50 ms may still sound.
            settled = 2205
            self.assertTrue(all(v == 0.0 for v in left[settled:] + right[settled:]),
                            "the speaker should be silent while the page is hidden")
            self.assertEqual(before, after, "the sweep should not go on while hidden")
            page.tab.show()
            page.evaluate("new Promise(r => { const look = () => document.hidden ? "
                          "setTimeout(look, 10) : r(); look(); })")
            page.until(f"(n => n > {after})(parseInt(rows[4]))")
            loud = page.settled("tonaluxTest.capture(4410)")
            self.assertTrue(any(v != 0.0 for v in channels(loud)[0]), "the sweep sounds again")

    def test_a_sweep_reads_the_contexts_clock_about_once_a_second(self):
        # Firefox answers each read with a round trip to its sound process,
        # which can deadlock: a read a tone froze the page now and then.
        with Page() as page:
            page.evaluate("""(() => {
                window.clockReads = {stamp: 0, latency: 0};
                const proto = AudioContext.prototype;
                const stamp = proto.getOutputTimestamp;
                proto.getOutputTimestamp = function () { clockReads.stamp++; return stamp.call(this); };
                const latency = Object.getOwnPropertyDescriptor(proto, 'outputLatency');
                Object.defineProperty(proto, 'outputLatency', {configurable: true,
                    get() { clockReads.latency++; return latency.get.call(this); }});
            })()""")
            page.start()
            page.type("1")
            page.until("(n => n >= 100)(parseInt(rows[4]))")
            before = page.evaluate("({...clockReads, at: tonaluxTest.context().currentTime})")
            page.until("(n => n >= 1500)(parseInt(rows[4]))")
            after = page.evaluate("({...clockReads, at: tonaluxTest.context().currentTime})")
            seconds = after["at"] - before["at"]
            self.assertGreater(seconds, 1, (before, after))
            for kind in ("stamp", "latency"):
                reads = after[kind] - before[kind]
                self.assertLessEqual(reads, seconds + 2,
                                     f"{reads} {kind} reads in {seconds:.1f} s of a sweep")

    def test_bad_settings_in_the_address_are_refused_with_one_line(self):
        cases = [
            ("?volume=200", "tonalux: volume wants a whole number from 0 to 100, not '200'"),
            ("?volume=-1", "tonalux: volume wants a whole number from 0 to 100, not '-1'"),
            ("?tone=square", "tonalux: tone wants speaker or sine, not 'square'"),
            ("?ear=middle", "tonalux: ear wants both, left or right, not 'middle'"),
            ("?volum=5", "tonalux: the page takes volume, level, tone, ear, setup and check-up-seed, not 'volum'"),
            ("?tones=t.csv", "tonalux: the page takes volume, level, tone, ear, setup and check-up-seed, not 'tones'"),
            ("?volume=10&volume=90", "tonalux: volume is given 2 times: give it once"),
            ("?level=-40&volume=20", "tonalux: level and volume both set the loudness: give one"),
            ("?level=-5", "tonalux: level wants dBFS from -100 to -6, such as -40 or -32.5, "
                          "not '-5'"),
            ("?level=-4e1", "tonalux: level wants dBFS from -100 to -6, such as -40 or -32.5, "
                            "not '-4e1'"),
            ("?ear=%0A", "tonalux: ear wants both, left or right, not '\\n'"),
            ("?volume=", "tonalux: volume wants a whole number from 0 to 100, not ''"),
            ("?volume=5x", "tonalux: volume wants a whole number from 0 to 100, not '5x'"),
            ("?volume=+5", "tonalux: volume wants a whole number from 0 to 100, not ' 5'"),
            ("?tone=SINE", "tonalux: tone wants speaker or sine, not 'SINE'"),
            ("?ear=%zz", "tonalux: the address's settings cannot be read at 'ear=%zz'"),
        ]
        # One browser, a tab a case.
        with engines.launch(ENGINE) as browser:
            for query, line in cases:
                with self.subTest(query=query), Page(query, browser=browser) as page:
                    self.assertEqual(page.line(), line)
            # The command line's rules: what it takes, the page takes.
            for query in ("?volume=35&tone=sine&ear=left", "?volume=-0",
                          "?level=-99.99999999999999", "?level=-6.000000000000001&ear=right"):
                with self.subTest(query=query), Page(query, browser=browser) as page:
                    self.assertIn("Press a key to start", page.line())

    def test_the_address_sets_the_level_and_ear_the_worklet_plays(self):
        divisor = 1193  # about 1000 Hz
        with Page("?level=-40&tone=sine&ear=left") as page:
            page.start()
            result = page.settled(f"tonaluxTest.tone({divisor}, 0.5, 1.0)")
        left, right = channels(result)
        rate = result["rate"]
        ramp = round(rate * RAMP_S)
        on, off = result["on"] - result["start"], result["off"] - result["start"]
        # A busy engine may start the capture after the tone: its steady part
        # is what the capture holds of it.
        steady = left[max(on, 0) + ramp * 2:min(off - ramp, len(left))]
        self.assertGreater(len(steady), rate * 0.1, f"the capture holds too little of the tone: "
                           f"on {on}, off {off}, {len(left)} frames")
        # A sine's peak is its fundamental's: -40 dBFS is 0.01 of full scale.
        peak = max(abs(v) for v in steady)
        self.assertLess(abs(20 * math.log10(peak) + 40), 0.05, f"the peak is {peak}")
        self.assertTrue(all(v == 0.0 for v in right), "the right ear is silent")

    def test_no_sound_device_is_said_in_one_line_and_the_page_stops(self):
        with Page(sound=False) as page:
            page.key("Space")
            page.evaluate("new Promise(r => { const look = () => document.getElementById('line')"
                          ".className === 'refusal' ? r() : setTimeout(look, 10); look(); })")
            self.assertEqual(page.line(), "tonalux: no sound: the browser started no sound output "
                             "in 5 s: is there a sound device? Reload the page to try again.")
            # Stopped: no run began, and a key starts none.
            page.key("Digit1")
            self.assertTrue(row_texts(page.shown_cells())[0].startswith(STAND_IN))
            self.assertEqual(page.evaluate("tonaluxTest.ended"), [])

    def test_pause_break_is_ctrl_break_and_ends_the_run(self):
        with Page() as page:
            page.start()
            page.key("Pause")
            self.assertEqual(page.ended(), [255])
            self.assertIn("exit code 255", page.line())
            self.assertIn("run the test again", page.line())

    def test_the_farewell_ends_a_run_and_a_key_runs_it_again(self):
        with Page() as page:
            first_row = None
            for run in range(1, 4):
                with self.subTest(run=run):
                    page.start()
                    page.key("Escape")
                    page.evaluate(f"new Promise(r => {{ const look = () => tonaluxTest.ended.length "
                                  f">= {run} ? r() : setTimeout(look, 10); look(); }})")
                    self.assertEqual(page.evaluate("tonaluxTest.ended"), [0] * run)
                    rows = row_texts(page.shown_cells())
                    self.assertTrue(rows[0].startswith(STAND_IN))
                    self.assertIn("Thanks for using", rows[1])
                    self.assertIn("run the test again", page.line())
                    # The prompt's row drawn on every run, in the program's
                    # picture and on the canvas.
                    picture = base64.b64decode(page.evaluate("tonaluxTest.canvas()"))
                    row = picture[:720 * 16 * 4]
                    first_row = first_row or row
                    self.assertEqual(row, first_row)
                    self.assertGreater(sum(1 for i in range(0, len(row), 4) if row[i] > 0x80), 100)
                    lit = page.evaluate(
                        "(() => { const c = document.getElementById('screen'); "
                        "const d = c.getContext('2d').getImageData(0, 0, c.width, "
                        "Math.floor(c.height / 25)).data; let n = 0; "
                        "for (let i = 0; i < d.length; i += 4) n += d[i] > 0x80; return n; })()")
                    self.assertGreater(lit, 100, "no lit pixel in the canvas's first row")
                    # The record's latency: the placing behind the program and
                    # the context's own, as the browser says it now.
                    kept = page.evaluate("tonaluxHistory.records()")[-1]["output"]["latency_ms"]
                    context = page.evaluate("tonaluxTest.latency()")
                    want = 12 + 1000 * (context["base"] + (context["output"] or 0))
                    self.assertLess(abs(kept - want), 2, f"{kept} ms kept, {want:.1f} ms wanted")
            # The key that starts a run is not passed on: a 1 that reached the
            # menu would start the rising sweep, and the 3 after it would stop it.
            page.type("1")
            page.until("rows[2].startsWith('Type of test')")
            page.type("3")
            rows = page.until("rows[2].includes('FALSE')")
            self.assertEqual(rows[3].strip(), "")

    def test_a_run_is_kept_in_the_browser_exported_imported_and_cleared(self):
        with Page() as page:
            self.assertEqual(page.evaluate("tonaluxHistory.records().length"), 0)
            page.start()
            page.type("1")
            page.until("(n => n >= 400)(parseInt(rows[4]))")
            page.key("Space")
            rows = page.until("rows[4].startsWith('You ended at ')")
            shown = int(rows[4].split()[3])
            page.until("rows[6].trim().length === 1")
            page.key("Space")
            self.assertEqual(page.ended(), [0])
            # The sweep's record, in the schema every host writes, kept in the browser.
            records = page.evaluate("tonaluxHistory.records()")
            self.assertEqual(len(records), 1, records)
            kept = records[0]
            for field, value in [("schema", 2), ("host", "page"), ("audio", "sound_card"),
                                 ("outcome", "sweep"), ("direction", "rising"),
                                 ("result_hz", shown), ("ear", "both"), ("exit_code", 0)]:
                self.assertEqual(kept.get(field), value, f"{field} in {kept}")
            self.assertEqual(kept["result_line"], f"You ended at {shown}")
            self.assertTrue(kept["verdict"], kept)
            self.assertRegex(kept["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            stored = page.evaluate("localStorage.getItem('tonalux.results')")
            # Exported as the .jsonl file the button downloads: the lines kept.
            exported = page.evaluate(
                "new Promise(resolve => { const make = URL.createObjectURL; "
                "URL.createObjectURL = blob => { URL.createObjectURL = make; "
                "blob.text().then(resolve); return make(blob); }; "
                "document.getElementById('history-export').click(); })")
            self.assertEqual(exported, stored)
            self.assertEqual(json.loads(exported.splitlines()[0]), kept)
            self.assertEqual(page.evaluate("document.querySelector('a[download]')"), None)
            # A desktop's file imported: its records join, by time, a damaged
            # line named and skipped, a record already kept not taken twice.
            desktop = {"time": "2026-01-05T10:00:00Z", "outcome": "sweep", "exit_code": 0,
                       "direction": "rising", "result_hz": 15200, "ear": "left", "schema": 1,
                       "host": "terminal", "version": "1.0.0", "audio": "sound_card"}
            text = json.dumps(desktop) + "\n{\"time\":\"2026-01-0\n" + exported
            # Picked in the file input, as a user's file reaches its change handler.
            page.evaluate("(() => { const files = new DataTransfer(); "
                          f"files.items.add(new File([{json.dumps(text)}], 'desktop.jsonl')); "
                          "const picker = document.getElementById('history-import-file'); "
                          "picker.files = files.files; "
                          "picker.dispatchEvent(new Event('change')); })()")
            note = page.evaluate(
                "new Promise(r => { const look = () => { const t = document.getElementById("
                "'history-note').textContent; t.startsWith('Imported') ? r(t) : "
                "setTimeout(look, 10); }; look(); })")
            self.assertEqual(note, "Imported 1 run; skipped line 2.")
            records = page.evaluate("tonaluxHistory.records()")
            self.assertEqual([r["host"] for r in records], ["terminal", "page"])
            # The summary and the chart: a row and a line per ear.
            summary = page.evaluate("[...document.querySelectorAll('#history-summary tr')]"
                                    ".filter(r => !r.classList.contains('verdict'))"
                                    ".map(r => [...r.cells].map(c => c.textContent))")
            self.assertEqual(summary[0], ["Setup", "Ear", "Sweep", "Runs", "Latest",
                                          "Median of 5", "Spread"])
            # The desktop's run and the page's are two setups.
            self.assertEqual([row[:5] for row in summary[1:]],
                             [["1", "left", "rising", "1", "15200 Hz"],
                              ["2", "both", "rising", "1", f"{shown} Hz"]])
            lines = page.evaluate("[...document.querySelectorAll('#history-chart polyline')]"
                                  ".map(p => p.dataset.ear + ' ' + p.dataset.direction)")
            self.assertEqual(lines, ["left rising", "both rising"])
            # The next run plays to the ear chosen between runs; the program
            # stays as it is.
            page.evaluate("document.querySelector('input[name=ear][value=left]').click()")
            page.start()
            page.key("Escape")
            page.evaluate("new Promise(r => { const look = () => tonaluxTest.ended.length > 1 "
                          "? r() : setTimeout(look, 10); look(); })")
            last = page.evaluate("tonaluxHistory.records()")[-1]
            self.assertEqual((last["outcome"], last["ear"]), ("quit", "left"))
            # Cleared: nothing kept.
            page.evaluate("(() => { window.confirm = () => true; "
                          "document.getElementById('history-clear').click(); })()")
            self.assertEqual(page.evaluate("tonaluxHistory.records().length"), 0)
            self.assertEqual(page.evaluate("localStorage.getItem('tonalux.results')"), "")

    def test_the_setup_name_and_the_ear_are_kept_across_a_reload(self):
        with Page() as page:
            page.evaluate("(() => { const name = document.getElementById('setup-name'); "
                          "name.value = 'Test Phones'; name.dispatchEvent(new Event('change')); "
                          "document.querySelector('input[name=ear][value=right]').click(); })()")
            self.assertEqual(page.evaluate("document.getElementById('ear-shown').textContent"),
                             "Next run: right ear")
            # Reloaded, as a user comes back another day.
            page.reload()
            self.assertEqual(page.evaluate("document.getElementById('setup-name').value"),
                             "Test Phones")
            self.assertEqual(page.evaluate("document.querySelector('input[name=ear]:checked')"
                                           ".value"), "right")
            page.start()
            self.assertEqual(page.evaluate("document.getElementById('ear-shown').textContent"),
                             "This run: right ear")
            page.key("Escape")
            self.assertEqual(page.ended(), [0])
            kept = page.evaluate("tonaluxHistory.records()")[-1]
            self.assertEqual((kept["ear"], kept["setup"]), ("right", "Test Phones"), kept)
            self.assertTrue(kept["browser"]["name"] and kept["browser"]["version"], kept)
            self.assertEqual(kept["output"]["driver"], None, kept)
            latency = kept["output"]["reported_latency_ms"]
            self.assertTrue(latency is not None and latency >= 0, kept)


def fft(values):
    """A radix-2 FFT of a power-of-two count of complex values."""
    size = len(values)
    if size == 1:
        return values
    even, odd = fft(values[0::2]), fft(values[1::2])
    turns = [cmath.exp(-2j * math.pi * k / size) * odd[k] for k in range(size // 2)]
    return [even[k] + turns[k] for k in range(size // 2)] + \
           [even[k] - turns[k] for k in range(size // 2)]


def main():
    """Runs the cases of the __main__ module: this file's or another's."""
    global PAGE, TONALUX, ENGINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--tonalux", required=True)
    parser.add_argument("--engine", choices=engines.ENGINES, default=ENGINE)
    known, rest = parser.parse_known_args()
    PAGE = os.path.abspath(known.page)
    TONALUX = os.path.abspath(known.tonalux)
    ENGINE = known.engine
    for needed in (os.path.join(PAGE, "index.html"), TONALUX):
        if not os.path.exists(needed):
            sys.exit(f"{os.path.basename(sys.argv[0])}: {needed} is missing: "
                     "build the web and default presets")
    unittest.main(module="__main__", argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
