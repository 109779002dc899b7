"""browser.py: the browser driver shared by Hop Swap's web tests and its browser
benchmark: a plain static file server for a folder; the game as the tests play
it (the move rule, the two winning games); and one tab of a browser in one of
three engines, driven the same way whatever the engine:

  chromium  Debian's chromium, headless, through chromedriver (python3-selenium)
            and its DevTools protocol: presses, keys and taps with the time
            stamps the test gives, device and network emulation
  firefox   Debian's firefox-esr, headless, over WebDriver BiDi: puppeteer-core
            (npm, tests/web/package-lock.json) launches and drives it from
            bidi.js, which this module talks to a line of JSON at a time
  webkit    WebKitGTK's MiniBrowser through Debian's WebKitWebDriver
            (webkit2gtk-driver, python3-selenium), in an Xvfb of its own

Presses, keys and taps go through the browser's own input pipeline (DevTools
Input events in Chromium, WebDriver actions in the others); pixels come from
screenshots, lines from the page's console panel. The engine is HOPSWAP_ENGINE's
(chromium when unset) unless the caller names one.
"""
import base64
import io
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
# The figures of the game and its layer, from its headers (tests/support/limits.cpp,
# which the web build runs into limits.json).
with open(os.environ.get("HOPSWAP_LIMITS", "build-web/limits.json")) as f:
    LIMITS = json.load(f)
AREAW, AREAH = LIMITS["areaw"], LIMITS["areah"]
ENGINES = ("chromium", "firefox", "webkit")
ENGINE = os.environ.get("HOPSWAP_ENGINE", "chromium")

# ---- the game, as the tests play it

START, WINBOARD = "1110222", "2220111"  # cell 0 first: 0 empty, 1 green, 2 red
WINLINE = "-->> YOU WIN!!! <<--"


def after(board, k):
    """The board after a press on cell k, or None when the press moves nothing:
    a green piece moves right and a red one left, into the empty cell beside it
    or over one piece into the empty cell beyond."""
    e, v = board.index("0"), board[k]
    step = {"1": 1, "2": -1}.get(v)
    if step is None or e not in (k + step, k + 2 * step):
        return None
    s = list(board)
    s[e], s[k] = v, "0"
    return "".join(s)


def boards(cells, board=START):
    """The boards after each press of cells, from board; each press must move."""
    out = []
    for k in cells:
        nxt = after(board, k)
        if nxt is None:
            raise ValueError("a press on cell %d moves nothing on board %s" % (k, board))
        out.append(nxt)
        board = nxt
    return out


def mirrored(cells):
    """The same game seen in a mirror: each cell k as 6 - k (green and red change
    places, and so the start is the same)."""
    return [6 - k for k in cells]


# The two winning games of 15 presses, as (cells pressed, boards after each).
FIRSTCELLS = [2, 4, 5, 3, 1, 0, 2, 4, 6, 5, 3, 1, 2, 4, 3]
FIRST = (FIRSTCELLS, boards(FIRSTCELLS))
MIRROR = (mirrored(FIRSTCELLS), boards(mirrored(FIRSTCELLS)))
WINS = [FIRST, MIRROR]
assert all(b[-1] == WINBOARD and WINBOARD not in b[:-1] for _, b in WINS)


def cellleft(k):
    return LIMITS["cellleft"][k]


CELLTOP = LIMITS["celltop"]
CELLW = LIMITS["cellright"][0] - LIMITS["cellleft"][0] + 1
CELLH = LIMITS["cellbottom"] - LIMITS["celltop"] + 1


