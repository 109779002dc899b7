"""browser.py: the browser driver shared by Hop Swap's web tests and its browser
benchmark: a plain static file server for a folder, and headless Chromium driven
through its DevTools protocol (presses and keys go through the browser's own
input pipeline, pixels come from screenshots, lines from the page's console panel).

Needs Debian's chromium, chromium-driver and python3-selenium, python3-pil.
"""
import base64
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

AREAW, AREAH = 520, 280


class Server:
    """python3 -m http.server serving one folder on 127.0.0.1, on a free port."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
             "--directory", folder],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.proc.stdout.readline()
        m = re.search(r"port (\d+)", first)
        if not m:
            self.close()
            raise RuntimeError("the static server did not start: %r" % first)
        self.url = "http://127.0.0.1:%s/" % m.group(1)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *a):
        self.close()


def chromium_path():
    for p in ("/usr/bin/chromium", "/usr/bin/chromium-browser"):
        if os.path.exists(p):
            return p
    raise RuntimeError("chromium not found: install Debian's chromium")


class Browser:
    """One headless Chromium with one tab."""

    def __init__(self, scale=1):
        o = webdriver.ChromeOptions()
        o.binary_location = chromium_path()
        for a in ("--headless=new", "--window-size=800,800", "--hide-scrollbars",
                  "--force-color-profile=srgb", "--disable-dev-shm-usage",
                  "--no-first-run", "--no-default-browser-check",
                  "--disable-background-networking", "--disable-extensions",
                  "--force-device-scale-factor=%g" % scale):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        self.profile = tempfile.mkdtemp(prefix="hopswap-chromium-")
        o.add_argument("--user-data-dir=" + self.profile)
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.scale = scale
        self.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        self.d.set_script_timeout(30)

    def close(self):
        try:
            self.d.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *a):
        self.close()

    def cdp(self, cmd, **params):
        return self.d.execute_cdp_cmd(cmd, params)

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def open(self, url):
        """Loads the page and waits until the game has its window (the canvas
        focused and painted once)."""
        self.d.get(url)
        self.until(lambda: self.js("return !!(window.Module && Module.hsRepaint)"),
                   "the page never opened its window")
        self.measure()

    def measure(self):
        """Notes where the canvas is on the page, and its size there."""
        r = self.js("const r = document.getElementById('screen').getBoundingClientRect();"
                    "return [r.left, r.top, r.width, r.height];")
        self.origin = (r[0], r[1])
        self.size = (r[2], r[3])

    def quiet(self):
        """Waits until no request of the page for a picture is on its way."""
        self.d.execute_async_script("Module.hsQuiet().then(arguments[arguments.length - 1])")

    def until(self, ok, what, timeout=10):
        end = time.monotonic() + timeout
        while True:
            v = ok()
            if v:
                return v
            if time.monotonic() > end:
                raise AssertionError(what + " (within %g s)" % timeout)
            time.sleep(0.01)

    # ---- the console panel

    def lines(self):
        """Every line of the console panel so far: (stream, text), stream 'out' or 'err'."""
        return [tuple(x) for x in self.js(
            "return [...document.querySelectorAll('#console > div')]"
            ".map(d => [d.className, d.textContent]);")]

    def out(self):
        return [t for s, t in self.lines() if s == "out"]

    def err(self):
        return [t for s, t in self.lines() if s == "err"]

    def waitout(self, n, what="", timeout=10):
        """Waits until stdout holds at least n lines; returns them all."""
        return self.until(lambda: (lambda o: o if len(o) >= n else None)(self.out()),
                          "stdout never reached %d lines %s: %r" % (n, what, self.lines()),
                          timeout)

    # ---- input, through the browser's input pipeline

    def at(self, x, y):
        """The middle of canvas pixel (x, y) on the page, in CSS pixels, at the
        canvas's size on the screen."""
        return (self.origin[0] + (x + 0.5) * self.size[0] / AREAW,
                self.origin[1] + (y + 0.5) * self.size[1] / AREAH)

    def press(self, x, y, button="left", t=None, count=1):
        """A press and release of a mouse button at canvas pixel (x, y), taken at
        time t (seconds since the epoch) when given."""
        px, py = self.at(x, y)
        p = {"x": px, "y": py, "button": button, "clickCount": count}
        if t is not None:
            p["timestamp"] = t
        self.cdp("Input.dispatchMouseEvent", type="mousePressed", **p)
        self.cdp("Input.dispatchMouseEvent", type="mouseReleased", **p)

    def key(self, key, code, vk, text=None, location=0, repeat=False, down=True, up=True,
            modifiers=0):
        """A key going down (auto-repeated when repeat) and, when up, coming back up."""
        p = {"key": key, "code": code, "windowsVirtualKeyCode": vk,
             "nativeVirtualKeyCode": vk, "location": location, "autoRepeat": repeat,
             "modifiers": modifiers}
        if down:
            if text:
                self.cdp("Input.dispatchKeyEvent", type="keyDown", text=text,
                         unmodifiedText=text, **p)
            else:
                self.cdp("Input.dispatchKeyEvent", type="rawKeyDown", **p)
        if up:
            self.cdp("Input.dispatchKeyEvent", type="keyUp", **p)

    def tap(self, x, y):
        """A tap of one finger at canvas pixel (x, y)."""
        px, py = self.at(x, y)
        self.cdp("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": px, "y": py}])
        self.cdp("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    # ---- pixels

    def shot(self):
        """The canvas's area of the screen as an RGB image, in device pixels (so
        twice its CSS size at device scale factor 2)."""
        r = self.cdp("Page.captureScreenshot", format="png", captureBeyondViewport=False,
                     clip={"x": self.origin[0], "y": self.origin[1], "width": self.size[0],
                           "height": self.size[1], "scale": 1})
        return Image.open(io.BytesIO(base64.b64decode(r["data"]))).convert("RGB")

    def pageshot(self, path, width, height, scale=1):
        """The top-left width x height CSS pixels of the page, saved as PNG, at
        scale device pixels a CSS pixel."""
        r = self.cdp("Page.captureScreenshot", format="png",
                     clip={"x": 0, "y": 0, "width": width, "height": height, "scale": scale})
        with open(path, "wb") as f:
            f.write(base64.b64decode(r["data"]))
