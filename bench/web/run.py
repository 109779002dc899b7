"""run.py: the browser benchmark of Hop Swap's page, against a bare page that
draws the same three pictures into a 520x280 canvas with plain JavaScript. Same
browser, same static server program (the bare page from a second one, another
origin, so that the game's service worker never sees it), one run. Run by hand
through bench/web/run.sh.

  first frame   navigation to the complete first frame (credit line and all seven
                cells on the canvas), median of N loads of each page, alternating:
                a first visit (the browser's cache off, the service worker
                bypassed), the same with 60 ms of round trip added to every
                request, then a return visit (cache on, the service worker in use)
  size          what the page loads besides the three pictures (one file, the
                program written in), gzip -9
  idle CPU      three windows of 5 s with no input, the first from 0.5 s after the
                start screen: the renderer's main thread busy time (DevTools
                TaskDuration), and the run time of all threads of the tab's
                renderer process, the one that worked most while the page loaded
                (/proc/PID/task/*/schedstat; threads there at both ends)
  press -> line from the mousedown event's time stamp to the line appearing in
                the console panel, both on the page's clock; the winning game's
                presses 1.1 s apart and 0.3 s apart, and 1.1 s apart with 60 ms of
                round trip added to every request
  Lighthouse    12.2.3's mobile run of the page (simulated throttling), median of
                5: performance score, first and largest contentful paint, total
                blocking time (tests/web/node_modules, installed by npm ci there)

With --pictures it measures instead the page with its own pictures and with 12 MP
photos in their place (made by bench/photos.sh), side by side in one run: press ->
line over a winning game, the start screen complete on a first visit, and the
first draw of a photo (bench/decode.cpp as a page); it says whether the
goals are met, and writes one row for the commit measured into the results'
pictures section (kept when the rest is written, and the rest kept when it is).
"""
import json
import subprocess
import argparse
import datetime
import gzip
import os
import platform
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 60  # seconds a first frame or a line may take (a 12 MP picture's decodes, under load)
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser  # noqa: E402
from PIL import Image  # noqa: E402

from browser import FIRST, centre  # noqa: E402  the winning game, the cells' places

CELLS = ["ziel.jpg"] * 3 + ["czarny.jpg"] + ["czer.jpg"] * 3

# Injected before any page script: notes the page's clock when its canvas first
# holds the complete first frame (white in the credit rows, every cell's sample
# pixels as the pictures decode), checked once after each task that drew; and
# the times of presses and of lines added to the console panel.
OBSERVER = """
(() => {
  const want = %s[location.origin];
  let done = false, pending = false;
  window.__frame = null;
  const check = ctx => {
    pending = false;
    if (done || !want || ctx.canvas.width !== 520 || ctx.canvas.height !== 280) return;
    // Only the rows and cells checked are read: a whole frame read back after each
    // drawing task would cost a page that draws in several tasks more than one
    // that draws in one.
    const t = ctx.getImageData(0, 0, 520, 8).data;
    let white = false;
    for (let i = 0; i < t.length && !white; i += 4)
      white = t[i] > 200 && t[i + 1] > 200 && t[i + 2] > 200;
    if (!white) return;
    const d = ctx.getImageData(50, 100, 411, 81).data;
    const tol = want.tolerance;
    for (const [x, y, r, g, b] of want.pixels) {
      const i = ((y - 100) * 411 + x - 50) * 4;
      if (Math.abs(d[i] - r) > tol || Math.abs(d[i + 1] - g) > tol || Math.abs(d[i + 2] - b) > tol)
        return;
    }
    done = true;
    window.__frame = performance.now();
  };
  const P = CanvasRenderingContext2D.prototype;
  for (const m of ['putImageData', 'drawImage', 'fillText']) {
    const f = P[m];
    P[m] = function (...a) {
      const r = f.apply(this, a);
      if (!done && !pending) { pending = true; queueMicrotask(() => check(this)); }
      return r;
    };
  }
  window.__presses = [];
  window.__lines = [];
  addEventListener('mousedown', e => window.__presses.push(e.timeStamp), true);
  addEventListener('DOMContentLoaded', () => {
    const c = document.getElementById('console');
    if (c) new MutationObserver(ms => {
      const t = performance.now();
      for (const m of ms) for (const n of m.addedNodes) window.__lines.push([t, n.textContent]);
    }).observe(c, {childList: true});
  });
})();
"""


