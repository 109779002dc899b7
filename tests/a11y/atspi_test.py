"""atspi_test.py: the desktop game as a blind player meets it, through AT-SPI2:
the real game in a private X server (Xvfb) and on a private session bus (run
the script starts its own under dbus-run-session: the accessibility bus and its
registry then start by D-Bus activation), read by pyatspi as a screen reader
reads it, and by Orca itself, whose debug log says what it would speak.

  HOPSWAP_BIN     the game (build-test/hopswap)
  ASSETS_DIR      its pictures (assets/)
  HOPSWAP_LIMITS  the game's figures, from its headers (build-test/limits.json)

Run one group: python3 atspi_test.py Tree (or Orca).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi
from gi.repository import Gio, GLib

GAME = os.environ.get("HOPSWAP_BIN", "build-test/hopswap")
ASSETS = os.environ.get("ASSETS_DIR", "assets")
START = "1110222"
CREDIT = "Hop Swap - move every red piece left, every green piece right"
with open(os.environ.get("HOPSWAP_LIMITS", "build-test/limits.json")) as f:
    LIMITS = json.load(f)
# Each cell's x, y, width and height.
CELLS = [
    (l, LIMITS["celltop"], r - l + 1, LIMITS["cellbottom"] - LIMITS["celltop"] + 1)
    for l, r in zip(LIMITS["cellleft"], LIMITS["cellright"])
]


def words(board):
    """What each cell's button is named for a board of seven digits."""
    what = ["empty", "green piece", "red piece"]
    return ["cell %d, %s" % (k + 1, what[int(v)]) for k, v in enumerate(board)]


def pump(secs, until=None):
    """Lets AT-SPI's events come in for secs, or until until() holds."""
    end = time.monotonic() + secs
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        if until and until():
            return True
        time.sleep(0.01)
    return bool(until and until())


class Screen:
    """A private X server, and the game in a fresh folder holding its pictures."""

    def __init__(self, case, env=None):
        r, w = os.pipe()
        self.x = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(w,),
            stderr=subprocess.DEVNULL,
        )
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()
        os.environ["DISPLAY"] = self.display
        self.dir = tempfile.mkdtemp(prefix="hopswap-atspi-")
        for f in ("ziel.jpg", "czer.jpg", "czarny.jpg"):
            shutil.copy(os.path.join(ASSETS, f), self.dir)
        self.game = subprocess.Popen(
            [os.path.abspath(GAME)],
            cwd=self.dir,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=dict(os.environ, **(env or {})),
        )
        self.win = None
        for _ in range(100):
            got = subprocess.run(
                ["xdotool", "search", "--pid", str(self.game.pid), "--name", "Hop Swap"],
                capture_output=True,
                text=True,
            ).stdout.split()
            if got:
                self.win = got[0]
                break
            time.sleep(0.1)
        case.assertIsNotNone(self.win, "the game's window never showed")
        case.addCleanup(self.close)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", self.win, str(x), str(y), "click", "1"])

    def line(self, case, what):
        got = self.game.stdout.readline().rstrip("\n")
        case.assertTrue(got, "no trace line after " + what)
        return got

    def close(self):
        self.game.kill()
        self.game.wait()
        self.x.kill()
        self.x.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def application(name="hopswap", secs=10):
    """The application of that name on the accessibility bus, once it is there."""
    found = []

    def look():
        desk = pyatspi.Registry.getDesktop(0)
        found[:] = [a for a in desk if a is not None and a.name == name]
        return found

    pump(secs, look)
    return found[0] if found else None


def askforaccessibility():
    """Asks for assistive technology on the session bus, as a screen reader does
    as it starts: the accessibility bus's IsEnabled set."""
    Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
        "org.a11y.Bus",
        "/org/a11y/bus",
        "org.freedesktop.DBus.Properties",
        "Set",
        GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
        None,
        Gio.DBusCallFlags.NONE,
        5000,
        None,
    )


