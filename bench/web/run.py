"""run.py: the browser benchmark of Hop Swap's page, against a bare page that
draws the same three pictures into a 520x280 canvas with plain JavaScript. Same
browser, same static server, one run. Run by hand through bench/web/run.sh.

  first frame   navigation to the complete first frame (credit line and all seven
                cells on the canvas), median of N loads of each page, alternating,
                the browser's cache off (every load is a first visit), then on
  size          what the page loads besides the three pictures, gzip -9
  idle CPU      three windows of 5 s with no input, the first from 0.5 s after the
                start screen: the renderer's main thread busy time (DevTools
                TaskDuration), and the run time of all threads of the tab's
                renderer process, the one that worked most while the page loaded
                (/proc/PID/task/*/schedstat; threads there at both ends)
  press -> line from the mousedown event's time stamp to the line appearing in
                the console panel, both on the page's clock; the winning game's
                presses more than a second apart, so every draw reads its file
                from the server, and 0.3 s apart, so draws share the reads made
                in the second before
"""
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
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser  # noqa: E402
from PIL import Image  # noqa: E402

CELLS = ["ziel.jpg"] * 3 + ["czarny.jpg"] + ["czer.jpg"] * 3
FIRST = ([2, 4, 5, 3, 1, 0, 2, 4, 6, 5, 3, 1, 2, 4, 3],
         ["1101222", "1121022", "1121202", "1120212", "1021212", "0121212", "2101212",
          "2121012", "2121210", "2121201", "2120211", "2021211", "2201211", "2221011",
          "2220111"])

