"""The page offline and installable, in headless chromium: after a first
visit it starts with its server gone, a new build's service worker keeps
the new files and drops the old, and the manifest names the page and its
icons, which the program's renderer drew.

    python3 offline_test.py --page build-web/page --tonalux build/tonalux [Case.test_name]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
import page_test  # noqa: E402
import png_pixels  # noqa: E402

SOURCE = page_test.SOURCE


def until_kept(page):
    """The cache's names once the service worker controls the page and its
    cache holds the files."""
    return page.evaluate("new Promise(r => { const look = () => navigator.serviceWorker.controller "
                         "? caches.keys().then(r) : setTimeout(look, 10); look(); })")


def start_screen_shown(page):
    page.evaluate("new Promise(r => { const look = () => document.getElementById('line')"
                  ".textContent.startsWith('Press a key') ? r() : setTimeout(look, 10); look(); })")
    return page_test.row_texts(page.shown_cells())


def write_worker(served):
    """The service worker written again for the files in the folder, as a build does."""
    kept = [name for name in os.listdir(served) if name != "sw.js"]
    subprocess.run([sys.executable, os.path.join(SOURCE, "cmake", "service_worker.py"),
                    os.path.join(SOURCE, "platform", "host", "web", "page", "sw.js.in"),
                    os.path.join(served, "sw.js"), served, *sorted(kept)], check=True)


def next_build(served):
    """A new build whose page and worklet meet by a new name: a page of one
    build with the other's worklet cannot start its sound."""
    for name, mark in [("page.js", "window.tonaluxBuild = 'next';\n"), ("worklet.js", "")]:
        path = os.path.join(served, name)
        with open(path) as file:
            text = file.read().replace("'tonalux-speaker'", "'tonalux-speaker-next'")
        with open(path, "w") as file:
            file.write(text + mark)
    write_worker(served)


def across_loads(page, predicate_js):
    """Waits for the predicate of the page open in the tab across the loads
    that the page or its worker start: true once it holds, false after 30
    slices of 500 looks."""
    for _ in range(30):
        try:
            if page.evaluate(f"new Promise(r => {{ let n = 0; const look = () => {predicate_js} "
                             "? r(true) : ++n > 500 ? r(false) : setTimeout(look, 10); look(); })"):
                return True
        except devtools.DevToolsError:
            pass  # the page went while it was asked
    return False