def bridged(game):
    """Whether the game has loaded the accessibility bridge."""
    with open("/proc/%d/maps" % game.pid) as f:
        return "libatk-bridge" in f.read()


class Tree(unittest.TestCase):
    def test_the_cells_are_buttons_that_tell_the_board_and_play_as_presses_do(self):
        events = []
        listen = lambda e: events.append((e.type, e.source.name, str(e.any_data)))
        kinds = [
            "object:property-change:accessible-name",
            "object:state-changed:showing",
            "object:state-changed:focused",
            "object:announcement",
        ]
        for t in kinds:
            pyatspi.Registry.registerEventListener(listen, t)
        self.addCleanup(
            lambda: [pyatspi.Registry.deregisterEventListener(listen, t) for t in kinds]
        )
        s = Screen(self)
        # Until assistive technology is asked for, the game loads nothing for it
        # (the bus's status as a desktop has it by default); once asked, as a
        # screen reader started after the game asks, it joins the bus.
        self.assertIsNone(application(secs=2), "the game joined the bus unasked")
        self.assertFalse(bridged(s.game), "the game loaded the bridge unasked")
        askforaccessibility()
        app = application()
        self.assertIsNotNone(app, "no application hopswap on the accessibility bus")
        self.assertEqual(app.childCount, 1)
        frame = app[0]
        self.assertEqual((frame.getRoleName(), frame.name), ("frame", "Hop Swap"))

        def children():
            return [(c.getRoleName(), c.name) for c in frame]

        want = [("push button", w) for w in words(START)]
        want += [("label", CREDIT), ("notification", "")]
        self.assertEqual(children(), want)
        for k in range(7):
            cell = frame[k]
            with self.subTest(cell=k + 1):
                box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                self.assertEqual((box.x, box.y, box.width, box.height), CELLS[k])
                states = cell.getState()
                for st in (
                    pyatspi.STATE_FOCUSABLE,
                    pyatspi.STATE_SENSITIVE,
                    pyatspi.STATE_ENABLED,
                    pyatspi.STATE_SHOWING,
                    pyatspi.STATE_VISIBLE,
                ):
                    self.assertTrue(states.contains(st), pyatspi.stateToString(st))
                action = cell.queryAction()
                self.assertEqual((action.nActions, action.getName(0)), (1, "click"))
        self.assertTrue(frame[0].getState().contains(pyatspi.STATE_FOCUSED), "cell 1 has the focus")

        def heard(kind, name, data=None):
            return lambda: any(
                e[0] == kind and e[1] == name and (data is None or e[2] == data) for e in events
            )

        # A press through the X server, then cell 5's action: each move's
        # words come as the cells' new names, the focus on the cell played,
        # the notification shown and the announcement.
        for what, act, board, sentence, played in [
            (
                "a press on cell 3",
                lambda: s.click(195, 140),
                "1101222",
                "Green piece from cell 3 to cell 4.",
                2,
            ),
            (
                "cell 5's action",
                lambda: frame[4].queryAction().doAction(0),
                "1121022",
                "Red piece from cell 5 to cell 3.",
                4,
            ),
        ]:
            with self.subTest(what):
                events.clear()
                act()
                self.assertEqual(s.line(self, what), board)
                self.assertTrue(
                    pump(5, lambda: children()[:7] == [("push button", w) for w in words(board)]),
                    "the cells never told the board %s: %r" % (board, children()),
                )
                self.assertTrue(
                    pump(5, heard("object:state-changed:showing", sentence)),
                    "the notification never showed %r: %r" % (sentence, events),
                )
                self.assertTrue(
                    pump(5, heard("object:announcement", "Hop Swap", sentence)),
                    "never announced %r: %r" % (sentence, events),
                )
                self.assertTrue(
                    pump(5, heard("object:state-changed:focused", words(board)[played])),
                    "the focus never came to the cell played: %r" % events,
                )
        self.assertEqual(s.game.poll(), None)

    def test_without_the_bridge_the_game_plays_as_ever(self):
        # NO_AT_BRIDGE=1: no application on the bus, though assistive technology
        # is asked for, nothing on stderr, the game plays.
        askforaccessibility()
        s = Screen(self, {"NO_AT_BRIDGE": "1"})
        self.assertIsNone(application(secs=2), "the game joined the accessibility bus")
        s.click(195, 140)
        self.assertEqual(s.line(self, "a press on cell 3"), "1101222")
        s.game.kill()
        self.assertEqual(s.game.stderr.read(), "")


