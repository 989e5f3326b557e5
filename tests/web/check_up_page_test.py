"""The check-up on the page in a real browser of each engine, answered as a
listener would from what the worklet plays: step 1's channels and step 2's
antiphase as the worklet's output holds them, a whole check-up from a fixed
seed, Esc leaving it with a partial record, and the whole of it tapped
through as a phone.

    python3 check_up_page_test.py --engine webkit --page build-web/page \
        --tonalux build/tonalux [Case.test_name]
"""

import json
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402
import phone_test  # noqa: E402

SEED = 0x2A
CHECK_UP_ID = f"{SEED:016x}"
# The listener's ears hear up to here: the sweeps are stopped there, and a
# probe below it is heard.
LIMIT_HZ = 1000
QUIETER = page_test.project_constant("platform/host/core/check_up_plan.h", "kQuieterGain")
RAMP_MS = page_test.RAMP_S * 1000

# The listener's ears, in the page: the worklet's output captured and
# summed up there, so that only a few numbers cross the driver.
EARS_JS = r"""
(() => {
  const prompt = () => document.getElementById('check-up-prompt').textContent;
  const rate = () => tonaluxTest.latency().rate;
  const until = (holds) => new Promise(r => { const look = () => holds() ? r() :
      setTimeout(look, 10); look(); });
  function floats(captured) {
    const bytes = Uint8Array.from(atob(captured.base64), c => c.charCodeAt(0));
    const all = new Float32Array(bytes.buffer);
    return [all.subarray(0, all.length / 2), all.subarray(all.length / 2)];
  }
  // Where the capture sounds, in 10 ms blocks joined into tones: each
  // tone's start and length, each ear's level, how alike the ears are (1:
  // the same, -1: in antiphase) and its frequency from the zero crossings.
  function tones(captured) {
    const [left, right] = floats(captured);
    const step = Math.round(rate() / 100);
    const found = [];
    let open = null;
    for (let at = 0; at + step <= left.length; at += step) {
      let sounds = false;
      for (let i = at; i < at + step && !sounds; ++i) sounds = left[i] !== 0 || right[i] !== 0;
      if (sounds && !open) open = {first: at};
      if (!sounds && open) { open.last = at; found.push(open); open = null; }
    }
    if (open) { open.last = left.length; open.cut = true; found.push(open); }
    return found.map(tone => {
      let ll = 0, rr = 0, lr = 0, crossings = 0, firstCross = -1, lastCross = -1;
      let leftPeak = 0, rightPeak = 0;
      for (let i = tone.first; i < tone.last; ++i) {
        ll += left[i] * left[i]; rr += right[i] * right[i]; lr += left[i] * right[i];
        leftPeak = Math.max(leftPeak, Math.abs(left[i]));
        rightPeak = Math.max(rightPeak, Math.abs(right[i]));
      }
      const wave = ll >= rr ? left : right;
      for (let i = tone.first + 1; i < tone.last; ++i) {
        if (wave[i - 1] < 0 && wave[i] >= 0) {
          crossings += 1;
          if (firstCross < 0) firstCross = i;
          lastCross = i;
        }
      }
      const frames = tone.last - tone.first;
      return {start_ms: tone.first / rate() * 1000, length_ms: frames / rate() * 1000,
              begins_cut: tone.first === 0, ends_cut: !!tone.cut,
              left: leftPeak, right: rightPeak,
              alike: lr / Math.sqrt(ll * rr || 1),
              hz: crossings > 1 ? (crossings - 1) * rate() / (lastCross - firstCross) : 0};
    });
  }
  const capture = seconds => tonaluxTest.capture(Math.round(rate() * seconds));
  // A short look at what the worklet renders now: its first tone, and the
  // frame the look began at.
  async function glance() {
    const captured = await capture(0.04);
    const found = tones(captured);
    return {tone: found.length ? found[0] : null, frame: captured.start};
  }
  // What the worklet renders reaches the ear this many frames later, and a
  // listener reacts no sooner than 50 ms after.
  const heardAfter = () => {
    const l = tonaluxTest.latency();
    return Math.round(((l.base || 0) + (l.output || 0) + 0.05) * l.rate);
  };
  // Looks on until the worklet has rendered past `frame`.
  async function past(frame) {
    for (;;) {
      const look = await glance();
      if (look.frame >= frame) return look;
    }
  }
  // Every prompt and line said, in order, for a failure's message.
  const said = [];
  new MutationObserver(() => said.push(prompt())).observe(
      document.getElementById('check-up-prompt'), {childList: true, characterData: true, subtree: true});
  new MutationObserver(records => { for (const r of records) for (const n of r.addedNodes)
      said.push('said: ' + n.textContent); }).observe(document.getElementById('check-up-said'),
      {childList: true});
  window.checkUpEars = {
    said,
    prompt,
    untilPrompt: prefix => until(() => prompt().startsWith(prefix)).then(prompt),
    // The tones of the next `seconds` once the prompt says `prefix`.
    listen: async (prefix, seconds) => {
      await until(() => prompt().startsWith(prefix));
      return tones(await capture(seconds));
    },
    // Once the prompt says `prefix`, a tone heard and then its stop.
    untilStopped: async prefix => {
      await until(() => prompt().startsWith(prefix));
      while (!(await glance()).tone) {}
      let look;
      while ((look = await glance()).tone) {}
      await past(look.frame + heardAfter());
      return true;
    },
    // The next tone while the prompt says `prefix`, once it can be heard, or
    // null once the prompt says another thing.
    nextTone: async prefix => {
      for (;;) {
        if (!prompt().startsWith(prefix)) return null;
        const look = await glance();
        // Sounding through the look, long enough to be told.
        if (!look.tone || !look.tone.ends_cut || !look.tone.hz) continue;
        await past(look.frame + heardAfter());
        return look.tone;
      }
    },
    untilSilent: async () => { while ((await glance()).tone) {} return true; },
  };
  return true;
})()
"""


