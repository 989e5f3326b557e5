"""The page in a phone's hand and on a desktop at sizes that are not whole
scales, in headless chromium: taps and the menu's buttons as keys, the
screen read from the accessibility tree, the canvas as shown sampled at
every pixel of the picture, nothing moved by a double tap or a turn.

    python3 phone_test.py --page build-web/page --tonalux build/tonalux [Case.test_name]
"""

import base64
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402
import png_pixels  # noqa: E402

PHONE = dict(width=390, height=844, scale=3, phone=True)
PICTURE_WIDTH, PICTURE_HEIGHT = 720, 400


def tap(page, x, y):
    """A finger down and up at a point of the page, in CSS pixels."""
    page.tab.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
    page.tab.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def centre_of(page, selector):
    return page.evaluate(f"(b => [b.x + b.width / 2, b.y + b.height / 2])"
                         f"(document.querySelector({selector!r}).getBoundingClientRect())")


def tap_on(page, selector):
    x, y = centre_of(page, selector)
    tap(page, x, y)


def accessible_texts(page):
    """The names of the page's accessibility tree's nodes, in order."""
    nodes = page.tab.send("Accessibility.getFullAXTree")["nodes"]
    return [node["name"]["value"] for node in nodes
            if not node.get("ignored") and node.get("name", {}).get("value")]


def until_read_aloud(page, wanted):
    """The accessibility tree's texts once one of them starts with `wanted`:
    the live region gives a row only once it holds still."""
    page.evaluate("new Promise(r => { const look = () => [...document.querySelectorAll("
                  f"'#screen-text div')].some(d => d.textContent.startsWith({wanted!r})) ? r() "
                  ": setTimeout(look, 10); look(); })")
    return accessible_texts(page)


def screenshot(page):
    shot = page.tab.send("Page.captureScreenshot", format="png")
    with open(os.path.join(page.folder, "shot.png"), "wb") as file:
        file.write(base64.b64decode(shot["data"]))
    return png_pixels.read_rgba(os.path.join(page.folder, "shot.png"))


class PhonePage(page_test.Page):
    def __init__(self, folder, **window):
        self.folder = folder
        super().__init__(**window)