def samples(webdir):
    """A few pixels of each cell, as the test decodes its picture, each taken
    where the game's stretch takes it (the nearest pixel to the centre of the
    cell's pixel), and how far the page's may lie from them: 8, or 16 for
    pictures larger than the cell, which a decoder may read at a reduced scale."""
    pts, tol, ims = [], 8, {}
    for k, f in enumerate(CELLS):
        if f not in ims:
            ims[f] = Image.open(os.path.join(webdir, f)).convert("RGB")
        im = ims[f]
        w, h = im.size
        if (w, h) != (51, 81):
            tol = 16
        for x, y in [
            (5, 5),
            (25, 10),
            (45, 20),
            (10, 40),
            (25, 40),
            (40, 40),
            (25, 60),
            (8, 75),
            (44, 75),
        ]:
            r, g, b = im.getpixel(((2 * x + 1) * w // 102, (2 * y + 1) * h // 162))
            pts.append([50 + 60 * k + x, 100 + y, r, g, b])
    return {"tolerance": tol, "pixels": pts}


def observer(folders):
    """The observer, with the samples of the folder each server (by its URL) serves."""
    return OBSERVER % json.dumps({url.rstrip("/"): samples(f) for url, f in folders.items()})


def firstframe(b, url):
    b.d.get(url)
    return b.until(lambda: b.js("return window.__frame"), "no complete first frame at " + url, WAIT)


def frames(b, game, bare, runs):
    """First frames of both pages, alternating, after one warm-up load of each."""
    firstframe(b, game), firstframe(b, bare)
    tg, tb = [], []
    for i in range(runs):
        order = [(game, tg), (bare, tb)] if i % 2 == 0 else [(bare, tb), (game, tg)]
        for url, into in order:
            into.append(firstframe(b, url))
    return tg, tb


def latency(b, ms):
    b.cdp(
        "Network.emulateNetworkConditions",
        offline=False,
        latency=ms,
        downloadThroughput=-1,
        uploadThroughput=-1,
    )


LIGHTHOUSE = os.path.join(ROOT, "tests", "web", "node_modules", ".bin", "lighthouse")


def lighthouse(url, runs):
    """Lighthouse's mobile performance runs: [(score, FCP ms, LCP ms, TBT ms)]."""
    out = []
    env = dict(os.environ, CHROME_PATH=browser.chromium_path())
    with tempfile.TemporaryDirectory() as d:
        for i in range(runs):
            path = os.path.join(d, "%d.json" % i)
            subprocess.run(
                [
                    LIGHTHOUSE,
                    url,
                    "--quiet",
                    "--output=json",
                    "--output-path=" + path,
                    "--only-categories=performance",
                    "--chrome-flags=--headless=new --no-sandbox",
                ],
                env=env,
                check=True,
                capture_output=True,
                timeout=300,
            )
            with open(path) as f:
                r = json.load(f)
            au = r["audits"]
            out.append(
                (
                    100 * r["categories"]["performance"]["score"],
                    au["first-contentful-paint"]["numericValue"],
                    au["largest-contentful-paint"]["numericValue"],
                    au["total-blocking-time"]["numericValue"],
                )
            )
    return out


def renderers(chromedriver_pid):
    """pids of the renderer processes of the browser started by that chromedriver."""
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except OSError:
                pass
    out, todo = [], [chromedriver_pid]
    while todo:
        p = todo.pop()
        for c in kids.get(p, []):
            todo.append(c)
            try:
                with open("/proc/%d/cmdline" % c, "rb") as f:
                    if b"--type=renderer" in f.read():
                        out.append(c)
            except OSError:
                pass
    return out


def runtimes(pids):
    """Run time so far (ns) of each thread of those processes, by (pid, tid)."""
    out = {}
    for p in pids:
        try:
            for t in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/schedstat" % (p, t)) as f:
                    out[(p, t)] = int(f.read().split()[0])
        except OSError:
            pass
    return out


def spent_ns(before, after):
    """Run time between two readings, of the threads present in both (a renderer
    that starts or ends meanwhile belongs to no page being measured)."""
    return sum(after[k] - before[k] for k in before if k in after)


def idle(b, url, secs):
    """Three windows of secs seconds each, one after the other, the first from
    0.5 s after the start screen: (main thread %, all threads of the tab's
    renderer process %) for each. The tab's renderer is the one that worked
    most while the page loaded."""
    before = runtimes(renderers(b.d.service.process.pid))
    b.d.get(url)
    b.until(lambda: b.js("return window.__frame"), "no first frame")
    after = runtimes(renderers(b.d.service.process.pid))
    work = {}
    for (pid, tid), ns in after.items():
        work[pid] = work.get(pid, 0) + ns - before.get((pid, tid), 0)
    tab = [max(work, key=work.get)]
    time.sleep(0.5)
    b.cdp("Performance.enable")
    out = []
    for _ in range(3):
        m0 = {m["name"]: m["value"] for m in b.cdp("Performance.getMetrics")["metrics"]}
        r0 = runtimes(tab)
        time.sleep(secs)
        r1 = runtimes(tab)
        m1 = {m["name"]: m["value"] for m in b.cdp("Performance.getMetrics")["metrics"]}
        out.append(
            (
                100.0 * (m1["TaskDuration"] - m0["TaskDuration"]) / secs,
                100.0 * spent_ns(r0, r1) / 1e9 / secs,
            )
        )
    b.cdp("Performance.disable")
    return out


def presses(b, url, games, gap):
    lat = []
    for _ in range(games):
        b.open(url)
        b.until(lambda: b.js("return window.__frame"), "no first frame", WAIT)
        for i, (k, want) in enumerate(zip(*FIRST)):
            time.sleep(gap)
            b.press(*centre(k))
            got = b.until(
                lambda: b.js("return window.__lines.length > %d && window.__lines" % i),
                "no line after press %d" % i,
                WAIT,
            )
            t, text = got[i]
            if text != want:
                raise AssertionError("press %d printed %r, expected %r" % (i, text, want))
            lat.append(t - b.js("return window.__presses[%d]" % i))
        b.until(lambda: b.js("return window.__lines.length > 15"), "no win line", WAIT)
    return lat


def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


# ---- the pictures benchmark (--pictures)

PICTURESHEAD = "## Pictures by size"


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def split_pictures(text):
    """The results' text before the pictures section, and the section (from its
    heading to the end), as bench/measure.cpp's reportpictures writes it."""
    at = text.find("\n" + PICTURESHEAD + "\n")
    return (text, "") if at < 0 else (text[: at + 1], text[at + 1 :])


def commit_of(line):
    parts = line.split("`")
    return parts[1] if len(parts) > 2 else ""


def write_pictures(out, intro, header, row, details):
    """The pictures section with this run's row and details in place of any
    earlier ones of the same commit, the other commits' kept."""
    before, section = split_pictures(read(out))
    mine = commit_of(row)
    old = [l for l in section.splitlines() if commit_of(l) != mine]
    rows = [l for l in old if l.startswith("| `")] + [row]
    lines = [l for l in old if l.startswith("- `")] + [details]
    text = "\n".join([PICTURESHEAD, "", intro, "", header] + rows + [""] + lines) + "\n"
    print(text)
    before = before.rstrip("\n")
    with open(out, "w") as f:
        f.write((before + "\n\n" if before else "") + text)


def decodes(b, url, runs):
    """What a first draw of a photo costs the game: bench/decode.cpp built as a
    page (decode.html, the program in the game's page, each file's bytes already
    held, as the game's start screen has them), which draws each photo once into
    a cell (read, checked, decoded, stretched) and prints how long each took;
    runs loads, each turning the order by one. The first draw of each load is
    left out (it pays for what a page's first picture pays, whatever its size)."""
    ms = []
    for i in range(runs):
        b.d.get("%s?%d" % (url, i))
        lines = b.waitout(3, "from decode.html", timeout=WAIT)
        for k, line in enumerate(lines[:3]):
            name, t = line.split()
            if k:
                ms.append(float(t))
    return ms


def pictures(a, load0, argv):
    """Own pictures against 12 MP photos, side by side; writes the pictures
    section of the results."""
    own = tempfile.mkdtemp(prefix="hopswap-bench-own-")
    big = tempfile.mkdtemp(prefix="hopswap-bench-photos-")
    # decode.html with its own wasm beside it, as the game's page has its own.
    dec = tempfile.mkdtemp(prefix="hopswap-bench-decode-")
    med = statistics.median
    try:
        for d in (own, big):
            for f in os.listdir(a.webdir):
                shutil.copy(os.path.join(a.webdir, f), d)
        subprocess.run(
            [os.path.join(ROOT, "bench", "photos.sh"), os.path.join(ROOT, "assets"), big],
            check=True,
        )
        for f in ("decode.html", "hopswap.wasm"):
            shutil.copy(os.path.join(a.webdir, "..", "bench", f), dec)
        for f in ("ziel.jpg", "czer.jpg", "czarny.jpg"):
            shutil.copy(os.path.join(big, f), dec)
        sizes = ", ".join(
            "%s %.0f KB" % (f, os.path.getsize(os.path.join(big, f)) / 1024.0)
            for f in ("ziel.jpg", "czer.jpg", "czarny.jpg")
        )
        with browser.Server(own) as s0, browser.Server(big) as s1, browser.Server(
            dec
        ) as s2, browser.Browser() as b:
            urls = [s0.url + "index.html", s1.url + "index.html"]
            b.cdp(
                "Page.addScriptToEvaluateOnNewDocument", source=observer({s0.url: own, s1.url: big})
            )
            b.cdp("Network.enable")
            # First visits: no cache, no service worker.
            b.cdp("Network.setCacheDisabled", cacheDisabled=True)
            b.cdp("Network.setBypassServiceWorker", bypass=True)
            f0, f1 = frames(b, urls[0], urls[1], a.runs)
            lat = [[], []]
            for g in range(a.games):
                for j in range(2):
                    p = (g + j) % 2
                    lat[p] += presses(b, urls[p], 1, a.gap)
            firstdraws = decodes(b, s2.url + "decode.html", a.decodes)
    finally:
        for d in (own, big, dec):
            shutil.rmtree(d, ignore_errors=True)
    with open("/proc/loadavg") as f:
        load1 = " ".join(f.read().split()[:3])

    p0, p1, s0, s1, d = med(lat[0]), med(lat[1]), med(f0), med(f1), med(firstdraws)
    bound = s0 + 3 * d
    met = lambda ok: "met" if ok else "**not met**"  # noqa: E731
    commit = (
        subprocess.run(
            [os.path.join(ROOT, "bench", "commit.sh")], capture_output=True, text=True
        ).stdout.strip()
        or "unknown"
    )
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    intro = (
        "The page with its own pictures and with 12 MP photos in their place (3000x4000 "
        "JPEGs made by [photos.sh](../photos.sh)), side by side in one run, each served "
        "from a server of its own: press → console line over a winning game (presses "
        "%g s after the line before), and the start screen complete on a first visit (as "
        "the first frame above); and the first draw of a photo into a cell in a page of "
        "its own (bench/decode.cpp as decode.html: read, checked, decoded, stretched). "
        "The goals: press → line with the photos within "
        "1.5 x the same page's with its own pictures; the start screen with the photos "
        "complete within the start screen with its own pictures plus three first draws (each "
        "distinct file decoded once). Written by `bench/web/run.sh --pictures`: one row "
        "per commit measured, a later run at the same commit replacing its row." % a.gap
    )
    header = (
        "| commit | run (UTC), load average | press → line, own pictures, median (ms) | "
        "press → line, 12 MP photos, median (ms) | ratio | goal ≤ 1.5 x | start screen, "
        "own pictures, median (ms) | start screen, 12 MP photos, median (ms) | a photo's "
        "first draw, median (ms) | own + 3 first draws (ms) | goal: within it |\n"
        "| --- | --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | --- |"
    )
    row = "| `%s` | %s, %s | %.1f | %.1f | %.2f | %s | %.1f | %.1f | %.1f | %.1f | %s |" % (
        commit,
        now,
        load0,
        p0,
        p1,
        p1 / p0,
        met(p1 <= 1.5 * p0),
        s0,
        s1,
        d,
        bound,
        met(s1 <= bound),
    )
    details = (
        "- `%s`: press → line (ms), over %d winning game(s) of 15 presses of each: own "
        "pictures min %.1f, max %.1f; photos min %.1f, max %.1f. Start screens (ms): own "
        "pictures %s; photos %s. First draws of a photo (ms): %s. The photos: %s. %s; load "
        "average %s after. Command: `bench/web/run.sh %s`"
        % (
            commit,
            a.games,
            min(lat[0]),
            max(lat[0]),
            min(lat[1]),
            max(lat[1]),
            " ".join("%.0f" % t for t in f0),
            " ".join("%.0f" % t for t in f1),
            " ".join("%.1f" % t for t in firstdraws),
            sizes,
            b_version(),
            load1,
            " ".join(argv),
        )
    )
    write_pictures(a.out, intro, header, row, details)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--webdir", default=os.path.join(ROOT, "build-web", "web"))
    ap.add_argument("--runs", type=int, default=None)
    ap.add_argument("--games", type=int, default=None)
    ap.add_argument("--gap", type=float, default=1.1)
    ap.add_argument("--quickgap", type=float, default=0.3)
    ap.add_argument("--quickgames", type=int, default=3)
    ap.add_argument("--idle", type=float, default=5.0)
    ap.add_argument("--lighthouse", type=int, default=3)
    ap.add_argument("--out", default=os.path.join(HERE, "results.md"))
    ap.add_argument(
        "--frames-only",
        action="store_true",
        help="only the first frames of first visits, at each round trip of --trips, "
        "printed, nothing written",
    )
    ap.add_argument(
        "--trips",
        default="0,20,60",
        help="with --frames-only: the round trips added to every request (ms, comma-separated)",
    )
    ap.add_argument(
        "--pictures",
        action="store_true",
        help="own pictures against 12 MP photos: --runs start screens of each "
        "(5), --games games of each (1), --decodes loads of decode.html, three first draws each (4)",
    )
    ap.add_argument("--decodes", type=int, default=4)
    a = ap.parse_args()
    if a.runs is None:
        a.runs = 5 if a.pictures else 20
    if a.games is None:
        a.games = 1 if a.pictures else 7

    with open("/proc/loadavg") as f:
        load0 = " ".join(f.read().split()[:3])
    if a.pictures:
        pictures(a, load0, sys.argv[1:])
        return
    folder = tempfile.mkdtemp(prefix="hopswap-bench-")
    try:
        for f in os.listdir(a.webdir):
            shutil.copy(os.path.join(a.webdir, f), folder)
        shutil.copy(os.path.join(HERE, "bare.html"), folder)
        size = {
            f: len(gzip.compress(open(os.path.join(folder, f), "rb").read(), 9))
            for f in ("index.html", "hopswap.wasm")
        }
        raw = {f: os.path.getsize(os.path.join(folder, f)) for f in size}
        with browser.Server(folder) as s, browser.Server(folder) as s2, browser.Chromium() as b:
            game, bare = s.url + "index.html", s2.url + "bare.html"
            b.cdp(
                "Page.addScriptToEvaluateOnNewDocument",
                source=observer({s.url: folder, s2.url: folder}),
            )
            b.cdp("Network.enable")
            # First visits: no cache, no service worker.
            b.cdp("Network.setCacheDisabled", cacheDisabled=True)
            b.cdp("Network.setBypassServiceWorker", bypass=True)
            if a.frames_only:
                for ms in [int(t) for t in a.trips.split(",")]:
                    latency(b, ms)
                    tg, tb = frames(b, game, bare, a.runs)
                    print(
                        "first frame, %d ms of round trip added, median of %d: page %.1f ms, "
                        "bare %.1f ms, ratio %.2f"
                        % (
                            ms,
                            a.runs,
                            statistics.median(tg),
                            statistics.median(tb),
                            statistics.median(tg) / statistics.median(tb),
                        )
                    )
                return
            tg, tb = frames(b, game, bare, a.runs)
            latency(b, 20)
            mg20, mb20 = frames(b, game, bare, a.runs)
            latency(b, 60)
            sg, sb = frames(b, game, bare, a.runs)
            latency(b, 0)
            # Return visits: the browser's cache, and the game's service worker.
            b.cdp("Network.setCacheDisabled", cacheDisabled=False)
            b.cdp("Network.setBypassServiceWorker", bypass=False)
            b.d.get(game)
            b.until(
                lambda: b.js("return !!navigator.serviceWorker.controller"),
                "the service worker never took the page over",
                30,
            )
            cg, cb = frames(b, game, bare, a.runs)
            ig = idle(b, game, a.idle)
            ib = idle(b, bare, a.idle)
            lat = presses(b, game, a.games, a.gap)
            quick = presses(b, game, a.quickgames, a.quickgap)
            latency(b, 60)
            far = presses(b, game, a.games, a.gap)
            latency(b, 0)
        with browser.Server(folder) as s:
            lh = lighthouse(s.url, a.lighthouse) if a.lighthouse else []
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    med = statistics.median
    mg, mb = med(tg), med(tb)
    total = sum(size.values())
    rows = [
        (
            "navigation → complete first frame, a first visit, median of %d (ms)" % a.runs,
            "%.1f" % mg,
            "%.1f" % mb,
            "%.2f" % (mg / mb),
            "≤ 1.5 x bare page",
            mg <= 1.5 * mb,
        ),
        (
            "the same with 20 ms of round trip added to every request (ms)",
            "%.1f" % med(mg20),
            "%.1f" % med(mb20),
            "%.2f" % (med(mg20) / med(mb20)),
            "",
            None,
        ),
        (
            "the same with 60 ms of round trip added to every request (ms)",
            "%.1f" % med(sg),
            "%.1f" % med(sb),
            "%.2f" % (med(sg) / med(sb)),
            "",
            None,
        ),
        (
            "the same, a return visit (the browser's cache; the game's service worker) (ms)",
            "%.1f" % med(cg),
            "%.1f" % med(cb),
            "%.2f" % (med(cg) / med(cb)),
            "",
            None,
        ),
        (
            "the page, its script and its wasm, gzip -9 (KB)",
            "%.1f" % (total / 1024.0),
            "",
            "",
            "≤ 140 KB",
            total <= 140 * 1024,
        ),
    ]
    for i, what in enumerate(
        [
            "over %g s from 0.5 s after the start screen" % a.idle,
            "over the next %g s" % a.idle,
            "over the %g s after those" % a.idle,
        ]
    ):
        rows += [
            (
                "idle CPU %s, renderer main thread (%% of one core)" % what,
                "%.2f" % ig[i][0],
                "%.2f" % ib[i][0],
                "",
                "≤ 0.5 %",
                ig[i][0] <= 0.5,
            ),
            (
                "the same, all threads of the tab's renderer process",
                "%.2f" % ig[i][1],
                "%.2f" % ib[i][1],
                "",
                "≤ 0.5 %",
                ig[i][1] <= 0.5,
            ),
        ]
    for what, v in [
        ("presses %g s apart" % a.gap, lat),
        ("presses %g s apart" % a.quickgap, quick),
        ("presses %g s apart, 60 ms of round trip added" % a.gap, far),
    ]:
        rows += [
            (
                "press → console line, %s, median of %d (ms)" % (what, len(v)),
                "%.1f" % med(v),
                "",
                "",
                "≤ 16 ms",
                med(v) <= 16,
            ),
            (
                "press → console line, %s, 99th percentile (ms)" % what,
                "%.1f" % pct(v, 99),
                "",
                "",
                "≤ 50 ms",
                pct(v, 99) <= 50,
            ),
        ]
    if lh:
        tbt = med([r[3] for r in lh])
        rows += [
            (
                "Lighthouse mobile performance score, each of %d runs" % len(lh),
                ", ".join("%.0f" % r[0] for r in lh),
                "",
                "",
                "each ≥ 95",
                min(r[0] for r in lh) >= 95,
            ),
            (
                "its first contentful paint, median (ms)",
                "%.0f" % med([r[1] for r in lh]),
                "",
                "",
                "",
                None,
            ),
            (
                "its largest contentful paint, median (ms)",
                "%.0f" % med([r[2] for r in lh]),
                "",
                "",
                "",
                None,
            ),
            ("its total blocking time, median (ms)", "%.0f" % tbt, "", "", "≤ 150 ms", tbt <= 150),
        ]
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    with open("/proc/loadavg") as f:
        load1 = " ".join(f.read().split()[:3])
    lines = [
        "# Browser benchmark results",
        "",
        "Run: %s, %s, %s, %d cores; %s"
        % (now, platform.machine(), cpu, os.cpu_count(), b_version()),
        "Command: `bench/web/run.sh --runs %d --games %d --gap %g --quickgames %d "
        "--quickgap %g --idle %g --lighthouse %d`"
        % (a.runs, a.games, a.gap, a.quickgames, a.quickgap, a.idle, a.lighthouse),
        "Load average before the run: %s; after it: %s" % (load0, load1),
        "",
        "| measure | Hop Swap page | bare page | ratio | goal | result |",
        "| --- | ---: | ---: | ---: | --- | --- |",
    ]
    for r in rows:
        lines.append(
            "| %s | %s | %s | %s | %s | %s |"
            % (r[0], r[1], r[2], r[3], r[4], "" if r[5] is None else "PASS" if r[5] else "FAIL")
        )
    lines += [
        "",
        "Sizes (bytes, raw → gzip -9): "
        + ", ".join("%s %d → %d" % (f, raw[f], size[f]) for f in size),
        "First frame, first visits (ms): page %s; bare %s"
        % (" ".join("%.0f" % t for t in tg), " ".join("%.0f" % t for t in tb)),
        "First frame, 20 ms added (ms): page %s; bare %s"
        % (" ".join("%.0f" % t for t in mg20), " ".join("%.0f" % t for t in mb20)),
        "First frame, 60 ms added (ms): page %s; bare %s"
        % (" ".join("%.0f" % t for t in sg), " ".join("%.0f" % t for t in sb)),
    ]
    for what, v in [
        ("%g s apart" % a.gap, lat),
        ("%g s apart" % a.quickgap, quick),
        ("%g s apart, 60 ms added" % a.gap, far),
    ]:
        lines.append(
            "Press → line, %s, min / median / p90 / max (ms): %.1f / %.1f / %.1f / %.1f"
            % (what, min(v), med(v), pct(v, 90), max(v))
        )
    if lh:
        lines.append(
            "Lighthouse runs (score, FCP, LCP, TBT in ms): "
            + "; ".join("%.0f, %.0f, %.0f, %.0f" % r for r in lh)
        )
    lines.append("")
    text = "\n".join(lines)
    print(text)
    section = split_pictures(read(a.out))[1]
    with open(a.out, "w") as f:
        f.write(text + ("\n" + section if section else ""))


def b_version():
    import subprocess

    try:
        return subprocess.run(
            [browser.chromium_path(), "--version"], capture_output=True, text=True, timeout=30
        ).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "chromium"


if __name__ == "__main__":
    main()
