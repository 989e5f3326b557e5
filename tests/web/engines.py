"""The browser engines the page's tests drive, behind one small interface: Debian's
chromium over the DevTools protocol, Firefox ESR over WebDriver BiDi and
WebKitGTK's MiniBrowser over WebDriver (WebKitWebDriver, through selenium), each
run with its own profile, ports, sound server and display.

    with engines.launch("firefox") as browser:
        tab = browser.open(url)
        tab.evaluate("1 + 1")       # a promise is awaited; the value comes as JSON
        tab.press("Digit1")         # a key pressed and let go, by its place
        tab.press("Tab", shift=True)  # with Shift held
        tab.screenshot()            # the tab as the user sees it, PNG bytes
"""

import base64
import contextlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import devtools

ENGINES = ("chromium", "firefox", "webkit")
# Every wait for a browser gives up after this long, so a page that never
# answers fails its test instead of holding the suite.
TIMEOUT_S = 60
VIEWPORT = (1024, 768)
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


class EngineError(RuntimeError):
    pass


# The keys the tests press, by their place (KeyboardEvent.code): the key's
# value, the text it types, Windows's key code (for the DevTools protocol) and
# WebDriver's key value.
KEYS = {
    "Space": (" ", " ", 32, " "),
    "Escape": ("Escape", "", 27, "\ue00c"),
    "Tab": ("Tab", "", 9, "\ue004"),
    "Enter": ("Enter", "\r", 13, "\ue007"),
    "Backspace": ("Backspace", "", 8, "\ue003"),
    "Pause": ("Pause", "", 19, "\ue00b"),
    "F1": ("F1", "", 112, "\ue031"),
    "F5": ("F5", "", 116, "\ue035"),
}
# WebDriver's Shift.
SHIFT = "\ue008"
KEYS.update({f"Digit{d}": (str(d), str(d), 48 + d, str(d)) for d in range(10)})
KEYS.update({f"Key{c}": (c.lower(), c.lower(), ord(c), c.lower())
             for c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"})


def as_json(code):
    """Page code (an expression or statements, as DevTools' Runtime.evaluate
    takes) whose (awaited) value comes back as JSON text."""
    return (f"Promise.resolve().then(() => (0, eval)({json.dumps(code)}))"
            # A function or a symbol has no JSON: null, as DevTools gives.
            ".then(v => JSON.stringify(v === undefined ? null : v) ?? 'null')")


class Tab:
    """One page in a browser: what the tests do with it."""

    def evaluate(self, expression):
        raise NotImplementedError

    def press(self, code, shift=False):
        raise NotImplementedError

    def screenshot(self):
        raise NotImplementedError

    def hide(self):
        """Hides the page as the user would (another tab, a minimised window);
        False where the engine's driver cannot."""
        return False

    def show(self):
        pass

    def close(self):
        pass


class Browser:
    engine = None

    def open(self, url, width=VIEWPORT[0], height=VIEWPORT[1]):
        """A new tab at the address, once it has loaded, of the size in CSS pixels."""
        raise NotImplementedError

    def close(self):
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _end(process):
    """Ends a process of ours and everything it started."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def _drain(stream):
    """Reads a process's messages away, so it never blocks on a full pipe."""
    def run():
        with contextlib.suppress(OSError, ValueError):
            while os.read(stream.fileno(), 65536):
                pass
    threading.Thread(target=run, daemon=True).start()


def _read_until(stream, pattern, what):
    seen = b""
    deadline = time.monotonic() + TIMEOUT_S
    while True:
        ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise EngineError(f"{what} did not start: {seen[-500:].decode(errors='replace')}")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise EngineError(f"{what} ended at start: {seen[-500:].decode(errors='replace')}")
        seen += chunk
        match = re.search(pattern, seen)
        if match:
            _drain(stream)
            return match


class SoundServer:
    """A PulseAudio of its own, playing into a null sink, in a runtime folder of
    its own; `env` points a browser at it. None: no sound server at all."""

    def __init__(self, folder, present=True):
        self.process = None
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        socket_path = os.path.join(runtime, "pulse", "native")
        self.env = {"XDG_RUNTIME_DIR": runtime, "PULSE_SERVER": f"unix:{socket_path}",
                    # Nor ALSA's default device, where there is no sound server.
                    "ALSA_CONFIG_PATH": os.path.join(folder, "no-alsa.conf")}
        with open(self.env["ALSA_CONFIG_PATH"], "w") as file:
            file.write("")
        if not present:
            return
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=info",
             "-L", "module-native-protocol-unix auth-anonymous=1",
             "-L", "module-null-sink sink_name=speakers rate=48000"],
            env={**os.environ, "XDG_RUNTIME_DIR": runtime, "HOME": folder},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        # Its own word that it is ready, once its modules (the socket among
        # them) are loaded: no polling for the socket.
        _read_until(self.process.stderr, rb"Daemon startup complete", "pulseaudio")
        if not os.path.exists(socket_path):
            raise EngineError(f"pulseaudio started with no socket at {socket_path}")

    def close(self):
        if self.process:
            _end(self.process)
            self.process.stderr.close()


# --- chromium ---------------------------------------------------------------

class ChromiumTab(Tab):
    def __init__(self, browser, session):
        self.browser, self.session = browser, session

    def evaluate(self, expression):
        return self.session.evaluate(expression)

    def press(self, code, shift=False):
        key, text, windows_code, _ = KEYS[code]
        self.session.key(code, key, text, windows_code, modifiers=8 if shift else 0)

    def screenshot(self):
        return base64.b64decode(self.session.send("Page.captureScreenshot", format="png")["data"])

    def _window_state(self, state):
        window = self.browser.send("Browser.getWindowForTarget",
                                   {"targetId": self.session.target_id})["windowId"]
        self.browser.send("Browser.setWindowBounds",
                          {"windowId": window, "bounds": {"windowState": state}})

    def hide(self):
        self._window_state("minimized")
        return True

    def show(self):
        self._window_state("normal")

    def send(self, method, **params):
        return self.session.send(method, **params)

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.session.target_id})


