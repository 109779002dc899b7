"""page_test.py: Hop Swap's web page played end to end in headless Chromium.

Each case serves a folder (the built page, or a copy with other pictures) with a
plain static server, opens it in the browser, presses and types through the
browser's input pipeline (DevTools Input.dispatchMouseEvent / dispatchKeyEvent /
dispatchTouchEvent), reads lines from the page's console panel and pixels from
screenshots.

  HOPSWAP_WEBDIR  the built page (build-web/web)
  HOPSWAP_SHOTS   where screenshots go (failures, and the page for the README)

Run one group: page_test.py StartScreen (ctest runs each group as web_<group>).
"""
import http.server
import os
import shutil
import socketserver
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import AREAW, AREAH  # noqa: E402

WEBDIR = os.environ.get("HOPSWAP_WEBDIR", "build-web/web")
SHOTS = os.environ.get("HOPSWAP_SHOTS", "build-web/screenshots")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

CELLTOP, CELLW, CELLH = 100, 51, 81
START, WINBOARD = "1110222", "2220111"
WINLINE = "-->> YOU WIN!!! <<--"
FILES = ["czarny.jpg", "ziel.jpg", "czer.jpg"]  # by cell value: empty, green, red
BANNER = (130, 220, 8 * 32, 32)                  # "You win!" in 32x32 cells
# The program decodes with stb_image, the test with libjpeg-turbo (as the desktop
# does): the two agree within this much per colour channel.
TOL = 3

FIRST = ([2, 4, 5, 3, 1, 0, 2, 4, 6, 5, 3, 1, 2, 4, 3],
         ["1101222", "1121022", "1121202", "1120212", "1021212", "0121212", "2101212",
          "2121012", "2121210", "2121201", "2120211", "2021211", "2201211", "2221011",
          "2220111"])


def mirrored(game):
    cells, boards = game
    swap = {"1": "2", "2": "1", "0": "0"}
    return ([6 - k for k in cells], ["".join(swap[c] for c in reversed(b)) for b in boards])


def cellleft(k):
    return 50 + 60 * k


def centre(k):
    return (cellleft(k) + 25, CELLTOP + 40)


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


def colours(im, box):
    return {c for _, c in im.crop(box).getcolors(1 << 20)}


class Model:
    """What the canvas must show: black, the credit line (taken from the first
    frame, checked on its own), the cells as drawn so far, the banner."""

    def __init__(self, look):
        self.look = look  # cell value -> picture, or None when its file is missing
        self.im = Image.new("RGB", (AREAW, AREAH))
        for k, v in enumerate(START):
            self.draw(k, int(v))

    def draw(self, k, v):
        if self.look[v] is not None:
            self.im.paste(self.look[v], (cellleft(k), CELLTOP))

    def problems(self, shot, skip=()):
        """Where shot differs from the model (regions in skip left out)."""
        out = []
        if shot.size != (AREAW, AREAH):
            return ["the canvas shows %dx%d pixels" % shot.size]
        regions = [("cell %d" % k, cellbox(k)) for k in range(7)]
        regions += [("the rest below the credit line", None)]
        for name, box in regions:
            if name in skip:
                continue
            if box is None:
                got, want = shot.copy(), self.im.copy()
                for k in range(7):
                    got.paste((0, 0, 0), cellbox(k))
                    want.paste((0, 0, 0), cellbox(k))
                for skipped in skip:
                    if skipped == "banner":
                        b = (BANNER[0], BANNER[1], BANNER[0] + BANNER[2], BANNER[1] + BANNER[3])
                        got.paste((0, 0, 0), b)
                        want.paste((0, 0, 0), b)
                got, want = got.crop((0, 8, AREAW, AREAH)), want.crop((0, 8, AREAW, AREAH))
                tol = 0
            else:
                got, want, tol = shot.crop(box), self.im.crop(box), TOL
            d = worst(got, want)
            if d > tol:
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