def shot(page, name):
    """A screenshot to look at, where TONALUX_CHECK_UP_SHOTS names a folder."""
    folder = os.environ.get("TONALUX_CHECK_UP_SHOTS")
    if folder:
        with open(os.path.join(folder, f"{page_test.ENGINE}-{name}.png"), "wb") as file:
            file.write(page.tab.screenshot())


def records(page):
    """Every line the page keeps, as records."""
    text = page.evaluate("localStorage.getItem('tonalux.results') || ''")
    return [json.loads(line) for line in text.splitlines() if line]


class Keyboard:
    """The listener's hands on a keyboard."""

    ANSWERS = {" ": "Space", "l": "KeyL", "r": "KeyR", "b": "KeyB", "n": "KeyN",
               "1": "Digit1", "2": "Digit2", "3": "Digit3", "esc": "Escape"}

    def __init__(self, page):
        self.page = page

    def start(self):
        """The check-up's button, reached by Tab and pressed by Enter."""
        for _ in range(8):
            if self.page.focused() == "check-up":
                break
            self.page.key("Tab")
        self.page.key("Enter")

    def answer(self, key):
        self.page.key(self.ANSWERS[key])

    def program(self, code):
        self.page.key(code)


class Finger:
    """The listener's thumb on a phone: every answer a tap."""

    def __init__(self, page):
        self.page = page

    def start(self):
        phone_test.tap_on(self.page, "#check-up")

    def answer(self, key):
        phone_test.tap_on(self.page, "#check-up-space" if key == " " else
                          f"#check-up-answers button[data-key='{key}']")

    def program(self, code):
        phone_test.tap_on(self.page, "#screen" if code == "Space" else
                          f"#keys button[data-code={code}]")


