"""A small client of the DevTools protocol: Debian's chromium, headless, driven
over its WebSocket, and a local server for the page, each run with its own
profile folder and free ports so that runs can share a machine."""

import base64
import contextlib
import functools
import http.server
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import page_server  # noqa: E402

# Every read of the browser's socket gives up after this long: a page that
# never answers fails the test instead of holding the suite.
SOCKET_TIMEOUT_S = 60


class DevToolsError(RuntimeError):
    pass


class WebSocket:
    """The client side of RFC 6455, as much as the protocol needs: text
    frames, masked, any length, with pings answered."""

    def __init__(self, url):
        match = re.fullmatch(r"ws://([^/:]+):(\d+)(/.*)", url)
        if not match:
            raise DevToolsError(f"not a ws:// address: {url}")
        host, port, path = match.group(1), int(match.group(2)), match.group(3)
        self.sock = socket.create_connection((host, port), timeout=SOCKET_TIMEOUT_S)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._receive()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise DevToolsError(f"the browser refused the WebSocket: {head[:200]!r}")

    def _receive(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise DevToolsError("the browser closed its socket")
        return chunk

    def _take(self, count):
        while len(self.buffer) < count:
            self.buffer += self._receive()
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def _send_frame(self, opcode, payload):
        header = bytes([0x80 | opcode])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._take(2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                (length,) = struct.unpack(">H", self._take(2))
            elif length == 127:
                (length,) = struct.unpack(">Q", self._take(8))
            payload = self._take(length)
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise DevToolsError("the browser closed the WebSocket")
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        with contextlib.suppress(OSError):
            self.sock.close()


class Session:
    """One page, attached through the browser's socket."""

    def __init__(self, browser, session_id):
        self.browser = browser
        self.session_id = session_id

    def send(self, method, **params):
        return self.browser.send(method, params, self.session_id)

    def wait_event(self, method):
        return self.browser.wait_event(method, self.session_id)

    def evaluate(self, expression):
        """The value of a page expression, awaited when it is a promise."""
        result = self.send("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError(f"the page threw: {text}")
        return result["result"].get("value")

    def key(self, code, key, text="", windows_code=0, modifiers=0):
        """A key pressed and let go, as the browser's input would give it."""
        common = dict(code=code, key=key, windowsVirtualKeyCode=windows_code,
                      modifiers=modifiers)
        down = dict(type="keyDown", text=text, **common) if text else dict(type="rawKeyDown",
                                                                             **common)
        self.send("Input.dispatchKeyEvent", **down)
        self.send("Input.dispatchKeyEvent", type="keyUp", **common)


class Browser:
    """Debian's chromium, headless, with a profile of its own."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="tonalux_chromium_")
        executable = shutil.which("chromium") or "/usr/bin/chromium"
        self.process = subprocess.Popen(
            [executable, "--headless=new", "--no-sandbox", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-gpu",
             "--disable-dev-shm-usage",
             "--disable-background-networking", "--disable-component-update",
             "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
             "--disable-backgrounding-occluded-windows", "--remote-debugging-port=0",
             f"--user-data-dir={self.profile}", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        url = self._devtools_url()
        self.socket = WebSocket(url)
        self.next_id = 0
        self.events = []

    def _devtools_url(self):
        seen = b""
        while True:
            ready, _, _ = select.select([self.process.stderr], [], [], SOCKET_TIMEOUT_S)
            if not ready:
                raise DevToolsError("chromium did not start its DevTools server")
            chunk = os.read(self.process.stderr.fileno(), 4096)
            if not chunk:
                raise DevToolsError(f"chromium ended at start: {seen.decode(errors='replace')}")
            seen += chunk
            match = re.search(rb"DevTools listening on (ws://\S+)", seen)
            if match:
                # The rest of its messages are not read: a thread drains them.
                threading.Thread(target=self._drain, daemon=True).start()
                return match.group(1).decode()

    def _drain(self):
        with contextlib.suppress(OSError, ValueError):
            while os.read(self.process.stderr.fileno(), 65536):
                pass

    def send(self, method, params=None, session_id=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session_id:
            message["sessionId"] = session_id
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise DevToolsError(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method, session_id=None):
        while True:
            for index, event in enumerate(self.events):
                if event["method"] == method and event.get("sessionId") == session_id:
                    return self.events.pop(index)["params"]
            reply = json.loads(self.socket.receive())
            if "method" in reply:
                self.events.append(reply)

    def open(self, url, width=1024, height=768, scale=1, phone=False):
        """A new page at the address, once it has loaded: in a window of the
        size in CSS pixels, `scale` device pixels to each, or as a phone
        (a touch screen, a mobile viewport)."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session_id = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"]
        page = Session(self, session_id)
        page.target_id = target
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=scale, mobile=phone)
        if phone:
            page.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        page.send("Page.navigate", url=url)
        page.wait_event("Page.loadEventFired")
        return page

    def close(self):
        with contextlib.suppress(DevToolsError, OSError):
            self.send("Browser.close")
        self.socket.close()
        try:
            self.process.wait(timeout=SOCKET_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


@contextlib.contextmanager
def serve(folder):
    """Serves the folder on 127.0.0.1 at a free port, as web.sh's server does
    (scripts/page_server.py); yields the address."""
    handler = functools.partial(page_server.PageHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()