# Injected before any page script: notes the page's clock when its canvas first
# holds the complete first frame (white in the credit rows, every cell's sample
# pixels as the pictures decode), checked once after each task that drew; and
# the times of presses and of lines added to the console panel.
OBSERVER = """
(() => {
  const want = %s;
  let done = false, pending = false;
  window.__frame = null;
  const check = ctx => {
    pending = false;
    if (done || ctx.canvas.width !== 520 || ctx.canvas.height !== 280) return;
    const d = ctx.getImageData(0, 0, 520, 280).data;
    let white = false;
    for (let i = 0; i < 520 * 8 * 4 && !white; i += 4)
      white = d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200;
    if (!white) return;
    for (const [x, y, r, g, b] of want) {
      const i = (y * 520 + x) * 4;
      if (Math.abs(d[i] - r) > 8 || Math.abs(d[i + 1] - g) > 8 || Math.abs(d[i + 2] - b) > 8) return;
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
    """A few pixels of each cell, as the test decodes its picture."""
    pts = []
    for k, f in enumerate(CELLS):
        im = Image.open(os.path.join(webdir, f)).convert("RGB")
        for (x, y) in [(5, 5), (25, 10), (45, 20), (10, 40), (25, 40), (40, 40), (25, 60),
                       (8, 75), (44, 75)]:
            r, g, b = im.getpixel((x, y))
            pts.append([50 + 60 * k + x, 100 + y, r, g, b])
    return pts


def firstframe(b, url):
    b.d.get(url)
    return b.until(lambda: b.js("return window.__frame"), "no complete first frame at " + url)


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
        out.append((100.0 * (m1["TaskDuration"] - m0["TaskDuration"]) / secs,
                    100.0 * spent_ns(r0, r1) / 1e9 / secs))
    b.cdp("Performance.disable")
    return out


def presses(b, url, games, gap):
    lat = []
    for _ in range(games):
        b.open(url)
        b.until(lambda: b.js("return window.__frame"), "no first frame")
        for i, (k, want) in enumerate(zip(*FIRST)):
            time.sleep(gap)
            b.press(50 + 60 * k + 25, 140)
            got = b.until(lambda: b.js("return window.__lines.length > %d && window.__lines" % i),
                          "no line after press %d" % i)
            t, text = got[i]
            if text != want:
                raise AssertionError("press %d printed %r, expected %r" % (i, text, want))
            lat.append(t - b.js("return window.__presses[%d]" % i))
        b.until(lambda: b.js("return window.__lines.length > 15"), "no win line")
    return lat


def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--webdir", default=os.path.join(ROOT, "build-web", "web"))
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--games", type=int, default=7)
    ap.add_argument("--gap", type=float, default=1.1)
    ap.add_argument("--quickgap", type=float, default=0.3)
    ap.add_argument("--quickgames", type=int, default=3)
    ap.add_argument("--idle", type=float, default=5.0)
    ap.add_argument("--out", default=os.path.join(HERE, "results.md"))
    a = ap.parse_args()

    with open("/proc/loadavg") as f:
        load0 = " ".join(f.read().split()[:3])
    folder = tempfile.mkdtemp(prefix="hopswap-bench-")
    try:
        for f in os.listdir(a.webdir):
            shutil.copy(os.path.join(a.webdir, f), folder)
        shutil.copy(os.path.join(HERE, "bare.html"), folder)
        size = {f: len(gzip.compress(open(os.path.join(folder, f), "rb").read(), 9))
                for f in ("index.html", "hopswap.js", "hopswap.wasm")}
        raw = {f: os.path.getsize(os.path.join(folder, f)) for f in size}
        with browser.Server(folder) as s, browser.Browser() as b:
            game, bare = s.url + "index.html", s.url + "bare.html"
            b.cdp("Page.addScriptToEvaluateOnNewDocument", source=OBSERVER % samples(folder))
            b.cdp("Network.enable")
            b.cdp("Network.setCacheDisabled", cacheDisabled=True)
            firstframe(b, game), firstframe(b, bare)  # warm-up, not counted
            tg, tb = [], []
            for i in range(a.runs):
                order = [(game, tg), (bare, tb)] if i % 2 == 0 else [(bare, tb), (game, tg)]
                for url, into in order:
                    into.append(firstframe(b, url))
            b.cdp("Network.setCacheDisabled", cacheDisabled=False)
            firstframe(b, game), firstframe(b, bare)  # into the cache
            cg, cb = [], []
            for i in range(a.runs):
                order = [(game, cg), (bare, cb)] if i % 2 == 0 else [(bare, cb), (game, cg)]
                for url, into in order:
                    into.append(firstframe(b, url))
            ig = idle(b, game, a.idle)
            ib = idle(b, bare, a.idle)
            lat = presses(b, game, a.games, a.gap)
            quick = presses(b, game, a.quickgames, a.quickgap)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    mg, mb = statistics.median(tg), statistics.median(tb)
    total = sum(size.values())
    rows = [
        ("navigation → complete first frame, cache off, median of %d (ms)" % a.runs,
         "%.1f" % mg, "%.1f" % mb, "%.2f" % (mg / mb), "≤ 1.25 x bare page", mg <= 1.25 * mb),
        ("the same with the browser's cache on (a return visit), median of %d (ms)" % a.runs,
         "%.1f" % statistics.median(cg), "%.1f" % statistics.median(cb),
         "%.2f" % (statistics.median(cg) / statistics.median(cb)), "", None),
        ("HTML + script + wasm, gzip -9 (KB)", "%.1f" % (total / 1024.0), "", "",
         "≤ 64 KB", total <= 64 * 1024),
        ("idle CPU over %g s from 0.5 s after the start screen, renderer main thread "
         "(%% of one core)" % a.idle,
         "%.2f" % ig[0][0], "%.2f" % ib[0][0], "", "≤ 0.5 %", ig[0][0] <= 0.5),
        ("the same, all threads of the tab's renderer process", "%.2f" % ig[0][1], "%.2f" % ib[0][1], "",
         "≤ 0.5 %", ig[0][1] <= 0.5),
        ("idle CPU over the next %g s, renderer main thread (%% of one core)" % a.idle,
         "%.2f" % ig[1][0], "%.2f" % ib[1][0], "", "≤ 0.5 %", ig[1][0] <= 0.5),
        ("the same, all threads of the tab's renderer process", "%.2f" % ig[1][1], "%.2f" % ib[1][1], "",
         "≤ 0.5 %", ig[1][1] <= 0.5),
        ("idle CPU over the 5 s after those, renderer main thread (% of one core)",
         "%.2f" % ig[2][0], "%.2f" % ib[2][0], "", "≤ 0.5 %", ig[2][0] <= 0.5),
        ("the same, all threads of the tab's renderer process", "%.2f" % ig[2][1], "%.2f" % ib[2][1], "",
         "≤ 0.5 %", ig[2][1] <= 0.5),
        ("press → console line, presses %g s apart, median of %d (ms)" % (a.gap, len(lat)),
         "%.1f" % statistics.median(lat), "", "", "≤ 16 ms", statistics.median(lat) <= 16),
        ("press → console line, presses %g s apart, 99th percentile (ms)" % a.gap,
         "%.1f" % pct(lat, 99), "", "", "≤ 50 ms", pct(lat, 99) <= 50),
        ("press → console line, presses %g s apart, median of %d (ms)" % (a.quickgap, len(quick)),
         "%.1f" % statistics.median(quick), "", "", "≤ 16 ms", statistics.median(quick) <= 16),
        ("press → console line, presses %g s apart, 99th percentile (ms)" % a.quickgap,
         "%.1f" % pct(quick, 99), "", "", "≤ 50 ms", pct(quick, 99) <= 50),
    ]
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines = ["# Browser benchmark results", "",
             "Run: %s, %s, %s, %d cores; %s" % (now, platform.machine(), cpu, os.cpu_count(),
                                                b_version()),
             "Command: `bench/web/run.sh --runs %d --games %d --gap %g --quickgames %d "
             "--quickgap %g --idle %g`" % (a.runs, a.games, a.gap, a.quickgames, a.quickgap,
                                           a.idle),
             "Load average before the run: %s" % load0, "",
             "| measure | Hop Swap page | bare page | ratio | goal | result |",
             "| --- | ---: | ---: | ---: | --- | --- |"]
    for r in rows:
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            r[0], r[1], r[2], r[3], r[4], "" if r[5] is None else "PASS" if r[5] else "FAIL"))
    lines += ["", "Sizes (bytes, raw → gzip -9): " +
              ", ".join("%s %d → %d" % (f, raw[f], size[f]) for f in size),
              "First frame, all runs (ms): page %s; bare %s" % (
                  " ".join("%.0f" % t for t in tg), " ".join("%.0f" % t for t in tb)),
              "Press → line, min / median / p90 / max (ms): %.1f / %.1f / %.1f / %.1f" % (
                  min(lat), statistics.median(lat), pct(lat, 90), max(lat)), ""]
    text = "\n".join(lines)
    print(text)
    with open(a.out, "w") as f:
        f.write(text)


def b_version():
    import subprocess
    try:
        return subprocess.run([browser.chromium_path(), "--version"], capture_output=True,
                              text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return "chromium"


if __name__ == "__main__":
    main()