class CheckUpSteps(unittest.TestCase):
    """Each step of the check-up as a listener goes through it."""

    def start(self, page, hands):
        self.assertTrue(page.evaluate(EARS_JS))
        hands.start()
        said = page.settled("checkUpEars.untilPrompt('Space begins')")
        self.assertEqual(said, "Space begins the check-up, Esc leaves it.")
        text = page.evaluate("document.getElementById('check-up-said').textContent")
        # Said at the start: how long, and what to have ready.
        self.assertIn("about 15 minutes", text)
        self.assertIn("headphones on", text)
        self.assertIn("quiet room", text)
        self.assertIn("system volume", text)
        hands.answer(" ")

    def channels(self, page, hands):
        """Step 1: each tone's channels as the worklet played them, answered so."""
        played = []
        for trial in range(1, 10):
            found = page.settled(f"checkUpEars.listen('Tone {trial} of 9:', 2.0)")
            self.assertEqual(len(found), 1, found)
            tone = found[0]
            ear = ("both" if tone["left"] > 0 and tone["right"] > 0 else
                   "left" if tone["left"] > 0 else "right")
            if ear == "both":
                self.assertAlmostEqual(tone["left"], tone["right"], delta=tone["left"] * 0.01)
                self.assertGreater(tone["alike"], 0.999)
            self.assertAlmostEqual(tone["hz"], 1000, delta=5)
            if not tone["begins_cut"] and not tone["ends_cut"]:
                self.assertLessEqual(abs(tone["length_ms"] - 1000 - RAMP_MS), 20, tone)
            played.append(ear)
            hands.answer(ear[0])
        self.assertEqual(sorted(played), ["both"] * 3 + ["left"] * 3 + ["right"] * 3, played)
        return played

    def headphones(self, page, hands):
        """Step 2: of each trial's three tones, one 6 dB quieter and another in
        antiphase, as the worklet played them; the quieter is answered."""
        trials = []
        for trial in range(1, 7):
            found = page.settled(f"checkUpEars.listen('Trial {trial} of 6: listen', 5.0)")
            self.assertEqual(len(found), 3, found)
            levels = [max(tone["left"], tone["right"]) for tone in found]
            for tone in found:
                self.assertAlmostEqual(tone["hz"], 200, delta=2, msg=found)
                self.assertAlmostEqual(tone["left"], tone["right"], delta=tone["left"] * 0.01)
            antiphase = [i + 1 for i, tone in enumerate(found) if tone["alike"] < -0.999]
            in_phase = [i + 1 for i, tone in enumerate(found) if tone["alike"] > 0.999]
            self.assertEqual(len(antiphase), 1, found)
            self.assertEqual(len(in_phase), 2, found)
            quietest = min(range(3), key=lambda i: levels[i]) + 1
            loud = max(levels)
            self.assertAlmostEqual(levels[quietest - 1] / loud, QUIETER, delta=0.01, msg=found)
            self.assertEqual(sum(1 for level in levels if abs(level / loud - 1) < 0.01), 2, found)
            self.assertNotEqual(quietest, antiphase[0])
            # 0.5 s apart, a second each with its ramp.
            starts = [tone["start_ms"] for tone in found]
            self.assertLessEqual(abs(starts[1] - starts[0] - 1500), 20, found)
            self.assertLessEqual(abs(starts[2] - starts[1] - 1500), 20, found)
            trials.append({"quietest": quietest, "antiphase": antiphase[0]})
            page.settled(f"checkUpEars.untilPrompt('Trial {trial} of 6: which')")
            # The focus on the first answer, never on Esc leave (which it passed
            # while the tones played), where Enter would end the check-up.
            self.assertEqual(page.focused(), "BUTTON:1")
            hands.answer(str(quietest))
        return trials

    def reaction(self, page, hands):
        for trial in range(1, 6):
            page.settled(f"checkUpEars.untilStopped('Tone {trial} of 5:')")
            hands.answer(" ")

    def runs(self, page, hands, ear):
        for run in range(1, 4):
            said = page.settled("checkUpEars.untilPrompt('Run ')")
            self.assertIn(f"{ear} ear", said)
            if run == 1:
                shot(page, f"run-{ear}")
            hands.answer(" ")
            page.until("rows[2].startsWith('Type of test')")
            self.assertEqual(page.focused(), "frame")
            hands.program("Digit1")
            page.until(f"(n => n >= {LIMIT_HZ})(parseInt(rows[4]))")
            hands.program("Space")
            page.until("rows[4].startsWith('You ended at ')")
            page.until("rows[6].trim().length === 1")
            hands.program("Space")

    def probes(self, page, hands, ear):
        """Step 5: each probe to the ear alone; those below where the
        listener stopped the ear's sweeps heard."""
        page.settled("checkUpEars.untilPrompt('Space starts the tones')")
        stopped = sorted(r["output_hz"] for r in records(page)
                         if r.get("check_up") == CHECK_UP_ID and r["ear"] == ear)
        self.assertEqual(len(stopped), 3, page.evaluate("checkUpEars.said"))
        hands.answer(" ")
        page.settled("checkUpEars.untilPrompt('Press Space whenever')")
        shot(page, f"probes-{ear}")
        heard = []
        for _ in range(6):
            tone = page.settled("checkUpEars.nextTone('Press Space whenever')")
            if tone is None:
                break
            self.assertEqual(tone["right" if ear == "left" else "left"], 0, tone)
            if tone["hz"] < stopped[1]:
                hands.answer(" ")
            heard.append(round(tone["hz"]))
            page.settled("checkUpEars.untilSilent()")
        return heard

    def whole(self, page, hands, started=False):
        if not started:
            self.start(page, hands)
        played = self.channels(page, hands)
        trials = self.headphones(page, hands)
        self.reaction(page, hands)
        probes = {}
        for ear in ("left", "right"):
            self.runs(page, hands, ear)
            probes[ear] = self.probes(page, hands, ear)
        # The result stays in sight until it is read: an ear a line, and how
        # far it holds.
        page.settled("checkUpEars.untilPrompt('Space closes the check-up')")
        said = page.evaluate("document.getElementById('check-up-said').textContent")
        for ear in ("left", "right"):
            self.assertRegex(said, rf"{ear}: \d+ Hz \(runs within \d+ Hz\), trust: good\n"
                             r"  \(about \d+ Hz less your reaction time\)")
        shot(page, "result")
        hands.answer(" ")
        line = page.settled("new Promise(r => { const look = () => document.getElementById("
                            "'line').textContent.startsWith('The check-up is done') ? r(document"
                            ".getElementById('line').textContent) : setTimeout(look, 10); "
                            "look(); })")
        self.assertIn("its record is kept in Your results", line)
        shot(page, "done")
        self.assertTrue(page.evaluate("document.getElementById('check-up-panel').hidden"))
        kept = records(page)
        check_up = kept[-1]
        runs = [r for r in kept if r.get("check_up") == CHECK_UP_ID]
        # Each run the program's own, marked with the check-up's id.
        self.assertEqual([r["ear"] for r in runs], ["left"] * 3 + ["right"] * 3, kept)
        for run in runs:
            self.assertEqual((run["outcome"], run["direction"], run["host"]),
                             ("sweep", "rising", "page"), run)
        # The check-up's line, from the fixed seed: what the worklet played.
        self.assertEqual((check_up["kind"], check_up["id"], check_up["complete"]),
                         ("check_up", CHECK_UP_ID, True), check_up)
        self.assertEqual([t["played"] for t in check_up["channels"]["trials"]], played)
        self.assertEqual(check_up["channels"]["outcome"], "right")
        self.assertEqual([{k: t[k] for k in ("quietest", "antiphase")}
                          for t in check_up["headphones"]["trials"]], trials)
        self.assertEqual((check_up["headphones"]["outcome"], check_up["headphones"]["right"]),
                         ("pass", 6))
        reaction = check_up["reaction"]
        self.assertEqual(reaction["counted"], 5, reaction)
        rate = page.evaluate("tonaluxTest.latency().rate")
        self.assertEqual(check_up["top_hz"], rate // 2)
        self.assertEqual(check_up["host"], "page")
        for ear in check_up["ears"]:
            self.assertEqual(len(ear["runs"]), 3, ear)
            self.assertLess(ear["range_hz"], 400, ear)
            self.assertTrue(LIMIT_HZ - 50 < ear["median_hz"] < LIMIT_HZ + 400, ear)
            self.assertIsNotNone(ear["corrected_hz"], ear)
            # The probes as planned: those played are what the worklet played.
            played_hz = sorted(round(p["hz"]) for p in ear["probes"] if p["hz"])
            self.assertEqual(len(played_hz), 4, ear)
            for want, got in zip(played_hz, sorted(probes[ear["ear"]])):
                self.assertLess(abs(want - got), want * 0.01, (ear, probes))
            self.assertEqual(ear["counts"], {"missed_below": 0, "keyed_above": 0,
                                             "keyed_silent": 0, "keyed_between": 0}, ear)
            self.assertEqual(ear["grade"], "good", ear)
        return check_up


class CheckUpPageTest(CheckUpSteps):
    def test_a_whole_check_up_from_a_fixed_seed_by_keyboard(self):
        with page_test.Page(f"?check-up-seed={CHECK_UP_ID}&volume=10") as page:
            self.whole(page, Keyboard(page))
            # The history's export keeps the check-up beside its runs.
            exported = page.evaluate("tonaluxHistory.exportText()")
            self.assertIn('"kind":"check_up"', exported)
            # And the page's screen takes a key for a run again.
            self.assertEqual(page.focused(), "frame")
            page.start()

    def test_channels_and_antiphase_as_played_and_esc_keeps_a_partial_record(self):
        with page_test.Page(f"?check-up-seed={CHECK_UP_ID}") as page:
            hands = Keyboard(page)
            self.start(page, hands)
            # A keyboard alone: the answers' buttons are in the Tab order, Tab
            # leaves them for the rest of the page and Shift+Tab comes back,
            # and the answers' keys work wherever the focus is.
            page.settled("checkUpEars.untilPrompt('Tone 1 of 9:')")
            self.assertEqual(page.focused(), "BUTTON:L left")
            seen = []
            for _ in range(5):
                page.key("Tab")
                seen.append(page.focused())
            self.assertEqual(seen[:4], ["BUTTON:R right", "BUTTON:B both", "BUTTON:N nothing",
                                        "check-up-leave"])
            self.assertNotIn(seen[4], ("frame", "BUTTON:L left"))
            for _ in range(5):
                page.key("Tab", shift=True)
            self.assertEqual(page.focused(), "BUTTON:L left")
            page.key("Tab")
            self.assertEqual(page.focused(), "BUTTON:R right")
            played = self.channels(page, hands)
            trials = self.headphones(page, hands)
            # Esc between steps leaves, and what was done is kept.
            page.settled("checkUpEars.untilPrompt('Tone 1 of 5:')")
            hands.answer("esc")
            line = page.settled("new Promise(r => { const look = () => document.getElementById("
                                "'line').textContent.startsWith('The check-up ended part way') ? "
                                "r(true) : setTimeout(look, 10); look(); })")
            self.assertTrue(line)
            self.assertTrue(page.evaluate("document.getElementById('check-up-panel').hidden"))
            self.assertEqual(page.focused(), "frame")
            check_up = records(page)[-1]
            self.assertEqual((check_up["kind"], check_up["complete"]), ("check_up", False))
            self.assertEqual([t["played"] for t in check_up["channels"]["trials"]], played)
            self.assertEqual([t["answer"] for t in check_up["channels"]["trials"]], played)
            self.assertEqual([{k: t[k] for k in ("quietest", "antiphase")}
                              for t in check_up["headphones"]["trials"]], trials)
            self.assertEqual(check_up["headphones"]["outcome"], "pass")
            self.assertEqual(check_up["reaction"]["trials"], [])
            self.assertEqual(check_up["ears"], [])
            # The same seed plays the same check-up again.
            for _ in range(12):
                if page.focused() == "check-up":
                    break
                page.key("Tab")
            self.start(page, hands)
            self.assertEqual(self.channels(page, hands), played)
            hands.answer("esc")
            self.assertEqual(page.settled(
                "new Promise(r => { const look = () => document.getElementById('check-up-panel')"
                ".hidden ? r(true) : setTimeout(look, 10); look(); })"), True)
            self.assertEqual(len([r for r in records(page) if r.get("kind") == "check_up"]), 2)

    def test_a_page_reloaded_part_way_keeps_what_was_done(self):
        with page_test.Page(f"?check-up-seed={CHECK_UP_ID}") as page:
            hands = Keyboard(page)
            self.start(page, hands)
            played = self.channels(page, hands)
            # Reloaded between steps, as a person closes the tab: nothing of
            # the old page runs after it has gone.
            page.reload()
            kept = [r for r in records(page) if r.get("kind") == "check_up"]
            self.assertEqual([(r["id"], r["complete"]) for r in kept], [(CHECK_UP_ID, False)])
            self.assertEqual([t["answer"] for t in kept[0]["channels"]["trials"]], played)
            self.assertEqual(kept[0]["ears"], [])


def main():
    page_test.main()


if __name__ == "__main__":
    main()