class Chromium(Browser):
    engine = "chromium"

    def __init__(self, sound=True):
        self.browser = devtools.Browser()

    def open(self, url, width=VIEWPORT[0], height=VIEWPORT[1], **window):
        """`window`: a phone's (devtools.Browser.open's scale and phone)."""
        return ChromiumTab(self.browser, self.browser.open(url, width, height, **window))

    def close(self):
        self.browser.close()


# --- Firefox ------------------------------------------------------------------

class BiDi:
    """WebDriver BiDi over a WebSocket (python3-websocket). Firefox refuses a
    handshake that carries an Origin header."""

    def __init__(self, url):
        import websocket
        self.socket = websocket.create_connection(url, suppress_origin=True, timeout=TIMEOUT_S)
        self.next_id = 0
        self.events = []

    def send(self, method, params=None):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method,
                                     "params": params or {}}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise EngineError(f"{method}: {message.get('error')}: "
                                      f"{message.get('message')}")
                return message.get("result", {})
            if message.get("type") == "event":
                self.events.append(message)

    def close(self):
        with contextlib.suppress(Exception):
            self.socket.close()


class FirefoxTab(Tab):
    def __init__(self, bidi, context):
        self.bidi, self.context = bidi, context
        self.other = None

    def evaluate(self, expression):
        result = self.bidi.send("script.evaluate", {
            "expression": as_json(expression), "target": {"context": self.context},
            "awaitPromise": True, "userActivation": True})
        if result.get("type") == "exception":
            details = result["exceptionDetails"]
            raise EngineError(f"the page threw: {details.get('text')}")
        return json.loads(result["result"]["value"])

    def press(self, code, shift=False):
        value = KEYS[code][3]
        keys = [value, SHIFT] if shift else [value]
        self.bidi.send("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard",
             "actions": [{"type": "keyDown", "value": key} for key in reversed(keys)] +
                        [{"type": "keyUp", "value": key} for key in keys]}]})

    def screenshot(self):
        data = self.bidi.send("browsingContext.captureScreenshot", {"context": self.context})["data"]
        return base64.b64decode(data)

    def hide(self):
        # Another tab in front, as a user switches tabs.
        self.other = self.bidi.send("browsingContext.create", {"type": "tab"})["context"]
        self.bidi.send("browsingContext.activate", {"context": self.other})
        return True

    def show(self):
        self.bidi.send("browsingContext.activate", {"context": self.context})
        if self.other:
            self.bidi.send("browsingContext.close", {"context": self.other})
            self.other = None

    def close(self):
        self.bidi.send("browsingContext.close", {"context": self.context})