def centre(k):
    """The middle of cell k, where a press surely lands in it."""
    return (cellleft(k) + CELLW // 2, CELLTOP + CELLH // 2)


# ---- a static server


class Server:
    """python3 -m http.server serving one folder on 127.0.0.1, on a free port."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            [
                sys.executable,
                "-u",
                "-m",
                "http.server",
                "0",
                "--bind",
                "127.0.0.1",
                "--directory",
                folder,
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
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


# ---- the browser


class Unsupported(Exception):
    """What the test asked for is not to be had in this engine (DevTools, real
    touches, event time stamps...)."""


class ScriptError(Exception):
    """A script run in the page threw."""


def dying():
    """Run in a child process before its program starts: the child is ended
    (SIGTERM) when the test that started it ends, however (Linux's
    PR_SET_PDEATHSIG), so that no browser outlives a test ctest killed."""
    import ctypes

    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


def chromium_path():
    for p in ("/usr/bin/chromium", "/usr/bin/chromium-browser"):
        if os.path.exists(p):
            return p
    raise RuntimeError("chromium not found: install Debian's chromium")


def Browser(scale=1, engine=None, languages=None):
    """One browser with one tab, in the engine named (HOPSWAP_ENGINE's by
    default), at scale device pixels a CSS pixel (Chromium alone takes 2),
    its reader's languages these (tags, the most liked first; the engine's
    own when None), as the page finds them in navigator.languages."""
    engine = engine or ENGINE
    kinds = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}
    if engine not in kinds:
        raise RuntimeError("no such engine %r (%s)" % (engine, ", ".join(ENGINES)))
    b = kinds[engine](scale, languages)
    if languages and b.js("return navigator.languages") != list(b.languages):
        got = b.js("return navigator.languages")
        b.close()
        raise RuntimeError("%s keeps the languages %r, not %r" % (engine, got, list(b.languages)))
    return b


# WebDriver's key values for the keys the tests type (other keys are their text).
WDKEYS = {
    "Backspace": 0xE003,
    "Tab": 0xE004,
    "Clear": 0xE005,
    "Enter": 0xE006,
    "Shift": 0xE008,
    "Control": 0xE009,
    "Alt": 0xE00A,
    "Escape": 0xE00C,
    "PageUp": 0xE00E,
    "PageDown": 0xE00F,
    "End": 0xE010,
    "Home": 0xE011,
    "ArrowLeft": 0xE012,
    "ArrowUp": 0xE013,
    "ArrowRight": 0xE014,
    "ArrowDown": 0xE015,
    "Insert": 0xE016,
    "Delete": 0xE017,
    "Meta": 0xE03D,
}
# The keypad's keys without Num Lock.
WDPAD = {
    "PageUp": 0xE054,
    "PageDown": 0xE055,
    "End": 0xE056,
    "Home": 0xE057,
    "ArrowLeft": 0xE058,
    "ArrowUp": 0xE059,
    "ArrowRight": 0xE05A,
    "ArrowDown": 0xE05B,
    "Insert": 0xE05C,
    "Delete": 0xE05D,
}
# DevTools' modifier bits, and WebDriver's keys for them.
MODIFIERS = [(1, "Alt"), (2, "Control"), (4, "Meta"), (8, "Shift")]


def wdkey(key, code):
    """The WebDriver key value that types key on the key code."""
    if code.startswith("Numpad"):
        if len(key) == 1 and key.isdigit():
            return chr(0xE01A + int(key))
        if key in WDPAD:
            return chr(WDPAD[key])
        raise Unsupported("WebDriver has no key %r on %s" % (key, code))
    if key in WDKEYS:
        return chr(WDKEYS[key])
    if len(key) == 1:
        return key
    raise Unsupported("WebDriver has no key %r" % key)


def makelocale(tag, folder):
    """Makes the UTF-8 locale of a language tag (pl-PL) in folder, for LOCPATH
    (localedef, package locales): its name (pl_PL.UTF-8)."""
    name = tag.replace("-", "_")
    subprocess.run(
        ["localedef", "-i", name, "-f", "UTF-8", os.path.join(folder, name + ".UTF-8")],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return name + ".UTF-8"


class Engine:
    """What every engine's tab offers. `offers` names what some engines lack:
    'devtools' (cdp: Chromium's DevTools protocol), 'touch' (taps as touch
    events), 'eventtime' (presses at the time the test gives), 'console' (the
    browser's own console)."""

    name = None
    offers = frozenset()
    # Two presses this close, in ms and in canvas pixels, make a double-click
    # (the layer's rule, presses.cpp); presses where the test cannot give the
    # time are kept further apart than that, unless it asks for a quick one.
    CLICKMS, CLICKPX = 500, 4

    def __init__(self, scale, languages=None):
        self.scale = scale
        self.languages = languages
        self.last = None  # (monotonic time, x, y, the test's time) of the last press
        self.origin, self.size = (0, 0), (AREAW, AREAH)

    def __enter__(self):
        return self

    def __exit__(self, *a):
        self.close()

    def cdp(self, cmd, **params):
        raise Unsupported("DevTools (%s) is Chromium's alone" % cmd)

    def has(self, what):
        return what in self.offers

    def act(self, sources):
        """Performs WebDriver input actions (a list of input sources)."""
        raise Unsupported("no WebDriver actions in %s here" % self.name)

    def title(self):
        return self.js("return document.title")

    def console(self):
        """What the page wrote to the browser's console since the last call:
        (level, text), level 'log' or 'error'."""
        raise Unsupported("%s's driver does not read the browser's console" % self.name)

    def blank(self):
        """Leaves the page (for about:blank)."""
        self.get("about:blank")

    def open(self, url):
        """Loads the page and waits until the game has its window (the canvas
        focused and painted once)."""
        self.get(url)
        self.until(
            lambda: self.js("return !!(window.Module && Module.hsRepaint)"),
            "the page never opened its window",
        )
        self.measure()

    def measure(self):
        """Notes where the canvas is on the page, and its size there."""
        r = self.js(
            "const r = document.getElementById('screen').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];"
        )
        self.origin = (r[0], r[1])
        self.size = (r[2], r[3])

    def quiet(self):
        """Waits until no request of the page for a picture is on its way."""
        self.js("return Module.hsQuiet().then(() => true)")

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
        return [
            tuple(x)
            for x in self.js(
                "return [...document.querySelectorAll('#console > div')]"
                ".map(d => [d.className, d.textContent]);"
            )
        ]

    def out(self):
        return [t for s, t in self.lines() if s == "out"]

    def err(self):
        return [t for s, t in self.lines() if s == "err"]

    def waitout(self, n, what="", timeout=10):
        """Waits until stdout holds at least n lines; returns them all."""
        return self.until(
            lambda: (lambda o: o if len(o) >= n else None)(self.out()),
            "stdout never reached %d lines %s: %r" % (n, what, self.lines()),
            timeout,
        )

    # ---- input, through the browser's input pipeline

    def at(self, x, y):
        """The middle of canvas pixel (x, y) on the page, in CSS pixels, at the
        canvas's size on the screen."""
        return (
            self.origin[0] + (x + 0.5) * self.size[0] / AREAW,
            self.origin[1] + (y + 0.5) * self.size[1] / AREAH,
        )

    def spaced(self, x, y, t):
        """Waits, before a press at canvas pixel (x, y) that the test gives time
        t (or none), until the browser cannot take it for the second press of a
        double-click, unless the test's times make it one."""
        now = time.monotonic()
        if self.last is not None:
            t0, x0, y0, tt = self.last
            gap = 0.1 + self.CLICKMS / 1000.0
            if t is not None and tt is not None:
                gap = min(gap, t - tt)
            if abs(x - x0) <= self.CLICKPX and abs(y - y0) <= self.CLICKPX and now - t0 < gap:
                time.sleep(gap - (now - t0))
        self.last = (time.monotonic(), x, y, t)

    def spot(self, x, y):
        """Where WebDriver, which takes whole CSS pixels, presses canvas pixel
        (x, y): the first whole CSS pixel within it (the page maps a press at
        CSS pixel p to the canvas pixel under p), or where a canvas pixel is
        smaller than a CSS pixel, the one nearest its middle."""
        out = []
        for v, o, size, n in (
            (x, self.origin[0], self.size[0], AREAW),
            (y, self.origin[1], self.size[1], AREAH),
        ):
            s = size / n
            p = math.ceil(o + v * s - 1e-6)
            out.append(p if p < o + (v + 1) * s else math.floor(o + (v + 0.5) * s))
        return out

    def pointer(self, kind, px, py, button=0):
        return {
            "type": "pointer",
            "id": kind,
            "parameters": {"pointerType": kind},
            "actions": [
                {
                    "type": "pointerMove",
                    "x": int(px),
                    "y": int(py),
                    "duration": 0,
                    "origin": "viewport",
                },
                {"type": "pointerDown", "button": button},
                {"type": "pointerUp", "button": button},
            ],
        }

    def press(self, x, y, button="left", t=None, count=1):
        """A press and release of a mouse button at canvas pixel (x, y), taken at
        time t (seconds since the epoch) when given: here, as far as real time
        allows (see spaced); count is the browser's own."""
        self.spaced(x, y, t)
        px, py = self.spot(x, y)
        self.act([self.pointer("mouse", px, py, {"left": 0, "middle": 1, "right": 2}[button])])

    def mouse(self, px, py):
        """A left click at (px, py), in CSS pixels of the page."""
        self.act([self.pointer("mouse", px, py)])

    def click(self, id):
        """A left click in the middle of the element, as a mouse makes it."""
        r = self.js(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];",
            id,
        )
        self.mouse(r[0], r[1])

    def key(
        self, key, code, vk, text=None, location=0, repeat=False, down=True, up=True, modifiers=0
    ):
        """A key going down (auto-repeated when repeat) and, when up, coming back up.
        (WebDriver tells the key by its value alone: a key already down goes
        down again as a repeat; the code and virtual key code follow from it.)"""
        v = wdkey(key, code)
        held = [chr(WDKEYS[name]) for bit, name in MODIFIERS if modifiers & bit]
        acts = [{"type": "keyDown", "value": m} for m in held]
        if down:
            acts.append({"type": "keyDown", "value": v})
        if up:
            acts.append({"type": "keyUp", "value": v})
        acts += [{"type": "keyUp", "value": m} for m in reversed(held)]
        self.act([{"type": "key", "id": "keyboard", "actions": acts}])

    def tap(self, x, y):
        """A tap of one finger at canvas pixel (x, y)."""
        if not self.has("touch"):
            raise Unsupported("%s's WebDriver makes no touch events" % self.name)
        self.spaced(x, y, None)
        px, py = self.spot(x, y)
        self.act([self.pointer("touch", px, py)])

    # ---- pixels

    def shot(self):
        """The canvas's area of the screen as an RGB image, in device pixels (so
        twice its CSS size at device scale factor 2)."""
        return self.clip(self.origin[0], self.origin[1], self.size[0], self.size[1])

    def clip(self, x, y, w, h):
        """That part of the screen (CSS pixels) as an RGB image, in device pixels."""
        im = Image.open(io.BytesIO(self.png())).convert("RGB")
        s = self.scale
        return im.crop((round(x * s), round(y * s), round((x + w) * s), round((y + h) * s)))

    def pageshot(self, path, width, height, scale=1):
        """The top-left width x height CSS pixels of the page, saved as PNG, at
        scale device pixels a CSS pixel."""
        im = self.clip(0, 0, width, height)
        if scale != self.scale:
            im = im.resize((round(width * scale), round(height * scale)), Image.LANCZOS)
        im.save(path)