class Orca(unittest.TestCase):
    """Orca 43, Debian 12's screen reader, run beside the game with no speech
    server: its debug log says what it would say (SPEECH OUTPUT lines)."""

    def test_orca_says_the_focused_cell_and_each_move(self):
        if not shutil.which("orca"):
            self.fail("orca is not installed (scripts/deps.sh test installs it)")
        home = tempfile.mkdtemp(prefix="hopswap-orca-")
        self.addCleanup(shutil.rmtree, home, True)
        prefs, run = os.path.join(home, "prefs"), os.path.join(home, "run")
        os.makedirs(prefs)
        os.makedirs(run, mode=0o700)
        # Loaded by Orca at its start: no speech server tried (each utterance is
        # still logged), and its log written a line at a time.
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write(
                "import orca.debug, orca.settings\n"
                "orca.settings.speechServerFactory = None\n"
                "orca.debug.debugFile.reconfigure(line_buffering=True)\n"
            )
        log = os.path.join(home, "orca.log")

        def spoken():
            try:
                with open(log, errors="replace") as f:
                    return [
                        l.split("SPEECH OUTPUT: ", 1)[1].split("'{")[0].strip("'")
                        for l in f
                        if "SPEECH OUTPUT: " in l
                    ]
            except FileNotFoundError:
                return []

        s = Screen(self)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=home)
        orca = subprocess.Popen(
            ["orca", "-u", prefs, "--debug-file", log],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.addCleanup(lambda: (orca.kill(), orca.wait()))
        end = time.monotonic() + 20
        while time.monotonic() < end and "Screen reader on." not in spoken():
            time.sleep(0.1)
        self.assertIn("Screen reader on.", spoken(), "Orca never started")
        # The window takes the keyboard focus, as a window manager gives it.
        subprocess.run(["xdotool", "mousemove", "--window", s.win, "20", "20"])
        subprocess.run(["xdotool", "windowfocus", s.win])
        s.click(195, 140)
        self.assertEqual(s.line(self, "a press on cell 3"), "1101222")
        want = "notification Green piece from cell 3 to cell 4."
        end = time.monotonic() + 15
        while time.monotonic() < end and want not in spoken():
            time.sleep(0.1)
        said = spoken()
        self.assertIn(want, said)
        self.assertIn("cell 3, empty push button.", said, "the focused cell, as Orca presents it")
        print("[ note ] Orca said: %r" % said[said.index("Screen reader on.") + 1 :], flush=True)


def insession():
    """Runs this script again on a session bus of its own, with a runtime folder
    of its own: with none set, the accessibility bus's launcher puts its socket
    in ~/.cache/at-spi under a name taken from the display, the same for every
    session, so two runs at once would take each other's bus."""
    with tempfile.TemporaryDirectory(prefix="hopswap-atspi-run-") as run:
        # The accessibility bus's status from the settings' defaults, and kept in
        # memory: nothing a case sets (Orca sets IsEnabled) reaches the user's.
        env = dict(
            os.environ, XDG_RUNTIME_DIR=run, HOPSWAP_ATSPI_SESSION="1", GSETTINGS_BACKEND="memory"
        )
        env.pop("DISPLAY", None)
        cmd = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)]
        return subprocess.run(cmd + sys.argv[1:], env=env).returncode


if __name__ == "__main__":
    if os.environ.get("HOPSWAP_ATSPI_SESSION") != "1":
        sys.exit(insession())
    unittest.main(verbosity=2)