class Firefox(Browser):
    engine = "firefox"

    def __init__(self, sound=True):
        self.folder = tempfile.mkdtemp(prefix="tonalux_firefox_")
        self.process = None
        self.bidi = None
        self.sound = SoundServer(self.folder, present=sound)
        try:
            profile = os.path.join(self.folder, "profile")
            os.makedirs(profile)
            self.process = subprocess.Popen(
                [shutil.which("firefox-esr") or "/usr/bin/firefox-esr", "--headless", "--no-remote",
                 "--remote-debugging-port=0", "--profile", profile,
                 f"--width={VIEWPORT[0]}", f"--height={VIEWPORT[1]}", "about:blank"],
                env={**os.environ, **self.sound.env, "HOME": self.folder,
                     "MOZ_CRASHREPORTER_DISABLE": "1"},
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                start_new_session=True)
            match = _read_until(self.process.stderr, rb"WebDriver BiDi listening on (ws://\S+)",
                                "firefox-esr")
            self.bidi = BiDi(match.group(1).decode().rstrip("/") + "/session")
            self.bidi.send("session.new", {"capabilities": {}})
        except BaseException:
            self.close()
            raise

    def open(self, url, width=VIEWPORT[0], height=VIEWPORT[1]):
        context = self.bidi.send("browsingContext.create", {"type": "tab"})["context"]
        self.bidi.send("browsingContext.setViewport", {
            "context": context, "viewport": {"width": width, "height": height}})
        self.bidi.send("browsingContext.navigate", {"context": context, "url": url,
                                                    "wait": "complete"})
        return FirefoxTab(self.bidi, context)

    def close(self):
        if self.bidi:
            with contextlib.suppress(Exception):
                self.bidi.send("session.end")
            self.bidi.close()
        if self.process:
            _end(self.process)
            self.process.stderr.close()
        self.sound.close()
        shutil.rmtree(self.folder, ignore_errors=True)


# --- WebKitGTK ------------------------------------------------------------------

class WebKitTab(Tab):
    def __init__(self, driver):
        self.driver = driver

    def evaluate(self, expression):
        text = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            f"{as_json(expression)}.then(done, e => done(JSON.stringify({{threw: String(e)}})));")
        value = json.loads(text)
        if isinstance(value, dict) and set(value) == {"threw"}:
            raise EngineError(f"the page threw: {value['threw']}")
        return value

    def press(self, code, shift=False):
        from selenium.webdriver.common.action_chains import ActionChains
        value = KEYS[code][3]
        chain = ActionChains(self.driver)
        if shift:
            chain = chain.key_down(SHIFT)
        chain = chain.key_down(value).key_up(value)
        if shift:
            chain = chain.key_up(SHIFT)
        chain.perform()

    def screenshot(self):
        return self.driver.get_screenshot_as_png()


class WebKit(Browser):
    engine = "webkit"

    def __init__(self, sound=True):
        self.folder = tempfile.mkdtemp(prefix="tonalux_webkit_")
        self.xvfb = None
        self.service = None
        self.driver = None
        self.sound = SoundServer(self.folder, present=sound)
        try:
            # A display of its own: the first free one, told by the server.
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                start_new_session=True)
            display = _read_until(self.xvfb.stdout, rb"(\d+)\n", "Xvfb").group(1).decode()
            from selenium import webdriver
            from selenium.webdriver.webkitgtk.service import Service
            options = webdriver.WebKitGTKOptions()
            options.binary_location = MINIBROWSER
            options.add_argument("--automation")
            # Under Xvfb the GL is Mesa's software rasterizer, in which WebKit's
            # Skia GPU painting thread now and then faults on a loaded machine
            # (a general protection fault in swrast_dri.so, the web process
            # gone): the page is painted on the CPU, as on a machine with no GL.
            env = {**os.environ, **self.sound.env, "DISPLAY": f":{display}", "HOME": self.folder,
                   "XDG_CACHE_HOME": os.path.join(self.folder, "cache"),
                   "XDG_DATA_HOME": os.path.join(self.folder, "data"),
                   "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}
            self.service = Service(executable_path=shutil.which("WebKitWebDriver") or
                                   "/usr/bin/WebKitWebDriver", env=env)
            self.service.start()
            self.driver = webdriver.Remote(self.service.service_url, options=options)
            self.driver.set_script_timeout(TIMEOUT_S)
        except BaseException:
            self.close()
            raise

    def open(self, url, width=VIEWPORT[0], height=VIEWPORT[1]):
        self.driver.set_window_size(width, height)
        self.driver.get(url)
        return WebKitTab(self.driver)

    def close(self):
        if self.driver:
            with contextlib.suppress(Exception):
                self.driver.quit()
        if self.service:
            with contextlib.suppress(Exception):
                self.service.stop()
        if self.xvfb:
            _end(self.xvfb)
            self.xvfb.stdout.close()
        self.sound.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def launch(engine, sound=True):
    """A browser of the engine, with a sound server (or, sound=False, none)."""
    kinds = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}
    if engine not in kinds:
        raise EngineError(f"no engine {engine!r}: {', '.join(ENGINES)}")
    return kinds[engine](sound=sound)