class Page:
    """A served folder, a browser on it, and the model of what the page shows."""

    def __init__(self, case, folder=None, present=(0, 1, 2), scale=1, server=None,
                 shared=None):
        self.case = case
        self.tmp = None
        if folder is None:
            self.tmp = folder = tempfile.mkdtemp(prefix="hopswap-page-")
            for f in os.listdir(WEBDIR):
                if f not in FILES:
                    shutil.copy(os.path.join(WEBDIR, f), folder)
            for v in present:
                shutil.copy(os.path.join(WEBDIR, FILES[v]), folder)
        self.folder = folder
        self.server = server or browser.Server(folder)
        self.own = shared is None  # a browser of its own, or one shared by a test class
        self.b = browser.Browser(scale=scale) if self.own else shared
        look = [picture(os.path.join(WEBDIR, FILES[v])) if v in present else None
                for v in range(3)]
        self.model = Model(look)
        self.board = START
        self.t = time.time()  # the time stamp of the last press

    def close(self):
        if self.own:
            self.b.close()
        else:
            self.b.d.get("about:blank")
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
        os.makedirs(SHOTS, exist_ok=True)
        im.save(os.path.join(SHOTS, name))

    def frame(self, what, skip=()):
        """Waits until the canvas shows the model (and a proper credit line)."""
        last = []

        def ok():
            s = self.shot()
            last[:] = [s] + ([] if credit_ok(s) else ["the credit line is not white on black"]) \
                + self.model.problems(s, skip)
            return s if len(last) == 1 else None
        try:
            return self.b.until(ok, what)
        except AssertionError:
            self.save(last[0], "failed-%s.png" % self.case.id().split(".")[-1])
            raise AssertionError("%s: the canvas never showed what it must: %s; console %r"
                                 % (what, "; ".join(last[1:]), self.b.lines()))

    def press(self, at, button="left", dt=1.0, count=1):
        """A press at canvas pixel `at`, dt seconds (of event time) after the last."""
        self.t += dt
        self.b.press(at[0], at[1], button=button, t=self.t, count=count)

    def play(self, at, want):
        """A press that makes the move to board `want`: its line, its two cells."""
        n = len(self.b.out())
        self.press(at)
        got = self.b.waitout(n + 1, "after a press at %r on board %s" % (at, self.board))
        self.case.assertEqual(got[n], want, "press at %r on board %s" % (at, self.board))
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
        b, e, v = self.board, self.board.index("0"), self.board[k]
        if v == "1" and (e == k + 1 or (e == k + 2 and b[k + 1] != "0")):
            pass
        elif v == "2" and (e == k - 1 or (e == k - 2 and b[k - 1] != "0")):
            pass
        else:
            return None
        s = list(b)
        s[e], s[k] = v, "0"
        return "".join(s)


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
        self.assertEqual(p.b.d.title, "Hop Swap")
        facts = p.b.js("""const c = document.getElementById('screen'), r = c.getBoundingClientRect();
            return [c.width, c.height, r.width, r.height, getComputedStyle(c).imageRendering,
                    document.activeElement === c, c.tabIndex];""")
        self.assertEqual(facts[:4], [AREAW, AREAH, AREAW, AREAH], "canvas size, CSS size")
        self.assertEqual(facts[4], "pixelated")
        self.assertTrue(facts[5], "the canvas has the keyboard focus")
        self.assertGreaterEqual(facts[6], 0, "the canvas can take the focus")
        self.assertEqual(p.b.lines(), [], "the start prints nothing")
        for k in range(7):
            v = int(START[k])
            self.assertLessEqual(worst(shot.crop(cellbox(k)), p.model.look[v]), TOL,
                                 "cell %d shows %s" % (k, FILES[v]))


