// run.cpp: Hop Swap's benchmark runner (run by hand through bench/run.sh; not a test).
//
// On a private X server (Xvfb -displayfd) it measures, side by side with a bare SDL2
// program (bench_baseline):
//   - start-up: from just before fork() to the X server holding the complete first frame
//     (alternating runs, one warm-up of each not counted);
//   - peak resident memory (VmHWM) just before the window is closed;
//   - idle CPU over some seconds with no input;
//   - press to trace line: from XTestFakeButtonEvent + XSync returning to the trace line
//     read from the game's stdout, over whole winning games;
//   - the instructions of one move (bench_move under callgrind) against decoding the
//     same two JPEGs with libjpeg alone.
// It prints one table with the goals and writes it, with the machine and the command,
// to a Markdown file. The X server, the programs and the pointer are driven through
// the end-to-end tests' driver (tests/e2e/xdriver.h).
#include "measure.h"
#include "xdriver.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

// ----------------------------------------------------------------- options ---

struct options {
    std::string game, baseline, move, assets, out, command, valgrind = "valgrind";
    int runs = 20;   // start-up runs of each program
    int games = 10;  // whole winning games for press -> trace
    int idle = 5;    // seconds of idle CPU
    int moves = 100; // moves under callgrind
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
        if (a == "--game")
            o.game = val();
        else if (a == "--baseline")
            o.baseline = val();
        else if (a == "--move")
            o.move = val();
        else if (a == "--assets")
            o.assets = val();
        else if (a == "--out")
            o.out = val();
        else if (a == "--command")
            o.command = val();
        else if (a == "--valgrind")
            o.valgrind = val();
        else if (a == "--runs")
            o.runs = std::atoi(val().c_str());
        else if (a == "--games")
            o.games = std::atoi(val().c_str());
        else if (a == "--idle")
            o.idle = std::atoi(val().c_str());
        else if (a == "--moves")
            o.moves = std::atoi(val().c_str());
        else
            fail("unknown argument " + a +
                 "\nusage: bench_run --game BIN --baseline BIN --move BIN --assets DIR"
                 " [--out FILE] [--runs N] [--games N] [--idle S] [--moves N]"
                 " [--command TEXT] [--valgrind BIN]");
    }
    if (o.game.empty() || o.baseline.empty() || o.move.empty() || o.assets.empty())
        fail("--game, --baseline, --move and --assets are needed");
    if (o.runs < 1 || o.games < 1 || o.idle < 1 || o.moves < 1)
        fail("--runs, --games, --idle and --moves must be at least 1");
    return o;
}

// Presses cell k; returns the time from the press being taken to the trace line.
double pressms(xside &x, child &ch, xd::Window w, int k, int (&b)[7])
{
    long long t = x.press(w, 75 + 60 * k, 140);
    std::optional<std::string> l = ch.p.line(5000);
    long long got = nowns();
    if (!l)
        fail("no trace line within 5 s after pressing cell " + std::to_string(k));
    x.release();
    play(b, k);
    if (*l != traceof(b))
        fail("after pressing cell " + std::to_string(k) + " the game printed \"" + *l +
             "\", expected \"" + traceof(b) + "\"");
    return double(got - t) / 1e6;
}

struct startrun {
    double mapms, framems, hwmkb;
};

startrun startonce(xside &x, const options &o, const std::string &dir, bool game)
{
    std::unique_ptr<child> c = x.start({game ? o.game : o.baseline}, dir);
    child &ch = *c;
    startrun r{};
    xd::Window w = x.firstframe(ch, game, r.mapms, r.framems);
    if (game) { // a few presses, as a player would start
        int b[7] = {1, 1, 1, 0, 2, 2, 2};
        for (int i = 0; i < 3; i++) {
            pressms(x, ch, w, winning[i], b);
            sleepns(20000000);
        }
    } else {
        sleepns(60000000); // about as long as the game's presses take
    }
    r.hwmkb = double(statusfield(ch.p.pid(), "VmHWM"));
    x.close(w);
    if (!ch.waitexit(5000))
        fail(std::string(game ? "the game" : "the baseline") + " did not end when closed");
    return r;
}

struct idlerun {
    double statpct, schedpct, wakeups;
    int threads;
};

idlerun idleonce(xside &x, const options &o, const std::string &dir, bool game)
{
    std::unique_ptr<child> c = x.start({game ? o.game : o.baseline}, dir);
    child &ch = *c;
    double m, f;
    xd::Window w = x.firstframe(ch, game, m, f);
    sleepns(500000000); // let start-up settle
    cpustate a = cpuof(ch.p.pid());
    long long t0 = nowns();
    sleepns(o.idle * 1000000000LL);
    cpustate b = cpuof(ch.p.pid());
    double secs = double(nowns() - t0) / 1e9;
    x.close(w);
    ch.waitexit(5000);
    return {100 * (b.statsec - a.statsec) / secs, 100 * (b.schedsec - a.schedsec) / secs,
            double(b.switches - a.switches) / secs, b.threads};
}

