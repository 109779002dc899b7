// run.cpp: the Windows build's benchmark runner (run by hand through
// bench/windows/run.sh; not a test).
//
// On a private X server (Xvfb -displayfd) it runs hopswap.exe and a bare Win32
// window (bench_bare.exe) under Wine, in a prefix of the benchmark's own whose
// wineserver it starts once and keeps warm, and measures, for both:
//   - start-up: from just before fork() of `wine PROGRAM.exe` to the X server
//     holding the complete first frame, and the part of it from the window's map;
//   - peak resident memory (VmHWM of the process Wine runs the program in) just
//     before the window is closed, after three presses;
//   - idle CPU over some seconds with no input: the program's threads and the
//     wineserver's, from /proc/PID/task/*/schedstat;
//   - press to line on standard output: from XTestFakeButtonEvent + XSync
//     returning to the line read from the program's stdout (the game's trace
//     line, the bare window's "x y").
// Runs alternate between the two programs, each pair's order alternating too,
// after warm-up runs that are not counted. It prints one table with the goals
// (ratios to the bare window) and writes it, with the machine, the load and the
// command, to a Markdown file. The X server, the programs and the pointer are
// driven through the end-to-end tests' driver (tests/e2e/xdriver.h).
#include "measure.h"
#include "xdriver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

struct options {
    std::string game, bare, assets, prefix, out, command;
    int runs = 20;  // start-up pairs
    int warm = 3;   // warm-up runs of each, not counted
    int games = 10; // pairs of whole winning games (and as many presses of the bare window)
    int idle = 5;   // seconds of each idle measure
    int idles = 3;  // idle measures of each program
};

options parse(int argc, char **argv)
{
    options o;
    std::ostringstream cmd;
    for (int i = 0; i < argc; i++)
        cmd << (i ? " " : "") << argv[i];
    o.command = cmd.str();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto val = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs a value");
            return argv[++i];
        };
        auto num = [&] { return std::atoi(val().c_str()); };
        if (a == "--game")
            o.game = val();
        else if (a == "--bare")
            o.bare = val();
        else if (a == "--assets")
            o.assets = val();
        else if (a == "--prefix")
            o.prefix = val();
        else if (a == "--out")
            o.out = val();
        else if (a == "--command")
            o.command = val();
        else if (a == "--runs")
            o.runs = num();
        else if (a == "--warm")
            o.warm = num();
        else if (a == "--games")
            o.games = num();
        else if (a == "--idle")
            o.idle = num();
        else if (a == "--idles")
            o.idles = num();
        else
            fail("unknown argument " + a +
                 "\nusage: bench_winrun --game EXE --bare EXE --assets DIR --prefix DIR"
                 " [--out FILE] [--runs N] [--warm N] [--games N] [--idle S] [--idles N]"
                 " [--command TEXT]");
    }
    if (o.game.empty() || o.bare.empty() || o.assets.empty() || o.prefix.empty())
        fail("--game, --bare, --assets and --prefix are needed");
    if (o.runs < 1 || o.warm < 0 || o.games < 1 || o.idle < 1 || o.idles < 1)
        fail("--runs, --games, --idle and --idles must be at least 1, --warm at least 0");
    return o;
}

// What every Wine program of the run is started with.
std::vector<std::string> wineenv(const options &o)
{
    // No notes from Wine on stderr (only the programs' own lines are kept), and
    // no dialogs offering Wine's .NET and HTML engines, which neither needs.
    return {"WINEPREFIX=" + o.prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
            "WAYLAND_DISPLAY"};
}

// The prefix's wineserver, in the foreground as the runner's own child, so its
// pid is known; any other one of this prefix is stopped first. It and the
// services Wine starts with the first program stay up for the whole run: every
// start is a warm one. At the end `wineserver -k` stops them all (a server
// ended by a signal leaves the services running, and busy).
struct winesession {
    std::vector<std::string> env;
    std::unique_ptr<xd::Proc> server;

    explicit winesession(std::vector<std::string> e) : env(std::move(e))
    {
        stop();
        server = std::make_unique<xd::Proc>(std::vector<std::string>{"wineserver", "-f", "-p"},
                                            "", env);
    }
    ~winesession()
    {
        stop();
        if (server && !server->wait(5000))
            server->kill(SIGKILL);
    }
    winesession(const winesession &) = delete;
    winesession &operator=(const winesession &) = delete;

    void stop()
    {
        xd::Proc k({"wineserver", "-k"}, "", env);
        k.wait(10000);
    }
};

