"""page_test.py: Hop Swap's web page played end to end in a browser: headless
Chromium, Firefox ESR or WebKitGTK (HOPSWAP_ENGINE: chromium, firefox, webkit;
see browser.py).

Each case serves a folder (the built page, or a copy with other pictures) with a
plain static server, opens it in the browser, presses and types through the
browser's input pipeline (DevTools Input events in Chromium, WebDriver actions in
the others), reads lines from the page's console panel and pixels from
screenshots. What only DevTools gives (device and network emulation, the
accessibility tree, event time stamps, installability, Lighthouse) is tested in
Chromium alone: tests/web/CMakeLists.txt runs those groups in Chromium only.

  HOPSWAP_WEBDIR  the built page (build-web/web)
  HOPSWAP_SHOTS   where screenshots go (failures, and the page for the README)
  HOPSWAP_ENGINE  the browser engine (chromium when unset)

Run one group: page_test.py StartScreen (ctest runs each group as web_<group> in
Chromium, web_firefox_<group> and web_webkit_<group> in the others).
"""
import faulthandler
import gettext
import http.server
import json
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import (
    AREAW,
    AREAH,
    CELLTOP,
    CELLW,
    CELLH,
    START,
    WINBOARD,  # noqa: E402
    WINLINE,
    FIRST,
    MIRROR,
    cellleft,
    centre,
)

WEBDIR = os.environ.get("HOPSWAP_WEBDIR", "build-web/web")
SHOTS = os.environ.get("HOPSWAP_SHOTS", "build-web/screenshots")
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
ENGINE = browser.ENGINE

FILES = ["czarny.jpg", "ziel.jpg", "czer.jpg"]  # by cell value: empty, green, red
BANNER = (130, 220, 8 * 32, 32)  # "You win!" in 32x32 cells


def corner(k, i):
    dx, dy = [(0, 0), (CELLW - 1, 0), (CELLW - 1, CELLH - 1), (0, CELLH - 1)][i % 4]
    return (cellleft(k) + dx, CELLTOP + dy)


def cellbox(k):
    return (cellleft(k), CELLTOP, cellleft(k) + CELLW, CELLTOP + CELLH)


_pictures = {}


def picture(path):
    """A picture as the test decodes it (libjpeg-turbo through Pillow), RGB."""
    if path not in _pictures:
        _pictures[path] = Image.open(path).convert("RGB")
    return _pictures[path]


def worst(a, b):
    """The largest difference of any colour channel between two images of one size."""
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())


def reducedrule():
    """The tolerances of a JPEG decoded at a reduced scale (REDUCEDMAX at a
    pixel, REDUCEDMEAN on average: src/gfx/decode.h)."""
    return browser.LIMITS["reducedmax"], browser.LIMITS["reducedmean"]