class OfflineTest(unittest.TestCase):
    def test_a_reload_with_the_server_stopped_shows_the_start_screen(self):
        with page_test.Page() as page:
            self.assertEqual(len(until_kept(page)), 1)
            page.server.__exit__(None, None, None)
            # A plain reload: a forced one passes by the service worker.
            page.tab.send("Page.reload")
            page.tab.session.wait_event("Page.loadEventFired")
            rows = start_screen_shown(page)
            self.assertTrue(rows[0].startswith(page_test.STAND_IN), rows[0])
            # And the program runs: the start key brings its menu.
            page.start()

    def test_a_new_build_replaces_the_kept_files(self):
        with tempfile.TemporaryDirectory(prefix="tonalux_offline_") as folder:
            served = os.path.join(folder, "page")
            shutil.copytree(page_test.PAGE, served)
            with page_test.Page(folder=served) as page:
                first = until_kept(page)
                self.assertEqual(len(first), 1)
                # A new build: a file changed, and the worker written again.
                with open(os.path.join(served, "page.css"), "a") as file:
                    file.write("/* the next build */\n")
                write_worker(served)
                page.tab.send("Page.reload")
                # The page loads again as the last build, which its worker
                # then replaces: the page is loaded once more.
                self.assertTrue(across_loads(page, "window.tonaluxKept && tonaluxKept.length === 1 "
                                f"&& tonaluxKept[0] !== {first[0]!r} || (caches.keys().then(n => "
                                "{ window.tonaluxKept = n; }), false)"))
                second = page.evaluate("caches.keys()")
                self.assertNotEqual(second, first)
                css = page.evaluate(f"caches.open({second[0]!r}).then(c => c.match('page.css'))"
                                    ".then(r => r.text())")
                self.assertIn("the next build", css)

    def test_a_worker_whose_files_were_rebuilt_since_keeps_none_of_them(self):
        with tempfile.TemporaryDirectory(prefix="tonalux_offline_") as folder:
            served = os.path.join(folder, "page")
            shutil.copytree(page_test.PAGE, served)
            # The next build began after the worker was written: its page.css
            # is not the one the worker names.
            write_worker(served)
            with open(os.path.join(served, "page.css"), "a") as file:
                file.write("/* the next build */\n")
            with page_test.Page(folder=served) as page:
                installed = page.evaluate(
                    "navigator.serviceWorker.register('sw.js').then(r => new Promise(done => { "
                    "const w = r.installing || r.waiting || r.active; const look = () => "
                    "w.state === 'redundant' || w.state === 'activated' ? done(w.state) : "
                    "setTimeout(look, 10); look(); }))")
                self.assertEqual(installed, "redundant")
                self.assertEqual(page.evaluate("caches.keys()"), [])
                # The build finished: its worker keeps its files, the new page.css.
                write_worker(served)
                page.tab.send("Page.reload")
                page.tab.session.wait_event("Page.loadEventFired")
                self.assertEqual(len(until_kept(page)), 1)
                css = page.evaluate("caches.keys().then(n => caches.open(n[0]))"
                                    ".then(c => c.match('page.css')).then(r => r.text())")
                self.assertIn("the next build", css)

    def test_an_open_page_keeps_its_build_until_it_is_loaded_again(self):
        with tempfile.TemporaryDirectory(prefix="tonalux_offline_") as folder:
            served = os.path.join(folder, "page")
            shutil.copytree(page_test.PAGE, served)
            with page_test.Page(folder=served) as page:
                first = until_kept(page)
                page.start()
                next_build(served)
                # The browser finds the new build, which waits beside the open page.
                page.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update()"
                              ".then(() => new Promise(done => { const look = () => r.waiting "
                              "&& r.waiting.state === 'installed' ? done() : setTimeout(look, 10);"
                              " look(); })))")
                # Served its own build's files, and running on: a run ends and
                # another begins.
                for name in ("worklet.js", "page.js"):
                    text = page.evaluate(f"fetch({name!r}).then(r => r.text())")
                    self.assertNotIn("tonalux-speaker-next", text, name)
                self.assertEqual(page.evaluate("caches.keys()"), first + [
                    name for name in page.evaluate("caches.keys()") if name not in first])
                page.key("Escape")
                self.assertEqual(page.ended(), [0])
                page.start()
                # Closed and opened again, it is the next build, whole: its
                # sound starts. (Reloaded, the page may be served by the last
                # build's worker, still its controller; chromium then gives
                # the next build's worker the page only at the last one's 30 s
                # idle timeout, which is the browser's wait, not the page's.)
                page.tab.close()
                page.tab = page.browser.open(page.url + "index.html")
                self.assertTrue(across_loads(page, "window.tonaluxBuild === 'next' && "
                                "document.getElementById('line').textContent"
                                ".startsWith('Press a key')"))
                page.start()
                self.assertEqual(len(page.evaluate("caches.keys()")), 1)

    def test_the_manifest_names_the_page_and_its_icons_drawn_by_the_renderer(self):
        with page_test.Page() as page:
            manifest = page.tab.send("Page.getAppManifest")
            self.assertEqual(manifest.get("errors"), [], manifest)
            parsed = page.evaluate("fetch('manifest.json').then(r => r.json())")
            self.assertEqual(parsed["name"], "tonalux: a hearing test")
            self.assertEqual(parsed["short_name"], "tonalux")
            self.assertEqual(parsed["theme_color"], "#0000aa")
            sizes = {icon["sizes"]: icon["src"] for icon in parsed["icons"]}
            self.assertEqual(sorted(sizes), ["192x192", "512x512"])
            for size, name in sizes.items():
                width, height, pixels = png_pixels.read_rgba(os.path.join(page_test.PAGE, name))
                self.assertEqual(f"{width}x{height}", size)
                # The program's blue around the VGA font's yellow note.
                colours = {pixels[i:i + 3] for i in range(0, len(pixels), 4)}
                self.assertIn(b"\x00\x00\xaa", colours)
                self.assertIn(b"\xff\xff\x55", colours)
                self.assertEqual(pixels[:3], b"\x00\x00\xaa")
            self.assertEqual(page.evaluate("document.querySelector('link[rel=icon]').href"
                                           ".endsWith('icon-192.png')"), True)


if __name__ == "__main__":
    page_test.main()