struct runner {
    const options &o;
    xside &x;
    std::string dir;       // the working folder, with the three pictures
    pid_t server;          // the wineserver's pid
    std::vector<std::string> windowless; // starts that ended without a window: why

    std::unique_ptr<child> start(bool game)
    {
        return x.start({"wine", game ? o.game : o.bare}, dir, wineenv(o));
    }

    // The first frame; a start that ends without a window is noted, and null
    // returned, rather than ending the run.
    xd::Window first(child &ch, bool game, double &mapms, double &framems)
    {
        try {
            return x.firstframe(ch, game, mapms, framems);
        } catch (const std::runtime_error &e) {
            if (ch.p.running())
                throw;
            std::optional<int> st = ch.p.wait(1000);
            windowless.push_back(std::string(game ? "the game" : "the bare window") +
                                 ": status " + std::to_string(st.value_or(-1)) +
                                 ", stderr \"" + ch.p.err() + "\"");
            std::fprintf(stderr, "\nbench_winrun: %s\n", windowless.back().c_str());
            return 0;
        }
    }

    // Presses cell k; returns the milliseconds from the press being taken to the
    // line, which must be the board after it (the game) or "x y" (the bare window).
    double press(child &ch, xd::Window w, bool game, int k, int (&b)[7])
    {
        const int px = 75 + 60 * k, py = 140;
        long long t = x.press(w, px, py);
        std::optional<std::string> l = ch.p.line(5000);
        long long got = nowns();
        if (!l)
            fail("no line within 5 s after pressing cell " + std::to_string(k));
        x.release();
        std::string want = std::to_string(px) + " " + std::to_string(py);
        if (game) {
            play(b, k);
            want = traceof(b);
        }
        if (*l != want)
            fail("after pressing cell " + std::to_string(k) + " " + ch.name + " printed \"" +
                 *l + "\", expected \"" + want + "\"");
        return double(got - t) / 1e6;
    }

    void close(child &ch, xd::Window w)
    {
        x.close(w);
        if (!ch.waitexit(5000))
            fail(ch.name + " did not end when its window was closed");
    }
};

struct startrun {
    bool shown;
    double mapms, framems, hwmkb;
};

// One start: the first frame, three presses, the peak memory, the close.
startrun startonce(runner &r, bool game)
{
    std::unique_ptr<child> c = r.start(game);
    startrun s{};
    xd::Window w = r.first(*c, game, s.mapms, s.framems);
    if (w == 0)
        return s;
    s.shown = true;
    int b[7] = {1, 1, 1, 0, 2, 2, 2};
    for (int i = 0; i < 3; i++) {
        r.press(*c, w, game, winning[i], b);
        sleepns(30000000);
    }
    s.hwmkb = double(statusfield(c->p.pid(), "VmHWM"));
    r.close(*c, w);
    return s;
}

struct idlerun {
    double prog = 0, server = 0, wakeups = 0; // % of one core; context switches a second
    int threads = 0;
};

idlerun idleonce(runner &r, bool game)
{
    std::unique_ptr<child> c = r.start(game);
    double m, f;
    xd::Window w = r.first(*c, game, m, f);
    if (w == 0)
        return idlerun{-1, -1, -1, 0};
    sleepns(500000000); // let start-up settle
    cpustate a = cpuof(c->p.pid()), sa = cpuof(r.server);
    long long t0 = nowns();
    sleepns(r.o.idle * 1000000000LL);
    cpustate b = cpuof(c->p.pid()), sb = cpuof(r.server);
    double secs = double(nowns() - t0) / 1e9;
    r.close(*c, w);
    return {100 * (b.schedsec - a.schedsec) / secs, 100 * (sb.schedsec - sa.schedsec) / secs,
            double(b.switches - a.switches) / secs, b.threads};
}

// One whole winning game (the game), or the same fifteen presses (the bare
// window); the press -> line times go to lat.
void pressgame(runner &r, bool game, std::vector<double> &lat)
{
    std::unique_ptr<child> c = r.start(game);
    double m, f;
    xd::Window w = r.first(*c, game, m, f);
    if (w == 0)
        return;
    sleepns(100000000);
    int b[7] = {1, 1, 1, 0, 2, 2, 2};
    for (int i = 0; i < 15; i++) {
        lat.push_back(r.press(*c, w, game, winning[i], b));
        sleepns(50000000);
    }
    if (game) {
        std::optional<std::string> l = c->p.line(5000);
        if (!l || *l != "-->> YOU WIN!!! <<--")
            fail("no win line after the winning game (got \"" + l.value_or("") + "\")");
    }
    r.close(*c, w);
}