def drawnfrom(got, full):
    """The reduction (1: none; 2, 4 or 8) at which the cell got shows the picture
    full, as the test decodes it whole: stretched (nearest pixel) exactly, or
    reduced by d (each pixel its d x d block's mean) and stretched, within the
    rule's tolerance; 0 when it shows it at none. With how near each came."""
    most, mean = reducedrule()
    near = []
    for d in (1, 2, 4, 8):
        if d > 1 and (full.width // d < got.width or full.height // d < got.height):
            break
        want = (full if d == 1 else full.reduce(d)).resize(got.size, Image.NEAREST)
        diff = ImageChops.difference(got, want)
        top = max(hi for lo, hi in diff.getextrema())
        avg = sum(ImageStat.Stat(diff).mean) / 3
        near.append("1/%d: up to %d, %.2f on average" % (d, top, avg))
        if top == 0 if d == 1 else top <= most and avg <= mean:
            return d, near
    return 0, near


def colours(im, box):
    return {c for _, c in im.crop(box).getcolors(1 << 20)}


class Model:
    """What the canvas must show: black, the credit line (taken from the first
    frame, checked on its own), the cells as drawn so far, the banner."""

    def __init__(self, look):
        self.look = look  # cell value -> picture, or None when its file is missing
        self.cursor = None  # the cell the keyboard cursor's frame is around, if any
        self.im = Image.new("RGB", (AREAW, AREAH))
        for k, v in enumerate(START):
            self.draw(k, int(v))

    def draw(self, k, v):
        if self.look[v] is not None:
            self.im.paste(self.look[v], (cellleft(k), CELLTOP))

    def shown(self):
        """What the canvas must show: the model, and the keyboard cursor's white
        frame, two pixels wide, just outside its cell, where it shows."""
        if self.cursor is None:
            return self.im
        im = self.im.copy()
        x0, y0, x1, y1 = cellbox(self.cursor)  # x1, y1 one past the cell
        for y in range(y0 - 2, y1 + 2):
            for x in range(x0 - 2, x1 + 2):
                if not (x0 <= x < x1 and y0 <= y < y1):
                    im.putpixel((x, y), (255, 255, 255))
        return im

    def problems(self, shot, skip=()):
        """Where shot differs from the model (regions in skip left out)."""
        out = []
        model = self.shown()
        if shot.size != (AREAW, AREAH):
            return ["the canvas shows %dx%d pixels" % shot.size]
        regions = [("cell %d" % k, cellbox(k)) for k in range(7)]
        regions += [("the rest below the credit line", None)]
        for name, box in regions:
            if name in skip:
                continue
            if box is None:
                got, want = shot.copy(), model.copy()
                for k in range(7):
                    got.paste((0, 0, 0), cellbox(k))
                    want.paste((0, 0, 0), cellbox(k))
                for skipped in skip:
                    if skipped == "banner":
                        b = (BANNER[0], BANNER[1], BANNER[0] + BANNER[2], BANNER[1] + BANNER[3])
                        got.paste((0, 0, 0), b)
                        want.paste((0, 0, 0), b)
                got, want = got.crop((0, 8, AREAW, AREAH)), want.crop((0, 8, AREAW, AREAH))
            else:
                got, want = shot.crop(box), model.crop(box)
            d = worst(got, want)
            if d > 0:
                out.append("%s differs by up to %d" % (name, d))
        return out


def credit_ok(shot):
    c = colours(shot, (0, 0, AREAW, 8))
    return (255, 255, 255) in c and c <= {(0, 0, 0), (255, 255, 255)}


def banner_ok(shot):
    x0, y0, w, h = BANNER
    box = (x0, y0, x0 + w, y0 + h)
    if not colours(shot, box) <= {(0, 0, 0), (255, 255, 255)}:
        return False
    b = shot.crop(box)
    for y in range(h):
        for x in range(w):
            if b.getpixel((x, y)) != b.getpixel((x // 4 * 4, y // 4 * 4)):
                return False  # every glyph pixel is a 4x4 block
    for i in range(8):  # ink in every character but the space
        ink = (255, 255, 255) in colours(b, (32 * i, 0, 32 * i + 32, 32))
        if ink != (i != 3):
            return False
    return True


def copypage(folder, present=(0, 1, 2)):
    """Copies the built page into folder: its own files, and the pictures of these
    cell values (0 the empty cell's, 1 the green piece's, 2 the red piece's)."""
    for f in os.listdir(WEBDIR):
        if f not in FILES or FILES.index(f) in present:
            shutil.copy(os.path.join(WEBDIR, f), folder)


def pagefolder(case, prefix, present=(0, 1, 2)):
    """A fresh folder holding the built page (copypage), removed after the case."""
    folder = tempfile.mkdtemp(prefix=prefix)
    case.addCleanup(shutil.rmtree, folder, True)
    copypage(folder, present)
    return folder


class Page:
    """A served folder, a browser on it, and the model of what the page shows."""

    def __init__(self, case, folder=None, present=(0, 1, 2), scale=1, server=None, shared=None):
        self.case = case
        self.tmp = None
        if folder is None:
            self.tmp = folder = tempfile.mkdtemp(prefix="hopswap-page-")
            copypage(folder, present)
        self.folder = folder
        self.server = server or browser.Server(folder)
        self.own = shared is None  # a browser of its own, or one shared by a test class
        self.b = browser.Browser(scale=scale) if self.own else shared
        look = [picture(os.path.join(WEBDIR, FILES[v])) if v in present else None for v in range(3)]
        self.model = Model(look)
        self.board = START
        self.t = time.time()  # the time stamp of the last press

    def close(self):
        if self.own:
            self.b.close()
        else:
            self.b.blank()
        self.server.close()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def open(self):
        self.b.open(self.server.url)
        return self.frame("the start screen")

    def shot(self):
        """The canvas in picture pixels (one of each block at a larger scale)."""
        s = self.b.shot()
        return s if s.size == (AREAW, AREAH) else s.resize((AREAW, AREAH), Image.NEAREST)

    def save(self, im, name):
        """Saves a screenshot in SHOTS (named for the engine, but Chromium's)."""
        os.makedirs(SHOTS, exist_ok=True)
        im.save(shotpath(name))

    def frame(self, what, skip=(), timeout=10):
        """Waits until the canvas shows the model (and a proper credit line)."""
        last = []

        def ok():
            s = self.shot()
            last[:] = (
                [s]
                + ([] if credit_ok(s) else ["the credit line is not white on black"])
                + self.model.problems(s, skip)
            )
            return s if len(last) == 1 else None

        try:
            return self.b.until(ok, what, timeout)
        except AssertionError:
            self.save(last[0], "failed-%s.png" % self.case.id().split(".")[-1])
            raise AssertionError(
                "%s: the canvas never showed what it must: %s; console %r"
                % (what, "; ".join(last[1:]), self.b.lines())
            )

    def press(self, at, button="left", dt=1.0, count=1):
        """A press at canvas pixel `at`, dt seconds (of event time) after the last."""
        self.t += dt
        self.b.press(at[0], at[1], button=button, t=self.t, count=count)

    def play(self, at, want):
        """A press that makes the move to board `want`: its line, its two cells."""
        self.changes("a press at %r" % (at,), lambda: self.press(at), want)

    def changes(self, what, act, want):
        """An action that puts board `want` in place (a move, a move taken back,
        a start again): its line, then the cells that changed drawn again and,
        as the model never holds the banner, no banner left."""
        n = len(self.b.out())
        act()
        got = self.b.waitout(n + 1, "after %s on board %s" % (what, self.board))
        self.case.assertEqual(got[n], want, "%s on board %s" % (what, self.board))
        for k in range(7):
            if self.board[k] != want[k]:
                self.model.draw(k, int(want[k]))
        self.board = want
        if want != WINBOARD:
            self.frame("after the move to " + want)

    def quiet(self, acts):
        """Each of acts, a list of (what, action), must print and draw nothing:
        after them the canvas is as it was, and a move made next prints the
        only new line. (The game takes each press or key before the browser
        hands over the next, unless it is still drawing a move.)"""
        n = len(self.b.out())
        for what, act in acts:
            act()
        names = ", ".join(w for w, _ in acts)
        self.frame("after " + names)
        k = self.nextmove()
        want = self.after(k)
        self.press(centre(k))
        got = self.b.waitout(n + 1, "after " + names)
        self.case.assertEqual(got[n:], [want], "one of these printed something: " + names)
        self.model.draw(self.board.index("0"), int(self.board[k]))
        self.model.draw(k, 0)
        self.board = want
        self.frame("after the move to " + want)

    def nextmove(self):
        """A cell to press that moves: the first game's next move while the board
        is on its way, so a test can go on to the win; any other move otherwise."""
        cells, boards = FIRST
        seq = [START] + boards
        if self.board in seq[:-1]:
            return cells[seq.index(self.board)]
        return next(k for k in range(7) if self.movable(k))

    def movable(self, k):
        return self.after(k) is not None

    def after(self, k):
        """The board a press on cell k leads to, or None when it moves nothing."""
        return browser.after(self.board, k)


def shotpath(name):
    """Where a screenshot of that name goes: Chromium's as named (the docs show
    some), the other engines' with the engine's name before the extension."""
    if ENGINE != "chromium":
        base, ext = os.path.splitext(name)
        name = "%s-%s%s" % (base, ENGINE, ext)
    return os.path.join(SHOTS, name)


class PageCase(unittest.TestCase):
    """Cases of one class share a browser (at device scale factor 1); each page
    gets its own folder and server."""

    @classmethod
    def setUpClass(cls):
        cls.browser = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def page(self, **kw):
        if kw.get("scale", 1) == 1:
            kw["shared"] = self.browser
        p = Page(self, **kw)
        self.addCleanup(p.close)
        return p


# ------------------------------------------------------------------------------


class StartScreen(PageCase):
    def test_start_screen_shows_credit_and_the_seven_cells_and_nothing_else(self):
        p = self.page()
        shot = p.open()
        p.save(shot, "web-start.png")
        self.assertEqual(p.b.title(), "Hop Swap")
        facts = p.b.js(
            """const c = document.getElementById('screen'), r = c.getBoundingClientRect();
            return [c.width, c.height, r.width, r.height, getComputedStyle(c).imageRendering,
                    document.activeElement === c, c.tabIndex];"""
        )
        self.assertEqual(facts[:4], [AREAW, AREAH, AREAW, AREAH], "canvas size, CSS size")
        self.assertEqual(facts[4], "pixelated")
        self.assertTrue(facts[5], "the canvas has the keyboard focus")
        self.assertGreaterEqual(facts[6], 0, "the canvas can take the focus")
        self.assertEqual(p.b.lines(), [], "the start prints nothing")
        for k in range(7):
            v = int(START[k])
            self.assertEqual(
                worst(shot.crop(cellbox(k)), p.model.look[v]), 0, "cell %d shows %s" % (k, FILES[v])
            )


class Winning(PageCase):
    GAMES = [
        ("first game", FIRST, False),
        ("its mirror", MIRROR, False),
        ("first game at cell corners", FIRST, True),
    ]

    def test_winning_games_trace_every_move_and_show_the_banner(self):
        for name, (cells, boards), corners in self.GAMES:
            with self.subTest(name):
                p = self.page()
                p.open()
                for i, (k, want) in enumerate(zip(cells, boards)):
                    p.play(corner(k, i) if corners else centre(k), want)
                won = p.b.waitout(len(boards) + 1, "after the winning move")
                self.assertEqual(won, boards + [WINLINE])
                shot = p.frame("the won game", skip=("banner",))
                shot = p.b.until(
                    lambda: (lambda s: s if banner_ok(s) else None)(p.shot()), "the banner"
                )
                self.assertEqual(p.model.problems(shot, skip=("banner",)), [])
                self.assertEqual(p.b.err(), [])
                if name == "first game":
                    p.save(shot, "web-won.png")
                    p.b.pageshot(shotpath("web-page.png"), 552, 580)

    def test_after_the_win_each_press_prints_the_win_line_once(self):
        p = self.page()
        p.open()
        for k, want in zip(*FIRST):
            p.play(centre(k), want)
        p.b.waitout(16)
        spots = [
            ("a red piece, cell 0", centre(0)),
            ("a gap", (cellleft(2) + CELLW + 4, 140)),
            ("below the board", (300, 200)),
            ("the empty cell", centre(3)),
            ("the banner", (140, 230)),
            ("the credit line", (5, 5)),
        ]
        for what, at in spots:
            n = len(p.b.out())
            p.press(at)
            got = p.b.waitout(n + 1, "after a press on " + what)
            self.assertEqual(got[n:], [WINLINE], what)


class Presses(PageCase):
    def test_presses_that_move_nothing_print_nothing(self):
        mid = CELLTOP + 40
        # From the board reached by pressing `setup` from the start: presses
        # that must do nothing (each followed by a move, which must be the only line).
        states = [
            (
                [],
                [
                    ("blocked green, cell 0", centre(0)),
                    ("blocked red, cell 6", centre(6)),
                    ("the empty cell", centre(3)),
                    ("gap right of cell 1", (cellleft(1) + CELLW, mid)),
                    ("gap left of cell 2", (cellleft(2) - 1, mid)),
                    ("gap right of cell 4", (cellleft(4) + CELLW, mid)),
                    ("gap left of cell 5", (cellleft(5) - 1, mid)),
                    ("just above cell 2", (cellleft(2) + 25, CELLTOP - 1)),
                    ("just below cell 4", (cellleft(4) + 25, CELLTOP + CELLH)),
                    ("the left margin", (10, mid)),
                    ("the right edge", (AREAW - 1, mid)),
                    ("the credit line", (100, 3)),
                    ("the top left corner", (0, 0)),
                    ("the bottom right corner", (AREAW - 1, AREAH - 1)),
                ],
            ),
            (
                [2],
                [
                    ("green next to the empty cell on its left", centre(3)),
                    ("blocked red, cell 6", centre(6)),
                ],
            ),
            (
                [2, 4],
                [
                    ("red two left of the empty cell", centre(2)),
                    ("green far from the empty cell", centre(0)),
                ],
            ),
        ]
        for setup, spots in states:
            p = self.page()
            p.open()
            for k in setup:
                p.play(centre(k), p.after(k))
            with self.subTest(board=p.board):
                p.quiet([("a press on " + what, lambda at=at: p.press(at)) for what, at in spots])
            self.assertEqual(p.b.err(), [])

    def test_only_the_left_button_on_the_canvas_presses(self):
        rows = [  # (what, the action, whether it is a press at cell 2's centre)
            (
                "right button on a movable piece",
                lambda p: p.press(centre(2), button="right"),
                False,
            ),
            (
                "middle button on a movable piece",
                lambda p: p.press(centre(2), button="middle"),
                False,
            ),
            (
                "left button below the canvas, on the console panel",
                lambda p: p.press((centre(2)[0], AREAH + 80)),
                False,
            ),
            (
                "left button after the canvas lost the focus (the focusing press)",
                lambda p: (p.b.js("document.activeElement.blur()"), p.press(centre(2))),
                True,
            ),
            ("a tap on a touch screen", lambda p: p.b.tap(*centre(2)), True),
        ]
        for what, act, moves in rows:
            with self.subTest(what):
                if "tap" in what and not self.browser.has("touch"):
                    self.skipTest("no touch events in this engine's driver")
                p = self.page()
                p.open()
                if moves:
                    act(p)
                    self.assertEqual(p.b.waitout(1, "after " + what), ["1101222"], what)
                    self.assertEqual(
                        p.b.js("return document.activeElement.id"),
                        "screen",
                        what + ": the canvas has the focus",
                    )
                else:
                    p.quiet([(what, lambda: act(p))])

    def test_a_canvas_taken_off_the_page_ends_the_game_with_its_line(self):
        # Nothing shows the game any more: it says so on its console and stops,
        # the page's other parts left as they are.
        p = self.page()
        p.open()
        p.play(centre(2), "1101222")
        p.b.js("document.getElementById('screen').remove()")
        p.b.until(lambda: p.b.err(), "the game never said its canvas went", 5)
        self.assertEqual(p.b.err(), ["hopswap: the page took the game's canvas away"])
        self.assertEqual(p.b.out(), ["1101222"])


class Clicks(PageCase):
    def test_quick_presses_count_as_on_the_desktop(self):
        # After the win each press the game takes prints the win line: so the
        # lines count the presses taken. Presses of a run come `ms` apart (event
        # time), `dx` pixels to the right of the one before; the second of each
        # double-click is not a press.
        rows = [
            ("one press", [], 1),
            ("double-click", [(200, 0)], 1),
            ("triple-click", [(150, 0), (150, 0)], 2),
            ("four quick presses", [(100, 0), (100, 0), (100, 0)], 2),
            ("five quick presses", [(100, 0)] * 4, 3),
            ("two presses 450 ms apart", [(450, 0)], 1),
            ("two presses 600 ms apart", [(600, 0)], 2),
            ("two quick presses 4 px apart", [(100, 4)], 1),
            ("two quick presses 5 px apart", [(100, 5)], 2),
        ]
        p = self.page()
        p.open()
        for k, want in zip(*FIRST):
            p.play(centre(k), want)
        p.b.waitout(16)
        x, y = 300, 200
        for what, rest, taken in rows:
            with self.subTest(what):
                n = len(p.b.out())
                p.press((x, y), dt=2.0)
                cx, count = x, 1
                for ms, dx in rest:
                    cx += dx
                    count += 1
                    p.press((cx, y), dt=ms / 1000.0, count=count if dx == 0 else 1)
                # A lone press, long after, to end the row: its line comes last.
                p.press((100, 250), dt=2.0)
                got = p.b.waitout(n + taken + 1, what)
                self.assertEqual(len(got) - n, taken + 1, what)


class Images(PageCase):
    def test_a_folder_without_the_empty_cell_picture_says_so_once_and_plays_on(self):
        p = self.page(present=(1, 2))
        console = p.b.has("console")  # the browser's own console (not WebKit's driver)
        if console:
            p.b.console()  # what earlier pages logged
        p.open()
        for k, want in list(zip(*FIRST))[:4]:
            p.play(centre(k), want)
        why = "hopswap: cannot draw czarny.jpg: No such file (HTTP 404)"
        self.assertEqual(p.b.err(), [why])
        # The browser's console has the lines too: stdout as log, stderr as error.
        if console:
            logged = p.b.console()
            self.assertEqual([t for lv, t in logged if lv == "error"], [why])
            self.assertEqual([t for lv, t in logged if lv == "log"], FIRST[1][:4])

    def test_pictures_in_every_kind_of_file_draw_as_image_viewers_show_them(self):
        # (what, file served as ziel.jpg, its reference decode or None when it
        #  must be refused, the reason on stderr)
        rows = [
            ("a CMYK JPEG", "cmyk.jpg", "cmyk.ref.png", None),
            ("a YCCK JPEG", "ycck.jpg", "ycck.ref.png", None),
            ("a 16-bit interlaced PNG", "deep16.png", "deep16.ref.png", None),
            ("a JPEG whose EXIF orientation turns it", "turned.jpg", "turned.ref.png", None),
            ("a file that is no picture", "make.sh", None, "not a JPEG, PNG or BMP picture"),
            ("an empty file", None, None, "the file is empty"),
        ]
        for what, src, ref, why in rows:
            with self.subTest(what):
                folder = pagefolder(self, "hopswap-images-")
                if src:
                    shutil.copy(os.path.join(FIXTURES, src), os.path.join(folder, "ziel.jpg"))
                else:
                    open(os.path.join(folder, "ziel.jpg"), "wb").close()
                p = self.page(folder=folder)
                if ref is None:
                    p.model = Model(
                        [
                            picture(os.path.join(WEBDIR, FILES[0])),
                            None,
                            picture(os.path.join(WEBDIR, FILES[2])),
                        ]
                    )
                    p.open()
                    self.assertEqual(p.b.err(), ["hopswap: cannot draw ziel.jpg: " + why])
                else:
                    p.model = Model(
                        [
                            picture(os.path.join(WEBDIR, FILES[0])),
                            picture(os.path.join(FIXTURES, ref)),
                            picture(os.path.join(WEBDIR, FILES[2])),
                        ]
                    )
                    p.open()
                    self.assertEqual(p.b.err(), [])
                p.play(centre(2), "1101222")

    def test_a_partly_transparent_picture_draws_over_black_as_on_every_build(self):
        folder = pagefolder(self, "hopswap-alpha-")
        pic = alphapicture(os.path.join(folder, "ziel.jpg"))
        want, alpha = overblack(pic)
        p = self.page(folder=folder)
        p.model = Model(
            [picture(os.path.join(WEBDIR, FILES[0])), want, picture(os.path.join(WEBDIR, FILES[2]))]
        )
        shot = p.open()
        self.assertEqual(p.b.err(), [])
        seen = set()
        for k in range(7):
            if START[k] != "1":
                continue
            got = shot.crop(cellbox(k))
            for y in range(CELLH):
                for x in range(CELLW):
                    a = alpha.getpixel((x, y))
                    seen.add(a)
                    self.assertEqual(
                        got.getpixel((x, y)),
                        want.getpixel((x, y)),
                        "cell %d, pixel (%d, %d), opacity %d" % (k, x, y, a),
                    )
        self.assertTrue({0, 255} < seen, "the picture has clear, opaque and partial pixels")
        p.play(centre(2), "1101222")

    def test_a_12_megapixel_photo_draws_as_the_reduced_scale_rule_lets_it(self):
        # A phone photo's size (3000x4000) as the green piece, and one odd on
        # both sides (whose reduced sides round up): its cells show it whole or
        # reduced as the rule lets a build (src/gfx/backend.h), the other pixels
        # as always, and the moves draw it as the start screen did.
        for size in [(3000, 4000), (1001, 1601)]:
            with self.subTest(size="%dx%d" % size):
                folder = pagefolder(self, "hopswap-photo-")
                path = os.path.join(folder, "ziel.jpg")
                picture(os.path.join(WEBDIR, "ziel.jpg")).resize(size, Image.NEAREST).save(
                    path, quality=90
                )
                full = Image.open(path).convert("RGB")
                p = self.page(folder=folder)
                greens = [k for k in range(7) if START[k] == "1"]
                p.b.open(p.server.url)
                shot = p.frame("the start screen", skip=["cell %d" % k for k in greens], timeout=30)
                self.assertEqual(p.b.err(), [])
                drawn = [shot.crop(cellbox(k)) for k in greens]
                for k, cell in zip(greens, drawn):
                    d, near = drawnfrom(cell, full)
                    self.assertTrue(d, "cell %d: %s" % (k, "; ".join(near)))
                # Every later draw of it is the start screen's.
                p.model.look[1] = drawn[0]
                p.model = Model(p.model.look)
                p.frame("the start screen, its green cells as the first")
                for k, want in list(zip(*FIRST))[:3]:
                    p.play(centre(k), want)

    def test_a_file_over_the_size_limit_is_refused_unread(self):
        cap = browser.LIMITS["maxfilebytes"]  # formats.h
        why = (
            "hopswap: cannot draw ziel.jpg: the file is larger than any picture this "
            "game reads (%d MiB at most)" % (cap >> 20)
        )
        # Said by its size: a sparse 3 GiB file from the plain static server;
        # in WebKit, headers that say 3 GiB and no body. WebKit's network
        # process reads a body on without waiting for the page: from a server on
        # this machine it took in a 3 GiB file (the web processes at 5 GB, no
        # start screen in minutes), and even one of 138 MiB on a busy machine
        # held the other pictures past the first draw's second, before the
        # page's cancel came through; a server across a network is far slower
        # than the cancel.
        folder = pagefolder(self, "hopswap-huge-")
        if ENGINE == "webkit":
            first = ("headers that say 3 GiB", Sender(folder, "toolong"))
        else:
            with open(os.path.join(folder, "ziel.jpg"), "r+b") as f:
                f.truncate(3 << 30)
            first = ("a sparse file of 3 GiB", None)
        sent = Sent()
        endless = sent.serve(folder)
        for what, server in [first, ("an endless response of unknown length", endless)]:
            with self.subTest(what):
                if server is endless and ENGINE == "webkit":
                    # WebKit's network process reads a body into the page without
                    # waiting for it to be read: while the page's thread is busy
                    # (loading, or on a loaded machine) it took in 200 MiB to the
                    # whole 4 GiB of this one before the page's cancel came through.
                    server.close()
                    self.skipTest("WebKit reads on without back-pressure")
                p = self.page(folder=folder, server=server)
                p.model = Model(
                    [
                        picture(os.path.join(WEBDIR, FILES[0])),
                        None,
                        picture(os.path.join(WEBDIR, FILES[2])),
                    ]
                )
                p.b.open(p.server.url)
                p.b.until(lambda: p.b.err(), "no line on stderr", timeout=60)
                p.frame("the start screen")
                # Refused from its length, or once the cap has come; the first
                # draw waits a second for it, and if it has not been refused by
                # then, says what had come.
                self.assertRegex(
                    "\n".join(p.b.err()),
                    r"^(%s|hopswap: cannot draw ziel\.jpg: "
                    r"(no answer|\d+ bytes came) in \d+\.\d s)$" % re.escape(why),
                )
                # Whichever came first, the page holds the file refused for its
                # size (the reason's kind, which the program words as above).
                p.b.quiet()
                self.assertEqual(
                    p.b.js(
                        "return Module.hsPeek('ziel.jpg').why.split(String.fromCharCode(31))[0]"
                    ),
                    "large",
                )
                p.play(centre(4), "1112022")
        # The server would send 4 GiB; the page stops at the cap, the browser's
        # network stack and the sockets having read ahead (READAHEAD). The
        # three cells that show the file cost one read, not one each: the
        # page's own, after the request made while the program loaded, which
        # stops at the headers of a file of unknown length (web/index.html) and
        # which the browser may send twice (Chromium does, now and then).
        if ENGINE != "webkit":
            self.assertIn(len(sent.sent), (2, 3), "requests for the endless response")
            self.assertLess(max(sent.sent), cap + READAHEAD, "the endless response was read on")


# How far past the page's cap the browser reads an endless response before the
# page's cancel stops it: some tens of MiB, its network stack reading only as
# the page reads.
READAHEAD = 128 << 20

HOSTILE = os.path.join(HERE, "..", "fixtures", "hostile")
ALPHA = os.path.join(HERE, "..", "fixtures", "alpha.png")


def alphapicture(path):
    """Writes the transparency fixture (tests/fixtures/alpha.png: opacities 0 to
    255, 64 and 191 among them) to path and returns it as RGBA."""
    shutil.copy(ALPHA, path)
    return Image.open(ALPHA).convert("RGBA")


def overblack(im):
    """The picture as every build draws it in a cell: each channel times the
    opacity over 255, rounded down, then stretched to the cell (nearest pixel);
    and its opacity, stretched the same way."""
    px = [(r * a // 255, g * a // 255, b * a // 255) for r, g, b, a in im.getdata()]
    out = Image.new("RGB", im.size)
    out.putdata(px)
    alpha = im.getchannel("A")
    if im.size != (CELLW, CELLH):
        out = out.resize((CELLW, CELLH), Image.NEAREST)
        alpha = alpha.resize((CELLW, CELLH), Image.NEAREST)
    return out, alpha


def refusals():
    """The hostile files and the reason each is refused with, as
    tests/fixtures/hostile/refusals.tsv gives them: [(name, reason)]."""
    rows = []
    with open(os.path.join(HOSTILE, "refusals.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                name, why = line.split("\t")
                rows.append((name, why))
    return rows


class Hostile(PageCase):
    def test_every_hostile_file_has_a_reason(self):
        files = sorted(f for f in os.listdir(HOSTILE) if f not in ("README.md", "refusals.tsv"))
        self.assertEqual(
            sorted(name for name, _ in refusals()),
            files,
            "tests/fixtures/hostile and its refusals.tsv name other files",
        )

    def test_files_whose_headers_lie_are_refused_at_once_and_the_game_plays_on(self):
        # Each file of tests/fixtures/hostile as the green piece, each of which
        # once cost the page its life, its memory or its time: refused once,
        # with the reason every build gives, the other pictures drawn within
        # 2 s of the window, a move plays.
        for name, why in refusals():
            with self.subTest(name):
                folder = pagefolder(self, "hopswap-hostile-")
                shutil.copy(os.path.join(HOSTILE, name), os.path.join(folder, "ziel.jpg"))
                p = self.page(folder=folder)
                p.model = Model(
                    [
                        picture(os.path.join(WEBDIR, FILES[0])),
                        None,
                        picture(os.path.join(WEBDIR, FILES[2])),
                    ]
                )
                p.b.open(p.server.url)
                t = time.monotonic()
                p.frame("the start screen", timeout=2)
                print(
                    "[ note ] %s: start screen %d ms after the window, page heap %s"
                    % (
                        name,
                        (time.monotonic() - t) * 1000,
                        p.b.js(
                            "return performance.memory ? "
                            "Math.round(performance.memory.usedJSHeapSize / 1048576) + "
                            "' MB used of JS heap' : 'unknown'"
                        ),
                    ),
                    file=sys.stderr,
                )
                err = p.b.err()
                self.assertEqual(err, ["hopswap: cannot draw ziel.jpg: " + why])
                print("[ note ] " + err[0], file=sys.stderr)
                p.play(centre(2), "1101222")
                self.assertEqual(p.b.err(), err, "the refusal told again")


class Files(http.server.SimpleHTTPRequestHandler):
    """The handler of a test's own static server: serves its class's folder,
    silently, and says nothing of answers the browser stopped reading."""

    folder = None

    def __init__(self, *a, **kw):
        super().__init__(*a, directory=self.folder, **kw)

    def log_message(self, *a):
        pass

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


class Served:
    """A test's own static server on 127.0.0.1 with that handler: url, close()."""

    def __init__(self, handler):
        self.srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.srv.daemon_threads = True
        threading.Thread(target=self.srv.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.srv.server_address[1]

    def close(self):
        self.srv.shutdown()
        self.srv.server_close()


class Sent:
    """A static server that sends ziel.jpg as an endless stream of unknown length
    (HTTP/1.0, no Content-Length) and counts the bytes it got out, by request."""

    def __init__(self):
        self.sent = []  # bytes sent, by request

    def serve(self, folder):
        outer = self

        class Handler(Files):
            def do_GET(self):
                if not self.path.startswith("/ziel.jpg"):
                    return super().do_GET()
                outer.sent.append(0)
                i = len(outer.sent) - 1
                self.send_response(200)
                self.send_header("Content-Type", "image/jpeg")
                self.end_headers()
                chunk = b"\xff\xd8\xff" + bytes(1 << 20)
                try:
                    while outer.sent[i] < 4 << 30:
                        self.wfile.write(chunk)
                        outer.sent[i] += len(chunk)
                except OSError:
                    pass

        Handler.folder = folder
        return Served(Handler)


class Sender(Served):
    """A static server for a folder that sends ziel.jpg in one way, as a poor
    network or a hostile server would (the other files as they are), and counts
    the requests for it; `done` is set once it has sent all it sends.
      stall       the headers and 20 bytes, then nothing (until closed)
      stallends   the headers and 20 bytes, nothing for 3 s, then the rest
      trickle     the whole file, 100 bytes every 0.1 s
      longtrickle the whole file in 24 pieces, one every 0.5 s: 12 s in all, longer
                  than a request may bring nothing (STALL), but never that long
                  without a byte
      reset       the headers and 200 bytes, then the connection reset
      500         an HTTP 500
      html        an HTML page (a captive portal's), as 200
      toolong     headers that say the file is 3 GiB, then nothing (until closed)"""

    def __init__(self, folder, mode):
        self.asked = 0
        self.done = threading.Event()
        self.closing = threading.Event()
        with open(os.path.join(folder, "ziel.jpg"), "rb") as f:
            data = f.read()
        outer = self

        class Handler(Files):
            def head(self, status, kind, n):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(n))
                self.end_headers()

            def do_GET(self):
                if self.path.lstrip("/").split("?")[0] != "ziel.jpg":
                    return super().do_GET()
                outer.asked += 1
                try:
                    self.send(mode)
                except OSError:
                    pass

            def send(self, mode):
                out = self.wfile
                if mode == "500":
                    self.head(500, "text/plain", 6)
                    out.write(b"broken")
                elif mode == "html":
                    page = b"<!doctype html><title>Sign in</title><p>Sign in to the network first."
                    self.head(200, "text/html", len(page))
                    out.write(page)
                elif mode == "reset":
                    self.head(200, "image/jpeg", len(data))
                    out.write(data[:200])
                    out.flush()
                    self.connection.setsockopt(
                        socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)
                    )
                    self.connection.close()
                elif mode in ("stall", "stallends"):
                    self.head(200, "image/jpeg", len(data))
                    out.write(data[:20])
                    out.flush()
                    if outer.closing.wait(3 if mode == "stallends" else 120):
                        return
                    out.write(data[20:])
                elif mode == "toolong":
                    self.head(200, "image/jpeg", 3 << 30)
                    out.flush()
                    outer.closing.wait(120)
                    return
                elif mode in ("trickle", "longtrickle"):
                    self.head(200, "image/jpeg", len(data))
                    step, pause = (100, 0.1) if mode == "trickle" else (-(-len(data) // 24), 0.5)
                    for at in range(0, len(data), step):
                        out.write(data[at : at + step])
                        out.flush()
                        if outer.closing.wait(pause):
                            return
                out.flush()
                outer.done.set()

        Handler.folder = folder
        super().__init__(Handler)

    def close(self):
        self.closing.set()
        super().close()


# A request that brings nothing for this long is given up (STALLMS, fetch.cpp).
STALL = 10


class Slow(PageCase):
    """A picture that is slow to come, or never comes, holds up nothing: the
    first draw of ziel.jpg waits about a second for it, then the start screen
    shows without it, the game plays, and the picture shows at the first draw
    after it has come."""

    def test_a_slow_or_broken_picture_never_holds_the_game_up(self):
        size = os.path.getsize(os.path.join(WEBDIR, "ziel.jpg"))
        came = r"\d+ of %d bytes came in \d+\.\d s" % size
        rows = [  # (how the server sends it, the line on stderr, whether it comes)
            ("stall", r"20 of %d bytes came in \d+\.\d s" % size, False),
            ("stallends", r"20 of %d bytes came in \d+\.\d s" % size, True),
            ("trickle", came, True),
            ("longtrickle", came, True),
            ("reset", r"cannot (fetch|read) it: .+", False),
            ("500", "the server answered HTTP 500", False),
            ("html", "not a JPEG, PNG or BMP picture", False),
        ]
        for mode, line, comes in rows:
            with self.subTest(mode):
                server = Sender(WEBDIR, mode)
                p = self.page(folder=WEBDIR, server=server)
                look = p.model.look[1]
                p.model = Model([p.model.look[0], None, p.model.look[2]])
                p.b.open(p.server.url)
                loaded = time.monotonic()
                p.frame(
                    "the start screen without ziel.jpg",
                    timeout=max(0.1, loaded + 2 - time.monotonic()),
                )
                print(
                    "[ note ] %s: the start screen %d ms after the page's load"
                    % (mode, (time.monotonic() - loaded) * 1000),
                    file=sys.stderr,
                )
                n = len(p.b.out())
                p.press(centre(4))  # a red piece, drawn as ever
                self.assertEqual(
                    p.b.waitout(n + 1, "after a press on a red piece", timeout=1)[n:], ["1112022"]
                )
                p.board = "1112022"
                p.model.draw(3, 2)
                p.model.draw(4, 0)
                p.frame("after the move to 1112022")
                err = p.b.err()
                self.assertEqual(len(err), 1, err)
                self.assertRegex(err[0], "^hopswap: cannot draw ziel\\.jpg: (%s)$" % line)
                print("[ note ] %s: %s" % (mode, err[0]), file=sys.stderr)
                if comes:
                    # The first draw after its bytes came shows it.
                    server.done.wait(STALL + 10)
                    p.b.until(
                        lambda: p.b.js("return Module.hsHeld().includes('ziel.jpg')"),
                        "the page never held ziel.jpg",
                        timeout=15,
                    )
                    p.model.look[1] = look
                elif mode == "stall":
                    # Given up once nothing came for STALL s, asked again by the
                    # next draw.
                    p.b.until(
                        lambda: not p.b.js("return Module.hsPeek('ziel.jpg').busy"),
                        "the stalled request was never given up",
                        timeout=STALL + 10,
                    )
                    self.assertEqual(server.asked, 1)
                    time.sleep(1.2)  # a refused file is asked again once a second at most
                p.play(centre(2), "1102122")  # a green piece: ziel.jpg drawn again
                if mode == "stall":
                    p.b.until(lambda: server.asked == 2, "the file was never asked for again")
                self.assertEqual(p.b.err(), err, "the line said again")


class Keys(PageCase):
    # Key events as a keyboard sends them: (what, key, code, virtual key code,
    # text typed, location, auto-repeat).
    @staticmethod
    def top(d):
        return ("top-row " + d, d, "Digit" + d, 48 + int(d), d, 0, False)

    @staticmethod
    def pad(d):
        return ("keypad " + d, d, "Numpad" + d, 96 + int(d), d, 3, False)

    NUMLOCK_OFF = {
        "1": ("End", 35),
        "2": ("ArrowDown", 40),
        "3": ("PageDown", 34),
        "4": ("ArrowLeft", 37),
        "5": ("Clear", 12),
        "6": ("ArrowRight", 39),
        "7": ("Home", 36),
    }

    @classmethod
    def padoff(cls, d):
        key, vk = cls.NUMLOCK_OFF[d]
        return ("keypad %s without Num Lock" % d, key, "Numpad" + d, vk, None, 3, False)

    def send(self, p, ev, repeat=False, down=True, up=True):
        what, key, code, vk, text, loc, _ = ev
        p.b.key(key, code, vk, text=text, location=loc, repeat=repeat, down=down, up=up)

    def test_keys_1_to_7_play_like_presses_at_the_cells_centres(self):
        kinds = [self.top, self.pad, self.padoff]
        nothing = [
            ("letter a", "a", "KeyA", 65, "a", 0, False),
            ("top-row 8", "8", "Digit8", 56, "8", 0, False),
            ("top-row 0", "0", "Digit0", 48, "0", 0, False),
            ("keypad 9", "9", "Numpad9", 105, "9", 3, False),
            ("Enter", "Enter", "Enter", 13, "\r", 0, False),
            ("space", " ", "Space", 32, " ", 0, False),
        ]
        p = self.page()
        p.open()
        # The first key comes as soon as the start screen shows, before the
        # game's loop has first asked for keys: it must count all the same.
        cells, boards = FIRST
        for i, (k, want) in enumerate(zip(cells, boards)):
            ev = kinds[i % 3](str(k + 1))
            with self.subTest(key=ev[0], board=p.board):
                n = len(p.b.out())
                # Held down: the first key-down acts, the repeats do not.
                self.send(p, ev, up=False)
                for _ in range(3):
                    self.send(p, ev, repeat=True, up=False)
                self.send(p, ev, down=False)
                got = p.b.waitout(n + 1, "after " + ev[0])
                self.assertEqual(got[n], want, ev[0])
                if want != WINBOARD:
                    for kk in range(7):
                        if p.board[kk] != want[kk]:
                            p.model.draw(kk, int(want[kk]))
                    p.board = want
                    # Keys that are not 1-7 do nothing: the next key is the next line.
                    bad = nothing[i % len(nothing)]
                    self.send(p, bad)
                    p.frame("after %s" % ev[0])
        got = p.b.waitout(len(boards) + 1, "after the winning key")
        self.assertEqual(got, boards + [WINLINE])
        # After the win a key acts like a press: the win line again.
        self.send(p, self.top("5"))
        self.assertEqual(p.b.waitout(len(boards) + 2)[-1], WINLINE)
        self.assertEqual(len(p.b.out()), len(boards) + 2)

    def test_the_arrows_move_a_framed_cursor_enter_plays_its_cell_the_mouse_takes_it_away(self):
        p = self.page()
        p.open()
        arrow = lambda d: (d, d, d, 37 if d == "ArrowLeft" else 39, None, 0, False)
        enter = ("Enter", "Enter", "Enter", 13, "\r", 0, False)
        space = ("space", " ", "Space", 32, " ", 0, False)
        active = lambda: p.b.js(
            "return document.getElementById('screen').getAttribute('aria-activedescendant')"
        )

        def cursor(ev, to):
            p.model.cursor = to
            self.send(p, ev)
            p.frame("after %s, the cursor on cell %d" % (ev[0], to + 1))
            self.assertEqual(active(), "part-%d" % to, "the canvas's active descendant")

        n = len(p.b.out())
        self.send(p, enter)  # no cursor yet: Enter does nothing
        cursor(arrow("ArrowRight"), 0)
        cursor(arrow("ArrowRight"), 1)
        cursor(arrow("ArrowRight"), 2)
        self.assertEqual(p.b.out()[n:], [], "Enter before the cursor showed")
        p.changes("Enter", lambda: self.send(p, enter), "1101222")
        cursor(arrow("ArrowLeft"), 1)
        for k in range(2, 5):
            cursor(arrow("ArrowRight"), k)
        p.changes("space", lambda: self.send(p, space), "1121022")
        p.model.cursor = None  # the mouse: the frame goes
        p.play(centre(5), "1121202")
        cursor(arrow("ArrowRight"), 5)  # where the mouse pressed

    def test_keys_with_ctrl_or_alt_do_nothing(self):
        p = self.page()
        p.open()
        # The top row's digit and the keypad's; Meta is the system key (Super,
        # Windows, Command).
        for mod, name in [(2, "Ctrl"), (1, "Alt"), (4, "Meta")]:
            for code, vk, where in [("Digit3", 51, 0), ("Numpad3", 99, 3)]:
                with self.subTest(name + "+" + code):
                    p.quiet(
                        [
                            (
                                name + "+" + code,
                                lambda: p.b.key("3", code, vk, location=where, modifiers=mod),
                            )
                        ]
                    )


class Undo(PageCase):
    # Key events as a keyboard sends them: (what, key, code, virtual key code,
    # text typed, modifiers: 8 is Shift).
    U = ("key u", "u", "KeyU", 85, "u", 0)
    SHIFTU = ("key Shift+U", "U", "KeyU", 85, "U", 8)
    BACK = ("Backspace", "Backspace", "Backspace", 8, None, 0)
    R = ("key r", "r", "KeyR", 82, "r", 0)
    SHIFTR = ("key Shift+R", "R", "KeyR", 82, "R", 8)

    def send(self, p, ev):
        what, key, code, vk, text, mods = ev
        p.b.key(key, code, vk, text=text, modifiers=mods)

    def act(self, p, ev):
        return (ev[0], lambda: self.send(p, ev))

    def put(self, p, ev, want):
        p.changes(ev[0], lambda: self.send(p, ev), want)

    def click(self, p, id):
        """A left click in the middle of the element, as a mouse makes it."""
        p.b.click(id)

    def focused(self, p):
        return p.b.js("return document.activeElement.id")

    def won(self, p, what):
        """The win line, then the banner and the board as the model has it."""
        n = len(p.b.out())
        self.assertEqual(p.b.waitout(n, "the win line")[-1], WINLINE, what)
        shot = p.b.until(
            lambda: (lambda s: s if banner_ok(s) else None)(p.shot()), "the banner " + what
        )
        self.assertEqual(p.model.problems(shot, skip=("banner",)), [], what)

    def test_keys_take_moves_back_one_at_a_time_and_start_again(self):
        p = self.page()
        p.open()
        # At the start there is nothing to take back: the keys print and draw
        # nothing (then quiet's move, the first game's first: 1101222).
        p.quiet([self.act(p, ev) for ev in (self.U, self.SHIFTU, self.BACK, self.R, self.SHIFTR)])
        p.play(centre(4), "1121022")
        p.play(centre(5), "1121202")
        self.put(p, self.U, "1121022")
        self.put(p, self.BACK, "1101222")
        self.put(p, self.SHIFTU, START)
        p.quiet([self.act(p, self.U), self.act(p, self.BACK)])  # no further than the start
        # Start again in the middle: every cell that changed drawn again, and
        # then nothing left to take back.
        cells, boards = FIRST
        for k, want in list(zip(cells, boards))[1:6]:
            p.play(centre(k), want)
        self.put(p, self.R, START)
        p.quiet([self.act(p, self.U), self.act(p, self.R)])
        # After the win: undo takes the banner off, and a press then prints no
        # win line; a second win shows it again; start again takes it off.
        for k, want in list(zip(cells, boards))[1:]:
            p.play(centre(k), want)
        self.won(p, "the first win")
        self.put(p, self.U, "2221011")
        self.put(p, self.BACK, "2201211")
        p.quiet([("a press on the blocked red piece in cell 0", lambda: p.press(centre(0)))])
        p.play(centre(3), WINBOARD)
        self.won(p, "the second win")
        self.put(p, self.SHIFTR, START)
        self.assertEqual(p.b.err(), [])

    def test_the_buttons_do_what_the_keys_do_and_give_the_focus_back(self):
        p = self.page()
        p.open()
        for id, name, keys in (("undo", "Undo", "U Backspace"), ("again", "Start again", "R")):
            if not p.b.has("devtools"):
                break  # the accessibility tree is DevTools'
            node = axnode(p.b, "#" + id)
            self.assertEqual((node["role"], node["name"]), ("button", name))
            self.assertEqual(node.get("keyshortcuts"), keys)
            self.assertTrue(node.get("focusable"), id)
        # Tab leads from the board to the two buttons, in that order.
        for want in ("undo", "again"):
            p.b.key("Tab", "Tab", 9)
            self.assertEqual(self.focused(p), want, "Tab")
        p.b.js("document.getElementById('screen').focus()")
        p.play(centre(2), "1101222")
        p.play(centre(4), "1121022")
        key = lambda d: lambda: p.b.key(d, "Digit" + d, 48 + int(d), text=d)
        # A click on each: the board and pixels as the key leaves them, and the
        # focus back on the board, where a key plays at once.
        p.changes("a click on Undo", lambda: self.click(p, "undo"), "1101222")
        self.assertEqual(self.focused(p), "screen", "after a click on Undo")
        p.changes("key 5", key("5"), "1121022")
        p.changes("a click on Start again", lambda: self.click(p, "again"), START)
        self.assertEqual(self.focused(p), "screen", "after a click on Start again")
        p.quiet(
            [
                ("a click on Undo at the start", lambda: self.click(p, "undo")),
                ("a click on Start again at the start", lambda: self.click(p, "again")),
            ]
        )
        # From the keyboard: Tab to Undo, Space presses it.
        p.b.key("Tab", "Tab", 9)
        self.assertEqual(self.focused(p), "undo")
        p.changes("Space on Undo", lambda: p.b.key(" ", "Space", 32, text=" "), START)
        self.assertEqual(self.focused(p), "screen", "after Space on Undo")
        p.changes("key 3", key("3"), "1101222")
        self.assertEqual(p.b.err(), [])

    def test_the_live_region_says_a_move_taken_back_and_a_start_again(self):
        p = self.page()
        p.open()
        p.b.js(LISTEN)
        said = lambda: p.b.js("return window.__said")
        rows = [  # (what the player does, the board, the words then said)
            (lambda: p.press(centre(2)), "1101222", "Green piece from cell 3 to cell 4."),
            (lambda: p.press(centre(4)), "1121022", "Red piece from cell 5 to cell 3."),
            (
                lambda: self.send(p, self.U),
                "1101222",
                "Move taken back: red piece from cell 3 back to cell 5.",
            ),
            (
                lambda: self.send(p, self.BACK),
                START,
                "Move taken back: green piece from cell 4 back to cell 3.",
            ),
            (lambda: p.press(centre(4)), "1112022", "Red piece from cell 5 to cell 4."),
            (lambda: self.send(p, self.R), START, "Started again."),
            (lambda: p.press(centre(2)), "1101222", "Green piece from cell 3 to cell 4."),
            (lambda: p.press(centre(4)), "1121022", "Red piece from cell 5 to cell 3."),
            (lambda: self.click(p, "again"), START, "Started again."),
        ]
        for act, board, words in rows:
            with self.subTest(words):
                before = len(said())
                p.changes(words, act, board)
                got = p.b.until(lambda: said()[before:] or None, "nothing said")
                self.assertEqual(got, [words])
                self.assertEqual(buttons(p.b), [("button", w) for w in cellwords(board)])


class Scale(PageCase):
    def test_at_device_scale_2_the_page_keeps_its_size_and_every_pixel_is_a_crisp_block(self):
        p = self.page(scale=2)
        p.b.open(p.server.url)
        self.assertEqual(p.b.js("return devicePixelRatio"), 2)
        self.assertEqual(list(p.b.size), [AREAW, AREAH], "CSS size")
        self.assertEqual(
            p.b.js("const c = document.getElementById('screen');" "return [c.width, c.height]"),
            [AREAW, AREAH],
        )
        big = p.b.shot()
        self.assertEqual(big.size, (2 * AREAW, 2 * AREAH), "device pixels")
        p.save(big, "web-scale2.png")
        # Each picture pixel is a 2x2 block of one colour.
        small = big.resize((AREAW, AREAH), Image.NEAREST)
        self.assertEqual(
            worst(small.resize(big.size, Image.NEAREST), big),
            0,
            "blurred: the 2x2 blocks are not of one colour",
        )
        self.assertTrue(credit_ok(small))
        self.assertEqual(p.model.problems(small), [])
        # Presses land on canvas pixels: each side of a movable cell's edges.
        k = p.nextmove()
        p.quiet([("a press just left of cell %d" % k, lambda: p.press((cellleft(k) - 1, 140)))])
        k = p.nextmove()
        p.quiet(
            [("a press just right of cell %d" % k, lambda: p.press((cellleft(k) + CELLW, 140)))]
        )
        k = p.nextmove()
        p.play((cellleft(k), 140), p.after(k))
        k = p.nextmove()
        p.play((cellleft(k) + CELLW - 1, 140), p.after(k))


class Gate(Served):
    """A static server for a folder that holds back its answers to requests for
    the pictures while it is shut, and counts those it held."""

    def __init__(self, folder):
        self.open = threading.Event()
        self.open.set()
        self.held = 0
        outer = self

        class Handler(Files):
            def do_GET(self):
                if self.path.lstrip("/") in FILES and not outer.open.is_set():
                    outer.held += 1
                    outer.open.wait(60)
                return super().do_GET()

        Handler.folder = folder
        super().__init__(Handler)

    def shut(self):
        self.open.clear()

    def release(self):
        self.open.set()

    def close(self):
        self.open.set()
        super().close()


def slow(b, ms=60):
    """Adds ms of round trip to every request of the page."""
    b.cdp("Network.enable")
    b.cdp(
        "Network.emulateNetworkConditions",
        offline=False,
        latency=ms,
        downloadThroughput=-1,
        uploadThroughput=-1,
    )


def fast(b):
    b.cdp(
        "Network.emulateNetworkConditions",
        offline=False,
        latency=0,
        downloadThroughput=-1,
        uploadThroughput=-1,
    )
    b.cdp("Network.disable")


class Network(PageCase):
    """The page on a network with 60 ms of round trip: moves draw from the
    pictures the page holds while it asks the server about them."""

    def gated(self, present=(0, 1, 2)):
        folder = pagefolder(self, "hopswap-net-", present)
        gate = Gate(folder)
        p = self.page(folder=folder, server=gate)
        slow(p.b)
        self.addCleanup(fast, p.b)
        p.open()
        p.b.quiet()
        return p, gate, folder

    def test_moves_draw_at_once_while_the_server_holds_every_picture(self):
        keys = lambda p, k: p.b.key(str(k + 1), "Digit%d" % (k + 1), 49 + k, text=str(k + 1))
        rows = [
            ("presses", lambda p, k: p.press(centre(k))),
            ("keys 1-7", keys),
            ("taps", lambda p, k: p.b.tap(*centre(k))),
        ]
        for what, act in rows:
            with self.subTest(what):
                p, gate, _ = self.gated()
                gate.shut()
                for k, want in zip(*FIRST):
                    n = len(p.b.out())
                    act(p, k)
                    got = p.b.waitout(n + 1, "after %s at cell %d on board %s" % (what, k, p.board))
                    self.assertEqual(got[n], want)
                    if want != WINBOARD:
                        for kk in range(7):
                            if p.board[kk] != want[kk]:
                                p.model.draw(kk, int(want[kk]))
                        p.board = want
                        p.frame("after the move to %s, the server holding the pictures" % want)
                self.assertEqual(p.b.waitout(16)[-1], WINLINE)
                self.assertGreater(gate.held, 0, "the page never asked the server again")
                gate.release()
                p.b.quiet()
                self.assertEqual(p.b.err(), [])

    def test_a_picture_changed_on_the_server_shows_within_two_moves(self):
        # (what, the change, the picture the empty cell shows after it, or None
        #  when it shows nothing more, the line on stderr)
        other = os.path.join(WEBDIR, "czer.jpg")
        rows = [
            ("replaced", "replace", picture(other), []),
            (
                "removed",
                "remove",
                None,
                ["hopswap: cannot draw czarny.jpg: No such file (HTTP 404)"],
            ),
        ]
        for what, change, look, err in rows:
            with self.subTest(what):
                p, gate, folder = self.gated()
                target = os.path.join(folder, "czarny.jpg")
                if change == "replace":
                    shutil.copy(other, target)
                    # Newer by more than the second Last-Modified counts in.
                    later = time.time() + 5
                    os.utime(target, (later, later))
                else:
                    os.remove(target)
                cells, boards = FIRST
                p.play(centre(cells[0]), boards[0])  # drawn from what the page held
                p.b.quiet()
                p.model.look[0] = look
                for k, want in list(zip(cells, boards))[1:4]:
                    p.play(centre(k), want)
                self.assertEqual(p.b.err(), err)


def layout(b):
    return b.js(
        """const c = document.getElementById('screen'), r = c.getBoundingClientRect();
        const box = id => { const q = document.getElementById(id).getBoundingClientRect();
                             return [q.left, q.top, q.right, q.bottom]; };
        return {w: innerWidth, h: innerHeight, sw: document.documentElement.scrollWidth,
                canvas: [r.left, r.top, r.width, r.height],
                console: box('console'), help: box('help'),
                pixelated: getComputedStyle(c).imageRendering};"""
    )


def fits(case, b, w, h):
    """The page on a screen of w x h CSS pixels: nothing scrolls sideways, the
    canvas takes the width up to its own and keeps its shape, crisp; every cell
    on the screen; the console panel and the help line below the canvas."""
    f = layout(b)
    case.assertEqual((f["w"], f["h"]), (w, h))
    case.assertLessEqual(f["sw"], w, "the page scrolls sideways")
    left, top, cw, ch = f["canvas"]
    want = min(w, AREAW)
    case.assertAlmostEqual(cw, want, delta=0.5, msg="the canvas's width")
    case.assertAlmostEqual(ch, want * AREAH / AREAW, delta=0.5, msg="the canvas keeps its shape")
    case.assertEqual(f["pixelated"], "pixelated")
    for k in range(7):
        x0, y0 = b.at(cellleft(k), CELLTOP)
        x1, y1 = b.at(cellleft(k) + CELLW - 1, CELLTOP + CELLH - 1)
        case.assertTrue(
            0 <= x0 and x1 <= w and 0 <= y0 and y1 <= h, "cell %d is off the screen" % k
        )
    for what in ("console", "help"):
        l, t, r, bottom = f[what]
        case.assertGreaterEqual(t, top + ch, "the %s is below the canvas" % what)
        case.assertTrue(0 <= l and r <= w, "the %s is within the width" % what)


def byhand(case, b, hit, what):
    """The first game played with hit(x, y), a tap or a press at canvas pixel
    (x, y): at cell centres and, two picture pixels in from an edge, near the
    corners; three pixels out, in the gaps, nothing."""
    cells, boards = FIRST
    for i, (k, want) in enumerate(zip(cells, boards)):
        n = len(b.out())
        if i % 3 == 1:
            x = cellleft(k) + 2 if i % 2 else cellleft(k) + CELLW - 3
            gap = cellleft(k) - 3 if i % 2 else cellleft(k) + CELLW + 2
            hit(gap, CELLTOP + 40)
            hit(x, CELLTOP + 2 if i % 2 else CELLTOP + CELLH - 3)
        else:
            hit(*centre(k))
        got = b.waitout(n + 1, "after a %s at cell %d" % (what, k))
        case.assertEqual(
            got[n : n + 1] if want == WINBOARD else got[n:],
            [want],
            "%s %d at cell %d" % (what, i, k),
        )
    case.assertEqual(b.waitout(16)[-1], WINLINE)


class Phone(PageCase):
    """The page on phones' screens: portrait at 320, 360 and 414 CSS pixels, and
    landscape; touch, and the phone's device pixel ratio (DevTools' emulation)."""

    SCREENS = [
        ("320 portrait", 320, 568, 2),
        ("360 portrait", 360, 740, 3),
        ("414 portrait", 414, 896, 3),
        ("740 x 360 landscape", 740, 360, 3),
    ]

    def test_the_board_fits_the_screen_and_taps_land_on_their_cells(self):
        for name, w, h, dpr in self.SCREENS:
            with self.subTest(name):
                p = self.page()
                p.b.cdp(
                    "Emulation.setDeviceMetricsOverride",
                    width=w,
                    height=h,
                    deviceScaleFactor=dpr,
                    mobile=True,
                )
                p.b.cdp("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
                self.addCleanup(p.b.cdp, "Emulation.setTouchEmulationEnabled", enabled=False)
                self.addCleanup(p.b.cdp, "Emulation.clearDeviceMetricsOverride")
                p.b.open(p.server.url)
                fits(self, p.b, w, h)
                if w == 360:
                    os.makedirs(SHOTS, exist_ok=True)
                    p.b.pageshot(os.path.join(SHOTS, "web-phone-360.png"), w, h, 1.0 / dpr)
                byhand(self, p.b, p.b.tap, "tap")


class Narrow(PageCase):
    """The page in a window 360 CSS pixels wide, as wide as many phones, in any
    engine: the window's own size, no device emulation."""

    def test_at_360_pixels_the_board_fits_and_a_whole_game_plays(self):
        p = self.page()
        p.b.viewport(360, 740)
        self.addCleanup(p.b.viewport, 800, 800)
        p.b.open(p.server.url)
        fits(self, p.b, 360, 740)
        # WebKit's screen can still show the canvas black when the page has
        # painted it: the shot waits for the start screen to reach the screen.
        p.b.until(
            lambda: p.b.shot().getcolors(1) is None,  # more than one colour
            "the canvas never showed the start screen",
        )
        os.makedirs(SHOTS, exist_ok=True)
        p.b.pageshot(shotpath("web-narrow-360.png"), 360, 740)
        if p.b.has("touch"):
            byhand(self, p.b, p.b.tap, "tap")
        else:
            byhand(self, p.b, p.b.press, "press")
        self.assertEqual(p.b.err(), [])


def cachenames(b):
    return b.js("return caches.keys()")


def kept(b):
    """Waits until the page's service worker has taken it over and holds the
    page's files and its pictures; returns the names of the caches."""
    b.until(
        lambda: b.js("return !!navigator.serviceWorker.controller"),
        "the service worker never took the page over",
        timeout=30,
    )
    b.until(
        lambda: b.js(
            "return caches.open('hopswap-pictures')"
            ".then(c => c.keys()).then(k => k.length === 3)"
        ),
        "the pictures never went into the offline copy",
        timeout=30,
    )
    return cachenames(b)


class Offline(PageCase):
    def test_after_one_visit_the_page_draws_and_plays_without_the_server(self):
        p = self.page()
        p.open()
        p.play(centre(2), "1101222")
        kept(p.b)
        p.server.close()  # the network is gone: every request is refused
        # The bare address, and one with a query, as an installed app's start
        # address or a shared link carries.
        for url in [p.server.url, p.server.url + "?source=homescreen"]:
            with self.subTest(url=url):
                p.model = Model(p.model.look)
                p.board = START
                p.b.open(url)
                p.frame("the start screen, offline")
                for k, want in list(zip(*FIRST))[:3]:
                    p.play(centre(k), want)
                self.assertEqual(p.b.err(), [])

    def test_a_new_build_replaces_the_old_one(self):
        p = self.page()
        p.open()
        old = [n for n in kept(p.b) if n != "hopswap-pictures"]
        self.assertEqual(len(old), 1, "one copy of the build: %r" % old)
        # A new build on the server: another page, and a worker named after it.
        with open(os.path.join(p.folder, "index.html")) as f:
            page = f.read()
        with open(os.path.join(p.folder, "index.html"), "w") as f:
            f.write(page.replace("<main>", '<main data-build="new">'))
        with open(os.path.join(p.folder, "sw.js")) as f:
            sw = f.read()
        build = old[0][len("hopswap-") :]
        with open(os.path.join(p.folder, "sw.js"), "w") as f:
            f.write(sw.replace(build, "0123456789abcdef"))
        # Newer by more than the second Last-Modified counts in: a worker's update
        # check may ask the server conditionally, and Firefox does (a file written in
        # the second of the first visit's request was answered "not modified").
        later = time.time() + 5
        for name in ("index.html", "sw.js"):
            os.utime(os.path.join(p.folder, name), (later, later))
        # The next visit still runs the build it has, and brings the new one in.
        p.b.open(p.server.url)
        self.assertIsNone(p.b.js("return document.querySelector('main').dataset.build"))
        p.b.until(
            lambda: sorted(cachenames(p.b)) == ["hopswap-0123456789abcdef", "hopswap-pictures"],
            "the new build never replaced the old one",
            timeout=30,
        )
        p.b.open(p.server.url)
        self.assertEqual(p.b.js("return document.querySelector('main').dataset.build"), "new")
        p.frame("the start screen of the new build")


# Notes each breach of the page's content security policy from the page's first
# script on: written into the page as served, before the policy's <meta>, where
# no policy holds yet.
WATCH = """<script>window.__breaches = [];
addEventListener('securitypolicyviolation', e => __breaches.push(
  [e.effectiveDirective, e.blockedURI, e.sourceFile, e.lineNumber].join(' ')));</script>
"""
POLICY = '<meta http-equiv="Content-Security-Policy" '


class Policy(PageCase):
    def test_a_whole_game_undo_start_again_and_an_offline_visit_stay_within_the_policy(self):
        folder = pagefolder(self, "hopswap-policy-")
        with open(os.path.join(folder, "index.html")) as f:
            page = f.read()
        self.assertEqual(page.count(POLICY), 1, "the page has one policy")
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(page.replace(POLICY, WATCH + POLICY))
        p = self.page(folder=folder)
        p.open()
        if not p.b.js("return 'SecurityPolicyViolationEvent' in window"):
            self.skipTest("no securitypolicyviolation event in this engine")
        policy = p.b.js(
            "return document.querySelector('meta[http-equiv=Content-Security-Policy]')" ".content"
        )
        for part in (
            "default-src 'none'",
            "object-src 'none'",
            "base-uri 'none'",
            "form-action 'none'",
            "'wasm-unsafe-eval'",
        ):
            self.assertIn(part, policy)
        breaches = lambda: p.b.js("return window.__breaches")
        self.assertEqual(breaches(), [], "on the way to the start screen")
        # The watch sees what the policy refuses: a picture from elsewhere.
        p.b.js("document.body.appendChild(new Image()).src = 'data:image/png;base64,AA=='")
        p.b.until(breaches, "a picture from a data: URL went unrefused")
        p.b.js("window.__breaches = []")
        cells, boards = FIRST
        for k, want in zip(cells, boards):
            p.play(centre(k), want)
        p.b.waitout(16)
        u = lambda: p.b.key("u", "KeyU", 85, text="u")
        p.changes("key u", u, boards[-2])
        p.changes("a click on Undo", lambda: p.b.click("undo"), boards[-3])
        p.changes("a click on Start again", lambda: p.b.click("again"), START)
        p.play(centre(2), boards[0])
        p.changes("key r", lambda: p.b.key("r", "KeyR", 82, text="r"), START)
        self.assertEqual(breaches(), [], "in a game, its undos and its starts again")
        kept(p.b)
        self.assertEqual(breaches(), [], "while the service worker took the page over")
        p.server.close()  # offline: the page and its pictures from the offline copy
        p.model = Model(p.model.look)
        p.board = START
        p.b.open(p.server.url)
        p.frame("the start screen, offline")
        for k, want in list(zip(cells, boards))[:3]:
            p.play(centre(k), want)
        self.assertEqual(breaches(), [], "on an offline visit")
        self.assertEqual(p.b.err(), [])


class Install(PageCase):
    def test_the_page_can_be_installed_as_an_app(self):
        p = self.page()
        p.open()
        kept(p.b)
        self.assertEqual(p.b.cdp("Page.getInstallabilityErrors")["installabilityErrors"], [])
        m = p.b.cdp("Page.getAppManifest")
        self.assertEqual(m["errors"], [])
        import json

        man = json.loads(m["data"])
        self.assertEqual((man["name"], man["display"]), ("Hop Swap", "standalone"))
        self.assertEqual(sorted(i["sizes"] for i in man["icons"]), ["192x192", "512x512"])
        for i in man["icons"]:
            with Image.open(os.path.join(p.folder, i["src"])) as im:
                self.assertEqual("%dx%d" % im.size, i["sizes"])


def cellwords(board):
    """What a screen reader hears for each cell of board: "cell 3, green piece"."""
    return [
        "cell %d, %s" % (k + 1, ["empty", "green piece", "red piece"][int(v)])
        for k, v in enumerate(board)
    ]


def buttons(b):
    """The board's buttons, as a screen reader finds them: the accessibility
    tree's buttons inside the canvas where DevTools shows it, (role, name) each;
    elsewhere the canvas's own buttons, ("button", their text)."""
    if b.has("devtools"):
        nodes = []
        for i in range(7):
            n = axnode(b, "#part-%d" % i)
            nodes.append((n["role"], n["name"]))
        return nodes
    return [
        tuple(x)
        for x in b.js(
            "return [...document.querySelectorAll('#screen > button')]"
            ".map(e => ['button', e.textContent]);"
        )
    ]


def axnode(b, selector):
    """The accessibility tree's node for the element: {name, description, live...}."""
    doc = b.cdp("DOM.getDocument", depth=0)["root"]["nodeId"]
    node = b.cdp("DOM.querySelector", nodeId=doc, selector=selector)["nodeId"]
    ax = b.cdp("Accessibility.getPartialAXTree", nodeId=node, fetchRelatives=False)["nodes"][0]
    out = {
        "role": ax.get("role", {}).get("value"),
        "name": ax.get("name", {}).get("value"),
        "description": ax.get("description", {}).get("value"),
    }
    for prop in ax.get("properties", []):
        out[prop["name"]] = prop["value"].get("value")
    return out


# Notes each change of what the live region says, as a screen reader would hear it.
LISTEN = """window.__said = [];
new MutationObserver(() => __said.push(document.getElementById('said').textContent))
  .observe(document.getElementById('said'), {childList: true, characterData: true, subtree: true});"""


class Speech(PageCase):
    def said(self, p):
        return p.b.js("return window.__said")

    def test_the_live_region_says_each_move_and_the_win_and_nothing_else(self):
        p = self.page()
        p.open()
        p.b.js(LISTEN)
        board = axnode(p.b, "#screen")
        self.assertEqual(buttons(p.b), [("button", w) for w in cellwords(START)])
        self.assertEqual(board["name"], "Hop Swap board")
        self.assertEqual(axnode(p.b, "#said")["live"], "polite")
        self.assertIn(
            axnode(p.b, "#console").get("live"), (None, "off"), "the console panel is read out"
        )
        # (what the player does, the words then said; None: nothing is said)
        key5 = lambda: p.b.key("5", "Digit5", 53, text="5")
        rows = [
            (
                "a press on cell 3",
                lambda: p.press(centre(2)),
                "1101222",
                "Green piece from cell 3 to cell 4.",
            ),
            ("key 5", key5, "1121022", "Red piece from cell 5 to cell 3."),
            ("a press on a blocked piece", lambda: p.press(centre(0)), None, None),
            ("a press on the empty cell", lambda: p.press(centre(p.board.index("0"))), None, None),
        ]
        for what, act, board, words in rows:
            with self.subTest(what):
                before = len(self.said(p))
                if board is None:
                    # A move made next must be the only thing said.
                    p.quiet([(what, act)])
                    got = p.b.until(lambda: self.said(p)[before:] or None, "nothing said")
                    self.assertEqual(len(got), 1, "said: %r" % got)
                    self.assertRegex(got[0], r"^(Green|Red) piece from cell \d to cell \d\.$")
                else:
                    n = len(p.b.out())
                    act()
                    self.assertEqual(p.b.waitout(n + 1)[n:], [board])
                    for k in range(7):
                        if p.board[k] != board[k]:
                            p.model.draw(k, int(board[k]))
                    p.board = board
                    got = p.b.until(lambda: self.said(p)[before:] or None, "nothing said")
                    self.assertEqual(got, [words])
                self.assertEqual(buttons(p.b), [("button", w) for w in cellwords(p.board)])
        p2 = self.page()
        p2.open()
        p2.b.js(LISTEN)
        for k, want in zip(*FIRST):
            p2.play(centre(k), want)
        p2.b.waitout(16)
        got = p2.b.until(
            lambda: (lambda s: s if s and s[-1].endswith("You win!") else None)(self.said(p2)),
            "the win was never said",
        )
        self.assertEqual(got[-1], "Green piece from cell 4 to cell 5. You win!")
        self.assertEqual(buttons(p2.b), [("button", w) for w in cellwords(WINBOARD)])
        p2.press((300, 200))
        p2.b.waitout(17)
        got = p2.b.until(
            lambda: (lambda s: s if len(s) > len(got) else None)(self.said(p2)),
            "nothing said after the win",
        )
        self.assertEqual(got[-1], "You win!")


AXE = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core", "axe.min.js"
)
LIGHTHOUSE = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "node_modules", ".bin", "lighthouse"
)


class Audits(PageCase):
    def axe(self, p, when):
        if not os.path.exists(AXE):
            self.fail("axe-core is missing: run npm ci in tests/web")
        with open(AXE) as f:
            p.b.js(f.read())
        got = p.b.d.execute_async_script(
            """const done = arguments[arguments.length - 1];
            axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a',
                                                              'wcag21aa', 'wcag22aa']}})
              .then(r => done(r.violations.map(v => [v.id, v.impact, v.help,
                                                      v.nodes.map(n => n.html)])),
                    e => done([['axe failed', String(e)]]));"""
        )
        self.assertEqual(got, [], "axe on " + when)

    def test_axe_finds_no_wcag_violation(self):
        p = self.page()
        p.open()
        self.axe(p, "the start screen")
        p.play(centre(2), "1101222")
        self.axe(p, "the board after a move")
        for k, want in list(zip(*FIRST))[1:]:
            p.press(centre(k))
        p.b.waitout(16)
        self.axe(p, "the won game")

    def test_lighthouse_scores_100_for_accessibility_best_practices_and_seo(self):
        import json
        import subprocess

        if not os.path.exists(LIGHTHOUSE):
            self.fail("Lighthouse is missing: run npm ci in tests/web")
        p = self.page()
        out = os.path.join(p.folder, "lighthouse.json")
        env = dict(os.environ, CHROME_PATH=browser.chromium_path())
        r = subprocess.run(
            [
                LIGHTHOUSE,
                p.server.url,
                "--quiet",
                "--output=json",
                "--output-path=" + out,
                "--only-categories=accessibility,best-practices,seo",
                "--chrome-flags=--headless=new --no-sandbox",
            ],
            env=env,
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        with open(out) as f:
            rep = json.load(f)
        for cat in ("accessibility", "best-practices", "seo"):
            c = rep["categories"][cat]
            failed = [
                a["id"]
                for a in c["auditRefs"]
                if rep["audits"][a["id"]]["score"] not in (None, 1) and a["weight"] > 0
            ]
            self.assertEqual(c["score"], 1, "%s: failed audits %r" % (cat, failed))


FONT = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "gfx", "font.cpp"
)


def withtext(im, x, y, text, size):
    """im with text as the game's outtextxy draws it: the game's own glyphs (their
    art in src/gfx/font.cpp, eight rows of '#' ink and '.' paper, each after a
    comment that names its character: "// 0x41 'A'" in ASCII, "// U+00C1 Á"
    beyond), white on black character cells of 8*size pixels, the first at (x, y)."""
    with open(FONT) as f:
        art = f.read()
    im = im.copy()
    for i, ch in enumerate(text):
        at = art.index(("// 0x%02X " if ord(ch) < 0x7F else "// U+%04X ") % ord(ch))
        rows = re.findall(r'"([.#]{8})"', art[at:])[:8]
        for r in range(8 * size):
            for c in range(8 * size):
                ink = rows[r // size][c // size] == "#"
                im.putpixel((x + 8 * size * i + c, y + r), (255, 255, 255) if ink else (0, 0, 0))
    return im


class Hint(PageCase):
    """H, or the Hint button: a mark above the piece whose move starts a shortest
    way to the win, or, once the win cannot be reached, how many moves to take
    back; its words in the live region, nothing on stdout; gone at the next press
    or key."""

    H = ("key h", "h", "KeyH", 72, "h", 0)
    SHIFTH = ("key Shift+H", "H", "KeyH", 72, "H", 8)

    def shows(self, p, what, act, x, y, text, size, said):
        """act asks for a hint: the canvas then shows the model with text drawn at
        (x, y), the live region says `said`, and nothing is printed."""
        n, before = len(p.b.out()), len(p.b.js("return window.__said"))
        act()
        model = p.model.im
        p.model.im = withtext(model, x, y, text, size)
        try:
            shot = p.frame(what)
        finally:
            p.model.im = model
        got = p.b.until(
            lambda: p.b.js("return window.__said")[before:] or None, "nothing said after " + what
        )
        self.assertEqual(got, [said], what)
        time.sleep(0.3)
        self.assertEqual(p.b.out()[n:], [], what + " printed")
        return shot

    def mark(self, p, what, act, k, said):
        return self.shows(p, what, act, cellleft(k) + 15, CELLTOP - 26, "V", 3, said)

    def words(self, p, what, act, words, said):
        return self.shows(p, what, act, AREAW // 2 - 8 * len(words), BANNER[1] + 8, words, 2, said)

    def test_the_key_and_the_button_mark_a_piece_or_count_the_moves_back(self):
        p = self.page()
        p.open()
        p.b.js(LISTEN)
        if p.b.has("devtools"):  # the accessibility tree is DevTools'
            node = axnode(p.b, "#hint")
            self.assertEqual((node["role"], node["name"]), ("button", "Hint"))
            self.assertEqual(node.get("keyshortcuts"), "H")
            self.assertTrue(node.get("focusable"))
        for want in ("undo", "again", "hint"):  # Tab leads from the board to it, last
            p.b.key("Tab", "Tab", 9)
            self.assertEqual(Undo.focused(self, p), want, "Tab")
        p.b.js("document.getElementById('screen').focus()")
        key = lambda ev: lambda: Undo.send(self, p, ev)
        button = lambda: Undo.click(self, p, "hint")
        # At the start: green 2->3 and red 4->3 both open a shortest win; the
        # rules try cell 2 first.
        shot = self.mark(
            p, "key h at the start", key(self.H), 2, "Hint: green piece from cell 3 to cell 4."
        )
        p.save(shot, "hint.png")
        # A press that moves nothing takes the mark away (then quiet plays 2->3).
        p.quiet([("a press on the blocked piece in cell 0", lambda: p.press(centre(0)))])
        self.mark(p, "a click on Hint", button, 4, "Hint: red piece from cell 5 to cell 3.")
        self.assertEqual(Undo.focused(self, p), "screen", "after a click on Hint")
        p.b.pageshot(os.path.join(SHOTS, "web-page-hint.png"), 552, 580)
        digit = lambda d: lambda: p.b.key(d, "Digit" + d, 48 + int(d), text=d)
        p.changes("key 2", digit("2"), "1011222")  # the mark goes with the move
        p.changes("key 1", digit("1"), "0111222")  # a dead end
        shot = self.words(
            p,
            "key Shift+H in the dead end",
            key(self.SHIFTH),
            "Take back 2 moves",
            "No way to win from here: take back 2 moves.",
        )
        p.save(shot, "hint-take-back.png")
        p.changes("key u", key(Undo.U), "1011222")  # the words go with the move taken back
        self.words(
            p,
            "a click on Hint a move later",
            button,
            "Take back 1 move",
            "No way to win from here: take back 1 move.",
        )
        p.changes("key u", key(Undo.U), "1101222")
        self.mark(
            p, "key h a move further back", key(self.H), 4, "Hint: red piece from cell 5 to cell 3."
        )
        p.quiet([("key a", lambda: p.b.key("a", "KeyA", 65, text="a"))])  # then quiet plays 4->2
        self.assertEqual(
            p.b.out(), ["1101222", "1011222", "0111222", "1011222", "1101222", "1121022"]
        )
        # The won board has no hint: the key and the button show, say and
        # print nothing there.
        cells, boards = FIRST
        for k, want in list(zip(cells, boards))[2:]:
            p.play(centre(k), want)
        p.b.until(lambda: p.b.out()[-1] == WINLINE, "no win line after the winning move")
        won = p.b.until(lambda: (lambda s: s if banner_ok(s) else None)(p.shot()), "the banner")
        p.b.until(
            lambda: p.b.js("return window.__said.slice(-1)[0].endsWith('You win!')"),
            "the win never said",
        )
        n, said = len(p.b.out()), len(p.b.js("return window.__said"))
        for what, act in [("key h", key(self.H)), ("a click on Hint", button)]:
            act()
            time.sleep(0.5)
            changed = ImageChops.difference(p.shot(), won).getbbox()
            self.assertIsNone(changed, what + " on the won board changed the canvas there")
        self.assertEqual(p.b.js("return window.__said")[said:], [], "said on the won board")
        self.assertEqual(p.b.out()[n:], [])
        self.assertEqual(p.b.err(), [])


# The credit line in English, and the manifest's description (web/manifest.webmanifest).
CREDIT = "Hop Swap - move every red piece left, every green piece right"
with open(os.path.join(HERE, "..", "..", "web", "manifest.webmanifest")) as f:
    MANIFESTDESC = json.load(f)["description"]


def catalogue(lang):
    """The built catalogue of a language (po/), as the page's build made it."""
    with open(os.path.join(WEBDIR, "..", "locale", lang, "LC_MESSAGES", "hopswap.mo"), "rb") as f:
        return gettext.GNUTranslations(f)


def markedtexts():
    """The texts the page's elements hold, in English, as the build gathers
    them (po/page.py)."""
    sys.path.insert(0, os.path.join(HERE, "..", "..", "po"))
    import page  # noqa: E402

    index = os.path.join(HERE, "..", "..", "web", "index.html")
    return [t for _, t, where in page.pagetexts(index) if where == "marked"]


# Every text the page marks for translation, as the page shows it now: its
# elements' text or the attributes named.
MARKED = """return [...document.querySelectorAll('[data-words]')].flatMap(e =>
  e.getAttribute('data-words').split(' ').map(part =>
    (part === 'text' ? e.textContent : e.getAttribute(part)).trim().split(/\\s+/).join(' ')));"""


class Language(PageCase):
    """The page in the reader's language: the first of navigator.languages the
    game speaks (the whole tag, then the language alone; English when none comes
    first). A Polish reader gets every text of the page and of the game in
    Polish: the buttons, their titles, the help, the board's words, what is said,
    the credit line and the hint's words drawn; the trace as in English."""

    LANGUAGES = ["pl-PL", "pl", "en"]

    @classmethod
    def setUpClass(cls):
        cls.browser = browser.Browser(languages=cls.LANGUAGES)

    def test_a_polish_reader_gets_the_page_and_the_game_in_polish(self):
        pl = catalogue("pl")
        t, n = pl.gettext, pl.ngettext
        p = self.page()
        p.model.im = withtext(p.model.im, 0, 0, t(CREDIT), 1)
        shot = p.open()
        p.save(shot, "language-pl.png")
        self.assertEqual(
            shot.crop((0, 0, AREAW, 8)).tobytes(),
            p.model.im.crop((0, 0, AREAW, 8)).tobytes(),
            "the credit line",
        )
        self.assertEqual(p.b.js("return document.documentElement.lang"), "pl")
        self.assertEqual(p.b.title(), "Hop Swap")
        marked = p.b.js(MARKED)
        for english in markedtexts():
            self.assertIn(t(english), marked, "%r is not shown in Polish" % english)
        self.assertNotIn("Undo", marked)
        shown = p.b.js(
            "return ['undo', 'again', 'hint'].map(id => document.getElementById(id).textContent)"
        )
        self.assertEqual(shown, ["Cofnij", "Od nowa", "Podpowiedź"])
        manifest = p.b.js(
            "return fetch(document.querySelector('link[rel=manifest]').href).then(r => r.json())"
        )
        self.assertEqual(manifest["lang"], "pl")
        self.assertEqual(manifest["name"], "Hop Swap")
        self.assertEqual(manifest["description"], t(MANIFESTDESC))
        words = [
            t("cell %d, " + w) % (k + 1)
            for k, w in enumerate(["green piece"] * 3 + ["empty"] + ["red piece"] * 3)
        ]
        self.assertEqual(buttons(p.b), [("button", w) for w in words])
        p.b.js(LISTEN)
        p.play(centre(2), "1101222")
        said = p.b.until(lambda: p.b.js("return window.__said") or None, "nothing said")
        self.assertEqual(said, [t("Green piece from cell %d to cell %d.") % (3, 4)])
        # A dead end: the hint's words, drawn and said, in Polish plurals.
        p.play(centre(1), "1011222")
        p.play(centre(0), "0111222")
        before = len(p.b.js("return window.__said"))
        drawn = n("Take back %d move", "Take back %d moves", 2) % 2
        model = p.model.im
        p.model.im = withtext(model, AREAW // 2 - 8 * len(drawn), BANNER[1] + 8, drawn, 2)
        Undo.send(self, p, Hint.H)
        shot = p.frame("the hint in a dead end")
        p.save(shot, "language-pl-hint.png")
        p.model.im = model
        got = p.b.until(lambda: p.b.js("return window.__said")[before:] or None, "no hint said")
        self.assertEqual(
            got,
            [
                n(
                    "No way to win from here: take back %d move.",
                    "No way to win from here: take back %d moves.",
                    2,
                )
                % 2
            ],
        )
        self.assertEqual(drawn, "Cofnij 2 ruchy")
        self.assertEqual(p.b.out(), ["1101222", "1011222", "0111222"])
        self.assertEqual(p.b.err(), [])

    def test_the_first_language_the_game_speaks_wins_then_english(self):
        if not self.browser.has("devtools"):
            self.skipTest("%s takes its languages at launch only" % ENGINE)
        # (the reader's languages, the page's language then, its Undo button)
        rows = [
            (["pl-PL", "en"], "pl", "Cofnij"),
            (["pt-BR"], "pt-BR", "Desfazer"),
            (["pt-PT", "pt", "de-AT"], "de", "Zurück"),
            (["en-GB", "pl"], "en", "Undo"),
            (["fr-CA"], "fr", "Annuler"),
            (["ja", "es-419"], "es", "Deshacer"),
            (["zz"], "en", "Undo"),
        ]
        try:
            for languages, lang, undo in rows:
                with self.subTest(languages=languages):
                    self.browser.setlanguages(languages)
                    p = self.page()
                    p.open()
                    got = p.b.js(
                        "return [document.documentElement.lang,"
                        " document.getElementById('undo').textContent]"
                    )
                    self.assertEqual(got, [lang, undo])
        finally:
            self.browser.setlanguages(self.LANGUAGES)

    def test_in_every_language_the_buttons_fit_a_360_pixel_screen(self):
        """(A screenshot of each: web-language-<lang>.png.)"""
        if not self.browser.has("devtools"):
            self.skipTest("%s takes its languages at launch only" % ENGINE)
        with open(os.path.join(HERE, "..", "..", "po", "LINGUAS")) as f:
            langs = [l.strip() for l in f if l.strip() and not l.startswith("#")]
        self.browser.viewport(360, 740)
        self.addCleanup(self.browser.viewport, 800, 800)
        self.addCleanup(self.browser.setlanguages, self.LANGUAGES)
        # Each button whole on the screen, its words not cut, all on one row.
        measure = """return ['undo', 'again', 'hint'].map(id => {
          const e = document.getElementById(id), r = e.getBoundingClientRect();
          return [e.textContent, r.left, r.right, r.top, e.scrollWidth <= e.clientWidth];
        });"""
        for lang in langs:
            with self.subTest(lang):
                self.browser.setlanguages([lang.replace("_", "-")])
                p = self.page()
                p.b.open(p.server.url)
                got = p.b.js(measure)
                self.assertEqual(
                    p.b.js("return document.documentElement.lang"), lang.replace("_", "-")
                )
                for text, left, right, top, whole in got:
                    self.assertTrue(0 <= left and right <= 360 and whole, "%s: %r" % (lang, got))
                self.assertEqual(len({top for *_, top, _ in got}), 1, "%s: %r" % (lang, got))
                self.assertLessEqual(p.b.js("return document.documentElement.scrollWidth"), 360)
                os.makedirs(SHOTS, exist_ok=True)
                p.b.pageshot(shotpath("web-language-%s.png" % lang), 360, 740)


if __name__ == "__main__":
    # A group that hangs says where, before ctest's timeout (600 s) ends it.
    faulthandler.dump_traceback_later(570, exit=True)
    unittest.main(verbosity=2)