class Winning(PageCase):
    GAMES = [("first game", FIRST, False), ("its mirror", mirrored(FIRST), False),
             ("first game at cell corners", FIRST, True)]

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
                shot = p.b.until(lambda: (lambda s: s if banner_ok(s) else None)(p.shot()),
                                 "the banner")
                self.assertEqual(p.model.problems(shot, skip=("banner",)), [])
                self.assertEqual(p.b.err(), [])
                if name == "first game":
                    p.save(shot, "web-won.png")
                    p.b.pageshot(os.path.join(SHOTS, "web-page.png"), 552, 540)

    def test_after_the_win_each_press_prints_the_win_line_once(self):
        p = self.page()
        p.open()
        for k, want in zip(*FIRST):
            p.play(centre(k), want)
        p.b.waitout(16)
        spots = [("a red piece, cell 0", centre(0)), ("a gap", (cellleft(2) + CELLW + 4, 140)),
                 ("below the board", (300, 200)), ("the empty cell", centre(3)),
                 ("the banner", (140, 230)), ("the credit line", (5, 5))]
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
            ([], [("blocked green, cell 0", centre(0)), ("blocked red, cell 6", centre(6)),
                  ("the empty cell", centre(3)),
                  ("gap right of cell 1", (cellleft(1) + CELLW, mid)),
                  ("gap left of cell 2", (cellleft(2) - 1, mid)),
                  ("gap right of cell 4", (cellleft(4) + CELLW, mid)),
                  ("gap left of cell 5", (cellleft(5) - 1, mid)),
                  ("just above cell 2", (cellleft(2) + 25, CELLTOP - 1)),
                  ("just below cell 4", (cellleft(4) + 25, CELLTOP + CELLH)),
                  ("the left margin", (10, mid)), ("the right edge", (AREAW - 1, mid)),
                  ("the credit line", (100, 3)), ("the top left corner", (0, 0)),
                  ("the bottom right corner", (AREAW - 1, AREAH - 1))]),
            ([2], [("green next to the empty cell on its left", centre(3)),
                   ("blocked red, cell 6", centre(6))]),
            ([2, 4], [("red two left of the empty cell", centre(2)),
                      ("green far from the empty cell", centre(0))]),
        ]
        for setup, spots in states:
            p = self.page()
            p.open()
            for k in setup:
                p.play(centre(k), p.after(k))
            with self.subTest(board=p.board):
                p.quiet([("a press on " + what, lambda at=at: p.press(at))
                          for what, at in spots])
            self.assertEqual(p.b.err(), [])

    def test_only_the_left_button_on_the_canvas_presses(self):
        rows = [  # (what, the action, whether it is a press at cell 2's centre)
            ("right button on a movable piece", lambda p: p.press(centre(2), button="right"),
             False),
            ("middle button on a movable piece", lambda p: p.press(centre(2), button="middle"),
             False),
            ("left button below the canvas, on the console panel",
             lambda p: p.press((centre(2)[0], AREAH + 30)), False),
            ("left button after the canvas lost the focus (the focusing press)",
             lambda p: (p.b.js("document.activeElement.blur()"), p.press(centre(2))), True),
            ("a tap on a touch screen", lambda p: p.b.tap(*centre(2)), True),
        ]
        for what, act, moves in rows:
            with self.subTest(what):
                p = self.page()
                p.open()
                if moves:
                    act(p)
                    self.assertEqual(p.b.waitout(1, "after " + what), ["1101222"], what)
                    self.assertEqual(p.b.js("return document.activeElement.id"), "screen",
                                     what + ": the canvas has the focus")
                else:
                    p.quiet([(what, lambda: act(p))])