// --------------------------------------------------------------- callgrind ---

double callgrindir(const options &o, const std::string &what, int n)
{
    char tmpl[] = "/tmp/bench-callgrind-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        fail("mkstemp");
    close(fd);
    std::string outfile = tmpl;
    std::string cmd = o.valgrind + " --tool=callgrind --callgrind-out-file=" + outfile + " " +
                      o.move + " " + what + " " + std::to_string(n) + " " + o.assets +
                      " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    std::string data = readtext(outfile);
    unlink(outfile.c_str());
    if (rc != 0)
        fail("callgrind run failed: " + cmd);
    for (const char *key : {"summary:", "totals:"}) {
        size_t at = data.find(std::string("\n") + key);
        if (at != std::string::npos)
            return std::atof(data.c_str() + at + 1 + std::strlen(key));
    }
    fail("no total in callgrind's output of: " + cmd);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        options o = parse(argc, argv);
        signal(SIGPIPE, SIG_IGN);
        const std::string dir = picturefolder(o.assets);

        cpuwide before = machinecpu();
        xd::Xvfb xs;
        xd::Display disp(xs.display());
        xside x(disp, xs.display(), o.assets);
        std::fprintf(stderr, "bench_run: Xvfb on %s\n", xs.display().c_str());

        // Start-up and memory: one warm-up each, then alternating pairs whose order
        // alternates too (game first, then baseline first).
        startonce(x, o, dir, true);
        startonce(x, o, dir, false);
        std::vector<double> gframe, bframe, gmap, bmap, ghwm, bhwm;
        for (int i = 0; i < o.runs; i++) {
            for (int j = 0; j < 2; j++) {
                bool game = (i + j) % 2 == 0;
                startrun r = startonce(x, o, dir, game);
                (game ? gframe : bframe).push_back(r.framems);
                (game ? gmap : bmap).push_back(r.mapms);
                (game ? ghwm : bhwm).push_back(r.hwmkb / 1024);
            }
            std::fprintf(stderr, "\rbench_run: start-up run %d/%d", i + 1, o.runs);
        }
        std::fprintf(stderr, "\n");

        // Idle CPU.
        std::fprintf(stderr, "bench_run: idle CPU, %d s each\n", o.idle);
        idlerun gidle = idleonce(x, o, dir, true);
        idlerun bidle = idleonce(x, o, dir, false);

        // Press -> trace line over whole winning games.
        std::vector<double> lat;
        std::vector<std::pair<double, std::string>> where; // each sample: game and press
        for (int g = 0; g < o.games; g++) {
            std::unique_ptr<child> c = x.start({o.game}, dir);
            child &ch = *c;
            double m, f;
            xd::Window w = x.firstframe(ch, true, m, f);
            sleepns(100000000);
            int b[7] = {1, 1, 1, 0, 2, 2, 2};
            for (int i = 0; i < 15; i++) {
                lat.push_back(pressms(x, ch, w, winning[i], b));
                where.emplace_back(lat.back(), "game " + std::to_string(g + 1) + " press " +
                                                   std::to_string(i + 1));
                sleepns(30000000);
            }
            std::optional<std::string> l = ch.p.line(5000);
            if (!l || *l != "-->> YOU WIN!!! <<--")
                fail("no win line after the winning game (got \"" + l.value_or("") + "\")");
            x.close(w);
            ch.waitexit(5000);
            std::fprintf(stderr, "\rbench_run: game %d/%d", g + 1, o.games);
        }
        std::fprintf(stderr, "\n");

        // Instructions of one move.
        std::fprintf(stderr, "bench_run: callgrind, %d moves\n", o.moves);
        double movein = (callgrindir(o, "move", o.moves) - callgrindir(o, "move", 0)) / o.moves;
        double decin = (callgrindir(o, "decode", o.moves) - callgrindir(o, "decode", 0)) / o.moves;

        cpuwide after = machinecpu();

        // The table.
        double gs = median(gframe), bs = median(bframe), gm = median(ghwm), bm = median(bhwm);
        double lmed = median(lat), l99 = percentile(lat, 99);
        std::ostringstream t;
        t << "| measure | Hop Swap | baseline | ratio | goal | result |\n"
          << "| --- | ---: | ---: | ---: | --- | --- |\n";
        t << "| start-up to complete first frame, median of " << o.runs << " (ms) | " << fmt(gs, 1)
          << " | " << fmt(bs, 1) << " | " << fmt(gs / bs, 2) << " | ≤ 1.10 x baseline | "
          << verdict(gs / bs <= 1.10) << " |\n";
        t << "| peak resident memory VmHWM, median of " << o.runs << " (MiB) | " << fmt(gm, 1)
          << " | " << fmt(bm, 1) << " | " << fmt(gm / bm, 2) << " | ≤ 1.25 x baseline | "
          << verdict(gm / bm <= 1.25) << " |\n";
        t << "| idle CPU over " << o.idle << " s, utime+stime (% of one core) | "
          << fmt(gidle.statpct, 2) << " | " << fmt(bidle.statpct, 2) << " | | ≤ 0.5 % | "
          << verdict(gidle.statpct <= 0.5) << " |\n";
        t << "| idle CPU over " << o.idle << " s, run time of all threads from schedstat (% of one core) | "
          << fmt(gidle.schedpct, 2) << " | " << fmt(bidle.schedpct, 2) << " | | ≤ 0.5 % | "
          << verdict(gidle.schedpct <= 0.5) << " |\n";
        t << "| press → trace line, median of " << lat.size() << " (ms) | " << fmt(lmed, 2)
          << " | | | ≤ 2 ms | " << verdict(lmed <= 2) << " |\n";
        t << "| press → trace line, 99th percentile (ms) | " << fmt(l99, 2) << " | | | ≤ 10 ms | "
          << verdict(l99 <= 10) << " |\n";
        t << "| one move vs. decoding its two JPEGs alone (instructions) | " << fmtcount(movein)
          << " | " << fmtcount(decin) << " | " << fmt(movein / decin, 2)
          << " | ≤ 1.5 x decoding | " << verdict(movein / decin <= 1.5) << " |\n";

        std::ostringstream d;
        auto range = [](const std::vector<double> &v, int dec) {
            return fmt(*std::min_element(v.begin(), v.end()), dec) + " … " +
                   fmt(*std::max_element(v.begin(), v.end()), dec);
        };
        d << "- start-up, min … max (ms): Hop Swap " << range(gframe, 1) << ", baseline "
          << range(bframe, 1) << "\n";
        d << "- window mapped (MapNotify seen), median (ms): Hop Swap " << fmt(median(gmap), 1)
          << ", baseline " << fmt(median(bmap), 1) << "; so from map to complete frame: "
          << fmt(gs - median(gmap), 1) << " and " << fmt(bs - median(bmap), 1) << "\n";
        d << "- VmHWM, min … max (MiB): Hop Swap " << range(ghwm, 1) << ", baseline "
          << range(bhwm, 1) << "\n";
        d << "- idle: utime+stime is counted in whole clock ticks (" << sysconf(_SC_CLK_TCK)
          << " a second) and misses short wake-ups; schedstat counts nanoseconds. "
          << "Context switches per second: " << fmt(gidle.wakeups, 0) << " and "
          << fmt(bidle.wakeups, 0) << "; threads: " << gidle.threads << " and " << bidle.threads
          << "\n";
        d << "- press → trace line (ms): min " << fmt(percentile(lat, 0), 2) << ", p90 "
          << fmt(percentile(lat, 90), 2) << ", max " << fmt(percentile(lat, 100), 2) << ", over "
          << o.games << " winning games of 15 presses; the slowest:";
        std::sort(where.begin(), where.end(), std::greater<>());
        for (size_t i = 0; i < where.size() && i < 5; i++)
            d << (i ? ", " : " ") << fmt(where[i].first, 2) << " (" << where[i].second << ")";
        d << "\n";
        d << "- one move = the piece's image into cell 3 and the empty cell's into cell 2 "
             "through picimage (read, decode, stretch); decoding alone = ziel.jpg and czarny.jpg "
             "with libjpeg into RGB rows; callgrind total Ir of " << o.moves << " minus 0 "
             "repetitions, divided by " << o.moves << "\n";

        d << machineline(before, after) << "\n";

        std::string head = reporthead(
            "Hop Swap benchmark results", o.command,
            std::string("- locale: LANG=") + (getenv("LANG") ? getenv("LANG") : "") +
                " (it picks the X compose table that SDL's start-up reads)\n",
            "libsdl2-2.0-0 libjpeg62-turbo libx11-6 xvfb");
        head += "- note: a shared, noisy 2-core virtual machine; the runner, Xvfb and the program "
                "under test share the two cores. Timings move from run to run; "
                "instruction counts (callgrind) do not.\n\n";
        report(head, t.str() + "\n" + d.str(), o.out, "bench_run");
        removepicturefolder(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "\nbench_run: %s\n", e.what());
        return 1;
    }
}