def window(b, width, height):
    """Sizes the window of a browser driven through classic WebDriver (b.d) so
    that the page's viewport is width x height CSS pixels: the window's own
    size, no device emulation. (WebKit may answer set_window_rect before its
    page has the new size, so each size is read until it holds still.)"""
    w, h = width, height
    for _ in range(6):
        b.d.set_window_rect(0, 0, w, h)
        iw, ih = settled(b, [width, height])
        if (iw, ih) == (width, height):
            return
        w, h = w + width - iw, h + height - ih
    raise RuntimeError("the window never showed a %dx%d page (%dx%d)" % (width, height, iw, ih))


def settled(b, want, still=0.3, limit=3.0):
    """The page's viewport size: want as soon as it shows it, else once it has
    stayed the same for `still` seconds (or as it is after `limit` seconds)."""
    end = time.monotonic() + limit
    last = b.js("return [innerWidth, innerHeight]")
    since = time.monotonic()
    while last != want and time.monotonic() < end and time.monotonic() - since < still:
        time.sleep(0.05)
        now = b.js("return [innerWidth, innerHeight]")
        if now != last:
            last, since = now, time.monotonic()
    return last[0], last[1]


class Chromium(Engine):
    """Headless Chromium with one tab, through chromedriver and DevTools."""

    name = "chromium"
    offers = frozenset({"devtools", "touch", "eventtime", "console"})

    def __init__(self, scale=1, languages=None):
        super().__init__(scale, languages)
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        o = webdriver.ChromeOptions()
        o.binary_location = chromium_path()
        for a in (
            "--headless=new",
            "--window-size=800,800",
            "--hide-scrollbars",
            "--force-color-profile=srgb",
            "--disable-dev-shm-usage",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-extensions",
            "--force-device-scale-factor=%g" % scale,
        ):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        self.profile = tempfile.mkdtemp(prefix="hopswap-chromium-")
        o.add_argument("--user-data-dir=" + self.profile)
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        self.d.set_script_timeout(30)
        if languages:
            self.setlanguages(languages)

    def setlanguages(self, languages):
        """The reader's languages from now on (headless Chromium keeps en-US
        whatever --lang says; DevTools sets them, for every page the tab opens)."""
        ua = self.cdp("Browser.getVersion")["userAgent"]
        self.cdp("Network.setUserAgentOverride", userAgent=ua, acceptLanguage=",".join(languages))
        self.cdp("Emulation.setLocaleOverride", locale=languages[0].replace("-", "_"))
        self.languages = languages

    def close(self):
        try:
            self.d.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def cdp(self, cmd, **params):
        return self.d.execute_cdp_cmd(cmd, params)

    def js(self, script, *args):
        """Runs script (a function body: `return` what it gives, `arguments` what it
        takes) in the page; a promise it returns is waited for."""
        return self.d.execute_script(script, *args)

    def get(self, url):
        self.d.get(url)

    def title(self):
        return self.d.title

    def png(self):
        r = self.cdp("Page.captureScreenshot", format="png", captureBeyondViewport=False)
        return base64.b64decode(r["data"])

    def clip(self, x, y, w, h):
        r = self.cdp(
            "Page.captureScreenshot",
            format="png",
            captureBeyondViewport=False,
            clip={"x": x, "y": y, "width": w, "height": h, "scale": 1},
        )
        return Image.open(io.BytesIO(base64.b64decode(r["data"]))).convert("RGB")

    def pageshot(self, path, width, height, scale=1):
        r = self.cdp(
            "Page.captureScreenshot",
            format="png",
            clip={"x": 0, "y": 0, "width": width, "height": height, "scale": scale},
        )
        with open(path, "wb") as f:
            f.write(base64.b64decode(r["data"]))

    def console(self):
        """What the page wrote to the browser's console since the last call:
        (level, text), level 'log' or 'error'."""
        out = []
        for e in self.d.get_log("browser"):
            if e["source"] == "console-api":
                level = {"SEVERE": "error", "INFO": "log"}.get(e["level"], e["level"].lower())
                out.append((level, json.loads(e["message"].split(" ", 2)[2])))
        return out

    def viewport(self, width, height):
        window(self, width, height)

    def press(self, x, y, button="left", t=None, count=1):
        """A press and release of a mouse button at canvas pixel (x, y), taken at
        time t (seconds since the epoch) when given."""
        px, py = self.at(x, y)
        p = {"x": px, "y": py, "button": button, "clickCount": count}
        if t is not None:
            p["timestamp"] = t
        self.cdp("Input.dispatchMouseEvent", type="mousePressed", **p)
        self.cdp("Input.dispatchMouseEvent", type="mouseReleased", **p)

    def mouse(self, px, py):
        for t in ("mousePressed", "mouseReleased"):
            self.cdp("Input.dispatchMouseEvent", type=t, x=px, y=py, button="left", clickCount=1)

    def key(
        self, key, code, vk, text=None, location=0, repeat=False, down=True, up=True, modifiers=0
    ):
        p = {
            "key": key,
            "code": code,
            "windowsVirtualKeyCode": vk,
            "nativeVirtualKeyCode": vk,
            "location": location,
            "autoRepeat": repeat,
            "modifiers": modifiers,
        }
        if down:
            if text:
                self.cdp(
                    "Input.dispatchKeyEvent", type="keyDown", text=text, unmodifiedText=text, **p
                )
            else:
                self.cdp("Input.dispatchKeyEvent", type="rawKeyDown", **p)
        if up:
            self.cdp("Input.dispatchKeyEvent", type="keyUp", **p)

    def tap(self, x, y):
        px, py = self.at(x, y)
        self.cdp("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": px, "y": py}])
        self.cdp("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


class Firefox(Engine):
    """Headless Firefox ESR with one tab, over WebDriver BiDi (bidi.js)."""

    name = "firefox"
    offers = frozenset({"touch", "console"})

    def __init__(self, scale=1, languages=None):
        super().__init__(scale, languages)
        if scale != 1:
            raise Unsupported("Firefox runs here at device scale 1 only")
        script = os.path.join(HERE, "bidi.js")
        if not os.path.isdir(os.path.join(HERE, "node_modules", "puppeteer-core")):
            raise RuntimeError("puppeteer-core is missing: run npm ci in tests/web")
        self.proc = subprocess.Popen(
            ["node", script],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            preexec_fn=dying,
        )
        try:
            self.call("launch", width=800, height=800, languages=languages)
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            raise

    def call(self, op, **args):
        args["op"] = op
        self.proc.stdin.write(json.dumps(args) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("bidi.js ended (%s)" % op)
        r = json.loads(line)
        if "error" in r:
            if r.get("script"):
                raise ScriptError(r["error"])
            raise RuntimeError("Firefox, %s: %s" % (op, r["error"]))
        return r.get("ok")

    def close(self):
        try:
            self.call("close")
            self.proc.stdin.close()
            self.proc.wait(30)
        except (OSError, RuntimeError, ValueError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        finally:
            self.proc.stdout.close()

    def js(self, script, *args):
        return self.call(
            "eval", expr="(function () { %s\n}).apply(null, %s)" % (script, json.dumps(list(args)))
        )

    def get(self, url):
        self.call("goto", url=url)

    def png(self):
        return base64.b64decode(self.call("shot"))

    def clip(self, x, y, w, h):
        data = base64.b64decode(self.call("shot", clip={"x": x, "y": y, "width": w, "height": h}))
        im = Image.open(io.BytesIO(data)).convert("RGB")
        want = (round(w), round(h))
        return im if im.size == want else im.crop((0, 0) + want)

    def act(self, sources):
        self.call("act", actions=sources)

    def console(self):
        return [tuple(e) for e in self.call("console")]

    def viewport(self, width, height):
        """The page's viewport made width x height CSS pixels (BiDi's
        browsingContext.setViewport: the tab's size, no device emulation), and
        the screen's orientation to match, where this Firefox can set it: where
        it cannot, that step is skipped with a note naming its version."""
        r = self.call("viewport", width=width, height=height)
        if r:
            print(
                "[ skip ] %s has no %s: the screen's orientation is left as it is"
                % (r["version"], r["lacks"]),
                file=sys.stderr,
            )


MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# MiniBrowser's toolbar would keep its window at least 447 pixels wide: the
# tests' GTK style lets it shrink, so that the page can be shown 360 wide.
GTKCSS = "toolbar, box, entry, button { min-width: 0; padding: 0; margin: 0; }\n"


class WebKit(Engine):
    """WebKitGTK's MiniBrowser with one window, through WebKitWebDriver, in an
    Xvfb of its own. (WebKitWebDriver gives no way to the browser's console.)"""

    name = "webkit"
    offers = frozenset()

    def __init__(self, scale=1, languages=None):
        super().__init__(scale, languages)
        if scale != 1:
            raise Unsupported("WebKit runs here at device scale 1 only")
        from selenium.webdriver.remote.webdriver import WebDriver
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service

        self.home = tempfile.mkdtemp(prefix="hopswap-webkit-")
        os.makedirs(os.path.join(self.home, "config", "gtk-3.0"))
        with open(os.path.join(self.home, "config", "gtk-3.0", "gtk.css"), "w") as f:
            f.write(GTKCSS)
        self.x = None
        self.service = None
        try:
            r, w = os.pipe()
            self.x = subprocess.Popen(
                ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                pass_fds=(w,),
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
                preexec_fn=dying,
            )
            os.close(w)
            with os.fdopen(r) as f:
                display = f.readline().strip()
            if not display:
                raise RuntimeError("Xvfb did not start")
            env = dict(
                os.environ,
                DISPLAY=":" + display,
                NO_AT_BRIDGE="1",
                XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                XDG_DATA_HOME=os.path.join(self.home, "data"),
            )
            # WebKitGTK takes one language, the locale's (LANG), which must be a
            # locale the C library has: made here (localedef); English otherwise.
            for v in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
                env.pop(v, None)
            env["LANG"] = "C.UTF-8"
            if languages:
                self.languages = languages[:1]
                env.update(LANG=makelocale(languages[0], self.home), LOCPATH=self.home)
            self.service = Service(
                "/usr/bin/WebKitWebDriver",
                log_path=os.path.join(self.home, "driver.log"),
                env=env,
                popen_kw={"preexec_fn": dying},
            )
            self.service.start()
            o = Options()
            o.binary_location = MINIBROWSER
            o.add_argument("--automation")
            self.d = WebDriver(command_executor=self.service.service_url, options=o)
            self.d.set_script_timeout(30)
            self.viewport(800, 800)
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if getattr(self, "d", None):
                self.d.quit()
        finally:
            if self.service:
                self.service.stop()
            if self.x:
                self.x.terminate()
                self.x.wait(10)
            shutil.rmtree(self.home, ignore_errors=True)

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def get(self, url):
        self.d.get(url)

    def png(self):
        return self.d.get_screenshot_as_png()

    def act(self, sources):
        from selenium.webdriver.remote.command import Command

        self.d.execute(Command.W3C_ACTIONS, {"actions": sources})

    def viewport(self, width, height):
        window(self, width, height)