class Clicks(PageCase):
    def test_quick_presses_count_as_on_the_desktop(self):
        # After the win each press the game takes prints the win line: so the
        # lines count the presses taken. Presses of a run come `ms` apart (event
        # time), `dx` pixels to the right of the one before; the second of each
        # double-click is not a press.
        rows = [("one press", [], 1),
                ("double-click", [(200, 0)], 1),
                ("triple-click", [(150, 0), (150, 0)], 2),
                ("four quick presses", [(100, 0), (100, 0), (100, 0)], 2),
                ("five quick presses", [(100, 0)] * 4, 3),
                ("two presses 450 ms apart", [(450, 0)], 1),
                ("two presses 600 ms apart", [(600, 0)], 2),
                ("two quick presses 4 px apart", [(100, 4)], 1),
                ("two quick presses 5 px apart", [(100, 5)], 2)]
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
        p.b.d.get_log("browser")  # what earlier pages logged
        p.open()
        for k, want in list(zip(*FIRST))[:4]:
            p.play(centre(k), want)
        why = "hopswap: cannot draw czarny.jpg: No such file (HTTP 404)"
        self.assertEqual(p.b.err(), [why])
        # The browser's console has the lines too: stdout as log, stderr as error.
        logged = [(e["level"], e["message"]) for e in p.b.d.get_log("browser")
                  if e["source"] == "console-api"]
        self.assertEqual([m.split(" ", 2)[2] for lv, m in logged if lv == "SEVERE"],
                         ['"%s"' % why])
        self.assertEqual([m.split(" ", 2)[2] for lv, m in logged if lv == "INFO"],
                         ['"%s"' % b for b in FIRST[1][:4]])

    def test_pictures_in_every_kind_of_file_draw_as_image_viewers_show_them(self):
        # (what, file served as ziel.jpg, its reference decode or None when it
        #  must be refused, the reason on stderr)
        rows = [("a CMYK JPEG", "cmyk.jpg", "cmyk.ref.png", None),
                ("a YCCK JPEG", "ycck.jpg", "ycck.ref.png", None),
                ("a 16-bit interlaced PNG", "deep16.png", "deep16.ref.png", None),
                ("a file that is no picture", "make.sh", None,
                 "not a JPEG, PNG or BMP picture"),
                ("an empty file", None, None, "the file is empty")]
        for what, src, ref, why in rows:
            with self.subTest(what):
                folder = tempfile.mkdtemp(prefix="hopswap-images-")
                self.addCleanup(shutil.rmtree, folder, True)
                for f in os.listdir(WEBDIR):
                    shutil.copy(os.path.join(WEBDIR, f), folder)
                if src:
                    shutil.copy(os.path.join(FIXTURES, src), os.path.join(folder, "ziel.jpg"))
                else:
                    open(os.path.join(folder, "ziel.jpg"), "wb").close()
                p = self.page(folder=folder)
                if ref is None:
                    p.model = Model([picture(os.path.join(WEBDIR, FILES[0])), None,
                                     picture(os.path.join(WEBDIR, FILES[2]))])
                    p.open()
                    self.assertEqual(p.b.err(), ["hopswap: cannot draw ziel.jpg: " + why])
                else:
                    p.model = Model([picture(os.path.join(WEBDIR, FILES[0])),
                                     picture(os.path.join(FIXTURES, ref)),
                                     picture(os.path.join(WEBDIR, FILES[2]))])
                    p.open()
                    self.assertEqual(p.b.err(), [])
                p.play(centre(2), "1101222")

    def test_a_file_over_the_size_limit_is_refused_unread(self):
        # MAXFILEBYTES in imagefile.h: 8 bytes for each of 16 megapixels, plus 16 MiB.
        cap = 8 * 16000000 + (16 << 20)
        why = "hopswap: cannot draw ziel.jpg: the file is larger than any picture this " \
              "game reads (%d MiB at most)" % (cap >> 20)
        # Said by its size: a sparse 3 GiB file from the plain static server.
        folder = tempfile.mkdtemp(prefix="hopswap-huge-")
        self.addCleanup(shutil.rmtree, folder, True)
        for f in os.listdir(WEBDIR):
            shutil.copy(os.path.join(WEBDIR, f), folder)
        with open(os.path.join(folder, "ziel.jpg"), "r+b") as f:
            f.truncate(3 << 30)
        sent = Sent()
        for what, server in [("a sparse 3 GiB file", None),
                             ("an endless response of unknown length", sent.serve(folder))]:
            with self.subTest(what):
                p = self.page(folder=folder, server=server)
                p.model = Model([picture(os.path.join(WEBDIR, FILES[0])), None,
                                 picture(os.path.join(WEBDIR, FILES[2]))])
                p.open()
                p.b.until(lambda: p.b.err(), "no line on stderr", timeout=60)
                self.assertEqual(p.b.err(), [why])
                p.play(centre(4), "1112022")
        # The server would send 4 GiB; the page stops at the cap, the browser's
        # network stack and the sockets having read some tens of MiB ahead.
        self.assertTrue(sent.sent)
        self.assertLess(max(sent.sent), cap + (128 << 20), "the endless response was read on")