class PhoneTest(unittest.TestCase):
    def setUp(self):
        import tempfile
        self.folder = tempfile.mkdtemp(prefix="tonalux_phone_")

    def tearDown(self):
        import shutil
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_taps_start_the_program_and_a_rising_sweep_read_aloud(self):
        with PhonePage(self.folder, **PHONE) as page:
            # The menu's keys, each named for its key first, the sound check
            # and the check-up, each big enough for a finger.
            buttons = page.evaluate("[...document.querySelectorAll('#keys button')].map(b => "
                                    "[b.textContent, b.getBoundingClientRect().height])")
            self.assertEqual([name for name, _ in buttons],
                             ["1 Low to High", "2 High to Low", "3 Display", "Esc Quit",
                              "Sound check", "Check-up"])
            self.assertTrue(all(height >= 44 for _, height in buttons), buttons)
            texts = accessible_texts(page)
            for name, _ in buttons:
                self.assertIn(name, texts)
            self.assertEqual(page.evaluate("document.documentElement.lang"), "en")
            # The upright phone is told that turning it gives a third larger screen.
            self.assertTrue(page.evaluate("getComputedStyle(document.getElementById('turn'))"
                                          ".display !== 'none'"))
            self.assertEqual(page.evaluate("document.getElementById('screen').getBoundingClientRect()"
                                           ".width"), 390)
            # The keys at the foot of the screen, under the thumb.
            self.assertGreater(page.evaluate("document.getElementById('keys')"
                                             ".getBoundingClientRect().bottom"), 844 * 0.85)

            tap_on(page, "#screen")
            page.until("rows[2].startsWith('Type of test')")
            # Said once: gone once the test has begun.
            self.assertEqual(page.evaluate("getComputedStyle(document.getElementById('turn'))"
                                           ".display"), "none")
            menu = until_read_aloud(page, "Type of test")
            self.assertIn("Type of test: [1] Low to High [2] High to Low [3] Display:  TRUE "
                          "[ESC] quits", menu)
            self.assertIn("-=≡ TONALUX ≡=- v1.0  Shareware by Quietbit Software.  "
                          "Not a medical device!", menu, "code page 437 read as Unicode")

            tap_on(page, "#keys button[data-code=Digit1]")
            page.until("(n => n >= 400)(parseInt(rows[4]))")
            announced = until_read_aloud(page, "Beginning Test at 1 Hz")
            # The sweep's figures, changing 50 times a second, are not read.
            self.assertFalse(any(text.strip().isdigit() for text in announced), announced)
            tap_on(page, "#screen")
            rows = page.until("rows[4].startsWith('You ended at ')")
            read = until_read_aloud(page, "You ended at ")
            self.assertIn(rows[4].rstrip(), read)
            self.assertIn(rows[5].rstrip(), read, "the verdict")
            # A tap ends the spinner, and so the run; the next starts a run again.
            tap_on(page, "#screen")
            self.assertEqual(page.ended(), [0])
            tap_on(page, "#screen")
            page.until("rows[2].startsWith('Type of test')")

    def test_the_canvas_as_shown_keeps_every_pixel_of_the_picture(self):
        # A phone upright (1.625 x 2.19 device pixels to the picture's) and
        # desktops at sizes that are no whole scale (1.28 x 1.72 and 1.6 x 2.2).
        windows = [PHONE, dict(width=921, height=800, scale=1),
                   dict(width=1000, height=800, scale=1.25)]
        for window in windows:
            with self.subTest(**window), PhonePage(self.folder, **window) as page:
                page.start()
                page.until("rows[2].startsWith('Type of test')")
                picture = base64.b64decode(page.evaluate("tonaluxTest.canvas()"))
                place = page.evaluate(
                    "(c => { const b = c.getBoundingClientRect(); return [b.x * devicePixelRatio, "
                    "b.y * devicePixelRatio, c.width, c.height, b.width * devicePixelRatio]; })"
                    "(document.getElementById('screen'))")
                left, top, width, height, shown_width = place
                self.assertAlmostEqual(width, shown_width, delta=1,
                                       msg="the canvas has the device pixels it covers")
                self.assertNotEqual(width % PICTURE_WIDTH, 0)
                shot_width, _, shot = screenshot(page)
                left, top = round(left), round(top)

                def shown(x, y):
                    at = ((top + y) * shot_width + left + x) * 4
                    return shot[at:at + 3]

                def own(x, y):
                    at = (y * PICTURE_WIDTH + x) * 4
                    return picture[at:at + 3]

                def distance(a, b):
                    return sum(abs(p - q) for p, q in zip(a, b))

                kept = exact = 0
                for y in range(PICTURE_HEIGHT):
                    sy = (2 * y + 1) * height // (2 * PICTURE_HEIGHT)
                    for x in range(PICTURE_WIDTH):
                        got = shown((2 * x + 1) * width // (2 * PICTURE_WIDTH), sy)
                        mine = own(x, y)
                        exact += got == mine
                        # Nearer its own colour than any neighbour's that differs.
                        near = distance(got, mine)
                        others = [own(nx, ny) for nx in (x - 1, x, x + 1) for ny in (y - 1, y, y + 1)
                                  if 0 <= nx < PICTURE_WIDTH and 0 <= ny < PICTURE_HEIGHT]
                        kept += all(near < distance(got, other) for other in others
                                    if other != mine)
                print(f"{window}: {kept} of {PICTURE_WIDTH * PICTURE_HEIGHT} pixels kept, "
                      f"{exact} exactly", file=sys.stderr)
                self.assertEqual(kept, PICTURE_WIDTH * PICTURE_HEIGHT)

    def test_a_double_tap_moves_nothing_and_a_turn_keeps_the_run(self):
        with PhonePage(self.folder, **PHONE) as page:
            page.start()
            page.type("3")
            page.until("rows[2].includes('FALSE')")
            for _ in range(2):
                tap(page, 195, 820)
            self.assertEqual(page.evaluate("[visualViewport.scale, scrollX, scrollY]"), [1, 0, 0])
            # Turned on its side: the run goes on, larger, and the hint goes.
            before = page.evaluate("document.getElementById('screen').width")
            page.tab.send("Emulation.setDeviceMetricsOverride", width=844, height=390,
                          deviceScaleFactor=3, mobile=True,
                          screenOrientation={"type": "landscapePrimary", "angle": 90})
            page.evaluate("new Promise(r => { const look = () => document.getElementById('screen')"
                          f".width !== {before} ? r() : requestAnimationFrame(look); look(); }})")
            self.assertEqual(page.evaluate("[visualViewport.scale, scrollX, scrollY]"), [1, 0, 0])
            self.assertTrue(page.evaluate("getComputedStyle(document.getElementById('turn'))"
                                          ".display === 'none'"))
            sizes = page.evaluate("(c => [c.width, c.height, innerHeight * devicePixelRatio])"
                                  "(document.getElementById('screen'))")
            self.assertGreater(sizes[1], 877, "on its side the screen is taller than upright")
            self.assertLessEqual(sizes[1], sizes[2])
            rows = page_test.row_texts(page.shown_cells())
            self.assertIn("FALSE", rows[2], "the run goes on where it was")
            # The canvas was drawn again at its new size: its middle is the
            # picture's, not the black of a cleared canvas.
            middle = page.evaluate("(c => Array.from(c.getContext('2d').getImageData("
                                   "c.width >> 1, c.height >> 1, 1, 1).data))"
                                   "(document.getElementById('screen'))")
            picture = base64.b64decode(page.evaluate("tonaluxTest.canvas()"))
            at = (PICTURE_HEIGHT // 2 * PICTURE_WIDTH + PICTURE_WIDTH // 2) * 4
            self.assertEqual(bytes(middle), picture[at:at + 4])
            self.assertNotEqual(middle[:3], [0, 0, 0])


if __name__ == "__main__":
    page_test.main()