std::vector<double> minus(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> d;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        d.push_back(a[i] - b[i]);
    return d;
}

std::vector<double> ofidle(const std::vector<idlerun> &v, double idlerun::*f)
{
    std::vector<double> out;
    for (const idlerun &i : v)
        if (i.prog >= 0)
            out.push_back(i.*f);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        options o = parse(argc, argv);
        signal(SIGPIPE, SIG_IGN);
        const std::string dir = picturefolder(o.assets);

        const std::string loadbefore = loadavg();
        cpuwide before = machinecpu();
        xd::Xvfb xs;
        xd::Display disp(xs.display());
        xside x(disp, xs.display(), o.assets);
        std::fprintf(stderr, "bench_winrun: Xvfb on %s\n", xs.display().c_str());

        winesession wine(wineenv(o));
        runner r{o, x, dir, wine.server->pid(), {}};

        std::fprintf(stderr, "bench_winrun: %d warm-up starts of each\n", o.warm);
        for (int i = 0; i < o.warm; i++) {
            startonce(r, true);
            startonce(r, false);
        }
        r.windowless.clear();

        // Start-up and memory: alternating pairs whose order alternates too.
        std::vector<double> gframe, bframe, gmap, bmap, ghwm, bhwm;
        int starts = 0;
        for (int i = 0; i < o.runs; i++) {
            for (int j = 0; j < 2; j++) {
                bool game = (i + j) % 2 == 0;
                startrun s = startonce(r, game);
                starts++;
                if (!s.shown)
                    continue;
                (game ? gframe : bframe).push_back(s.framems);
                (game ? gmap : bmap).push_back(s.mapms);
                (game ? ghwm : bhwm).push_back(s.hwmkb / 1024);
            }
            std::fprintf(stderr, "\rbench_winrun: start-up pair %d/%d", i + 1, o.runs);
        }
        std::fprintf(stderr, "\n");

        // Idle CPU, alternating.
        std::fprintf(stderr, "bench_winrun: idle CPU, %d x %d s each\n", o.idles, o.idle);
        std::vector<idlerun> gidle, bidle;
        for (int i = 0; i < o.idles; i++)
            for (int j = 0; j < 2; j++) {
                bool game = (i + j) % 2 == 0;
                (game ? gidle : bidle).push_back(idleonce(r, game));
            }

        // Press -> line, alternating whole games.
        std::vector<double> glat, blat;
        for (int g = 0; g < o.games; g++) {
            for (int j = 0; j < 2; j++) {
                bool game = (g + j) % 2 == 0;
                pressgame(r, game, game ? glat : blat);
                starts++;
            }
            std::fprintf(stderr, "\rbench_winrun: press pair %d/%d", g + 1, o.games);
        }
        std::fprintf(stderr, "\n");
        starts += 2 * o.idles;

        cpuwide after = machinecpu();
        const std::string loadafter = loadavg();

        // The table.
        double gs = median(gframe), bs = median(bframe);
        double gm = median(minus(gframe, gmap)), bmf = median(minus(bframe, bmap));
        double gh = median(ghwm), bh = median(bhwm);
        double gl = median(glat), bl = median(blat);
        double gl99 = percentile(glat, 99), bl99 = percentile(blat, 99);
        double gip = median(ofidle(gidle, &idlerun::prog)),
               bip = median(ofidle(bidle, &idlerun::prog));
        double gis = median(ofidle(gidle, &idlerun::server)),
               bis = median(ofidle(bidle, &idlerun::server));
        std::ostringstream t;
        t << "| measure | Hop Swap | bare window | ratio | goal | result |\n"
          << "| --- | ---: | ---: | ---: | --- | --- |\n";
        t << "| start-up to complete first frame, median of " << o.runs << " pairs (ms) | "
          << fmt(gs, 1) << " | " << fmt(bs, 1) << " | " << fmt(gs / bs, 2)
          << " | ≤ 1.15 x bare | " << verdict(gs / bs <= 1.15) << " |\n";
        t << "| of which: window mapped → complete frame, median (ms) | " << fmt(gm, 1) << " | "
          << fmt(bmf, 1) << " | " << fmt(gm / bmf, 2) << " | ≤ 1.5 x bare | "
          << verdict(gm / bmf <= 1.5) << " |\n";
        t << "| peak resident memory VmHWM, median (MiB) | " << fmt(gh, 1) << " | " << fmt(bh, 1)
          << " | " << fmt(gh / bh, 2) << " | ≤ 1.15 x bare | " << verdict(gh / bh <= 1.15)
          << " |\n";
        t << "| idle CPU over " << o.idle << " s, the program, median of " << o.idles
          << " (% of one core) | " << fmt(gip, 3) << " | " << fmt(bip, 3) << " | | ≤ 0.1 % | "
          << verdict(gip <= 0.1) << " |\n";
        t << "| idle CPU, the program + wineserver (% of one core) | " << fmt(gip + gis, 3)
          << " | " << fmt(bip + bis, 3) << " | " << fmt((gip + gis) / (bip + bis), 2)
          << " | | |\n";
        t << "| press → line, median of " << glat.size() << " and " << blat.size() << " (ms) | "
          << fmt(gl, 2) << " | " << fmt(bl, 2) << " | " << fmt(gl / bl, 2) << " | ≤ 2 x bare | "
          << verdict(gl / bl <= 2) << " |\n";
        t << "| press → line, 99th percentile (ms) | " << fmt(gl99, 2) << " | " << fmt(bl99, 2)
          << " | " << fmt(gl99 / bl99, 2) << " | | |\n";

        std::ostringstream d;
        auto range = [](const std::vector<double> &v, int dec) {
            if (v.empty())
                return std::string("n/a");
            return fmt(*std::min_element(v.begin(), v.end()), dec) + " … " +
                   fmt(*std::max_element(v.begin(), v.end()), dec);
        };
        std::vector<double> pairratio;
        for (size_t i = 0; i < gframe.size() && i < bframe.size(); i++)
            pairratio.push_back(gframe[i] / bframe[i]);
        d << "- start-up, min … max (ms): Hop Swap " << range(gframe, 1) << ", bare window "
          << range(bframe, 1) << "; the median of the pairs' own ratios: "
          << fmt(median(pairratio), 2) << "\n";
        d << "- window mapped (MapNotify seen), median (ms): Hop Swap " << fmt(median(gmap), 1)
          << ", bare window " << fmt(median(bmap), 1) << "\n";
        d << "- VmHWM, min … max (MiB): Hop Swap " << range(ghwm, 1) << ", bare window "
          << range(bhwm, 1) << "\n";
        d << "- idle, from schedstat (nanoseconds of run time of every thread), medians: the "
             "program "
          << fmt(gip, 3) << " % and " << fmt(bip, 3) << " %, the wineserver " << fmt(gis, 3)
          << " % and " << fmt(bis, 3) << " %; the program's context switches a second "
          << fmt(median(ofidle(gidle, &idlerun::wakeups)), 1) << " and "
          << fmt(median(ofidle(bidle, &idlerun::wakeups)), 1) << "; threads "
          << (gidle.empty() ? 0 : gidle.back().threads) << " and "
          << (bidle.empty() ? 0 : bidle.back().threads) << "\n";
        d << "- press → line (ms): Hop Swap min " << fmt(percentile(glat, 0), 2) << ", p90 "
          << fmt(percentile(glat, 90), 2) << ", max " << fmt(percentile(glat, 100), 2)
          << "; bare window min " << fmt(percentile(blat, 0), 2) << ", p90 "
          << fmt(percentile(blat, 90), 2) << ", max " << fmt(percentile(blat, 100), 2)
          << "; over " << o.games << " winning games of 15 presses and as many presses of "
          << "the bare window (which prints the press's position)\n";
        d << "- starts that ended without a window: " << r.windowless.size() << " of " << starts;
        for (const std::string &w : r.windowless)
            d << "; " << w;
        d << "\n";
        d << machineline(before, after) << "; load average " << loadbefore << " before, "
          << loadafter << " after\n";

        std::string head = reporthead("Hop Swap on Windows (under Wine): benchmark results",
                                      o.command, "",
                                      "wine64 g++-mingw-w64-x86-64-posix xvfb");
        head += "- note: a shared, noisy 2-core virtual machine; the runner, Xvfb, the wineserver "
                "and the program under test share the two cores, with other work beside them. "
                "Timings move from run to run; the ratios of alternating runs move less.\n\n";
        report(head, t.str() + "\n" + d.str(), o.out, "bench_winrun");
        removepicturefolder(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "\nbench_winrun: %s\n", e.what());
        return 1;
    }
}