class Sent:
    """A static server that sends ziel.jpg as an endless stream of unknown length
    (HTTP/1.0, no Content-Length) and counts the bytes it got out, by request."""

    def __init__(self):
        self.sent = []  # bytes sent, by request

    def serve(self, folder):
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=folder, **kw)

            def log_message(self, *a):
                pass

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

        srv = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        srv.daemon_threads = True
        threading.Thread(target=srv.serve_forever, daemon=True).start()

        class Running:
            url = "http://127.0.0.1:%d/" % srv.server_address[1]

            def close(self):
                srv.shutdown()
                srv.server_close()
        return Running()


class Keys(PageCase):
    # Key events as a keyboard sends them: (what, key, code, virtual key code,
    # text typed, location, auto-repeat).
    @staticmethod
    def top(d):
        return ("top-row " + d, d, "Digit" + d, 48 + int(d), d, 0, False)

    @staticmethod
    def pad(d):
        return ("keypad " + d, d, "Numpad" + d, 96 + int(d), d, 3, False)

    NUMLOCK_OFF = {"1": ("End", 35), "2": ("ArrowDown", 40), "3": ("PageDown", 34),
                   "4": ("ArrowLeft", 37), "5": ("Clear", 12), "6": ("ArrowRight", 39),
                   "7": ("Home", 36)}

    @classmethod
    def padoff(cls, d):
        key, vk = cls.NUMLOCK_OFF[d]
        return ("keypad %s without Num Lock" % d, key, "Numpad" + d, vk, None, 3, False)

    def send(self, p, ev, repeat=False, down=True, up=True):
        what, key, code, vk, text, loc, _ = ev
        p.b.key(key, code, vk, text=text, location=loc, repeat=repeat, down=down, up=up)

    def test_keys_1_to_7_play_like_presses_at_the_cells_centres(self):
        kinds = [self.top, self.pad, self.padoff]
        nothing = [("letter a", "a", "KeyA", 65, "a", 0, False),
                   ("top-row 8", "8", "Digit8", 56, "8", 0, False),
                   ("top-row 0", "0", "Digit0", 48, "0", 0, False),
                   ("keypad 9", "9", "Numpad9", 105, "9", 3, False),
                   ("Enter", "Enter", "Enter", 13, "\r", 0, False),
                   ("space", " ", "Space", 32, " ", 0, False)]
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

    def test_keys_with_ctrl_or_alt_do_nothing(self):
        p = self.page()
        p.open()
        for mod, name in [(2, "Ctrl"), (1, "Alt")]:
            with self.subTest(name):
                p.quiet([(name + "+3", lambda: p.b.key("3", "Digit3", 51, modifiers=mod))])


class Scale(PageCase):
    def test_at_device_scale_2_the_page_keeps_its_size_and_every_pixel_is_a_crisp_block(self):
        p = self.page(scale=2)
        p.b.open(p.server.url)
        self.assertEqual(p.b.js("return devicePixelRatio"), 2)
        self.assertEqual(list(p.b.size), [AREAW, AREAH], "CSS size")
        self.assertEqual(p.b.js("const c = document.getElementById('screen');"
                                "return [c.width, c.height]"), [AREAW, AREAH])
        big = p.b.shot()
        self.assertEqual(big.size, (2 * AREAW, 2 * AREAH), "device pixels")
        p.save(big, "web-scale2.png")
        # Each picture pixel is a 2x2 block of one colour.
        small = big.resize((AREAW, AREAH), Image.NEAREST)
        self.assertEqual(worst(small.resize(big.size, Image.NEAREST), big), 0,
                         "blurred: the 2x2 blocks are not of one colour")
        self.assertTrue(credit_ok(small))
        self.assertEqual(p.model.problems(small), [])
        # Presses land on canvas pixels: each side of a movable cell's edges.
        k = p.nextmove()
        p.quiet([("a press just left of cell %d" % k, lambda: p.press((cellleft(k) - 1, 140)))])
        k = p.nextmove()
        p.quiet([("a press just right of cell %d" % k,
                  lambda: p.press((cellleft(k) + CELLW, 140)))])
        k = p.nextmove()
        p.play((cellleft(k), 140), p.after(k))
        k = p.nextmove()
        p.play((cellleft(k) + CELLW - 1, 140), p.after(k))


if __name__ == "__main__":
    unittest.main(verbosity=2)
