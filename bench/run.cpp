// run.cpp: Hop Swap's benchmark runner, for the desktop build and for the Windows
// build under Wine (run by hand through bench/run.sh and bench/windows/run.sh; not
// a test).
//
// The platform is a launcher: how a program is started (the desktop's as it is,
// the Windows build's through `wine` in the benchmark's own prefix), the
// environment it gets, and the process beside it whose CPU counts with the
// program's (the wineserver, started once for the run and kept warm). The rest
// is one program. On a private X server (Xvfb -displayfd) it measures the game
// against a yardstick (a bare SDL2 program, or a bare Win32 window):
//   - start-up: from just before fork() to the X server holding the complete first
//     frame, and the part of it from the window's map (warm-up starts not counted,
//     then alternating pairs, each pair's order alternating too);
//   - peak resident memory (VmHWM) just before the window is closed, the game's
//     after three presses;
//   - idle CPU over some seconds with no input: utime+stime, the run time of every
//     thread from schedstat, and the process beside it;
//   - press to line: from XTestFakeButtonEvent + XSync returning to the line read
//     from the program's stdout (the game's trace line over whole winning games;
//     the bare window's "x y", where the yardstick answers presses);
//   - given bench_move, the instructions of one move (callgrind) against decoding
//     the same two JPEGs with libjpeg alone.
// It prints one table with the goals and writes it, with the machine, the load and
// the command, to a Markdown file.
//
// With --pictures it measures instead the game with its own pictures and with 12 MP
// photos (made by bench/photos.sh) side by side: press to trace line over a winning
// game, the start screen complete, and a photo's first draw (bench_decode); it says
// whether the goals are met, and writes one row for the commit measured into the
// file's pictures section. The X server, the programs and the pointer are driven
// through the end-to-end tests' driver (tests/e2e/xdriver.h).
#include "measure.h"
#include "xdriver.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

// ---------------------------------------------------------------- platforms ---

// What differs between the two builds' benchmarks besides the launcher: the
// yardstick, the goals (0: none), the defaults, the record.
struct platform {
    const char *sub;      // its folder in bench/ ("" or "windows/"): its run.sh, its results
    const char *title;    // the results file's title
    const char *yard;     // the yardstick, as the table names it
    bool yardanswers;     // the yardstick prints a press's position (else it ignores presses)
    bool locale;          // the locale matters (it picks the compose table SDL's start-up reads)
    const char *packages; // whose versions the results record
    const char *note;
    int warm, idles;           // default warm-up starts of each program, idle measures of each
    double startx, mapx, hwmx; // start-up, map -> frame, memory: at most this times the yardstick's
    double statidle, idle;     // idle CPU %: utime+stime, and schedstat, at most
    double pressms, pressx,
        p99ms; // press -> line: median at most (ms, or times the yardstick's), p99
};

const platform desktop = {
    "",
    "Hop Swap benchmark results",
    "baseline",
    false,
    true,
    "libsdl2-2.0-0 libjpeg62-turbo libx11-6 xvfb",
    "the runner, Xvfb and the program under test share the machine's cores, with whatever else "
    "runs on it. Timings move from run to run; instruction counts (callgrind) do not.",
    1,
    1,
    1.10,
    0,
    1.25,
    0.5,
    0.5,
    2,
    0,
    10};

const platform wine = {
    "windows/",
    "Hop Swap on Windows (under Wine): benchmark results",
    "bare window",
    true,
    false,
    "wine64 g++-mingw-w64-x86-64-posix xvfb",
    "the runner, Xvfb, the wineserver and the program under test share the machine's cores, "
    "with whatever else runs on it. Timings move from run to run; the ratios of alternating "
    "runs move less.",
    3,
    3,
    1.10,
    1.5,
    1.05,
    0,
    0.1,
    0,
    1.5,
    0};

// ------------------------------------------------------------------ options ---

struct options {
    std::string game, yardstick, move, decode, photos, assets, wine, out, command, commit,
        valgrind = "valgrind";
    bool pictures = false;
    bool a11y = false;
    int runs = -1;   // start-up pairs (20; with --pictures, 5)
    int warm = -1;   // warm-up starts of each program, not counted (the platform's)
    int games = -1;  // whole winning games (10; with --pictures, 1 of each kind of picture)
    int idle = 5;    // seconds of each idle measure
    int idles = -1;  // idle measures of each program (the platform's)
    int moves = 100; // moves under callgrind
    int decodes = 4; // runs of bench_decode, each drawing the three photos once
};

const char *const usage =
    "usage: bench_run --game PROG --yardstick PROG --assets DIR [--wine PREFIX]\n"
    "         [--move BIN] [--out FILE] [--runs N] [--warm N] [--games N] [--idle S]\n"
    "         [--idles N] [--moves N] [--command TEXT] [--valgrind BIN]\n"
    "       bench_run --pictures --game PROG --decode PROG --photos DIR --assets DIR\n"
    "         [--wine PREFIX] [--out FILE] [--runs N] [--warm N] [--games N]\n"
    "         [--decodes N] [--commit TEXT] [--command TEXT]\n"
    "       bench_run --a11y --game PROG --assets DIR [--out FILE] [--runs N] [--warm N]\n"
    "         [--commit TEXT] [--command TEXT]\n"
    "  --wine PREFIX: PROG are Windows programs, run under Wine in that prefix";

// The options that take a value, and where each goes.
struct flag {
    const char *name;
    std::string options::*text;
    int options::*num;
};
const flag flags[] = {
    {"--game", &options::game, nullptr},         {"--yardstick", &options::yardstick, nullptr},
    {"--move", &options::move, nullptr},         {"--decode", &options::decode, nullptr},
    {"--photos", &options::photos, nullptr},     {"--assets", &options::assets, nullptr},
    {"--wine", &options::wine, nullptr},         {"--out", &options::out, nullptr},
    {"--command", &options::command, nullptr},   {"--commit", &options::commit, nullptr},
    {"--valgrind", &options::valgrind, nullptr}, {"--runs", nullptr, &options::runs},
    {"--warm", nullptr, &options::warm},         {"--games", nullptr, &options::games},
    {"--idle", nullptr, &options::idle},         {"--idles", nullptr, &options::idles},
    {"--moves", nullptr, &options::moves},       {"--decodes", nullptr, &options::decodes},
};

options parse(int argc, char **argv)
{
    options o;
    std::ostringstream cmd;
    for (int i = 0; i < argc; i++)
        cmd << (i ? " " : "") << argv[i];
    o.command = cmd.str();
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto val = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs a value");
            return argv[++i];
        };
        const flag *f = std::find_if(std::begin(flags), std::end(flags),
                                     [&](const flag &g) { return a == g.name; });
        if (f != std::end(flags) && f->text)
            o.*f->text = val();
        else if (f != std::end(flags))
            o.*f->num = std::atoi(val().c_str());
        else if (a == "--pictures")
            o.pictures = true;
        else if (a == "--a11y")
            o.a11y = true;
        else
            fail("unknown argument " + a + "\n" + usage);
    }
    const platform &pf = o.wine.empty() ? desktop : wine;
    if (o.runs < 0)
        o.runs = o.pictures ? 5 : 20;
    if (o.games < 0)
        o.games = o.pictures ? 1 : 10;
    if (o.warm < 0)
        o.warm = pf.warm;
    if (o.idles < 0)
        o.idles = pf.idles;
    if (o.game.empty() || o.assets.empty() ||
        (o.pictures ? o.decode.empty() || o.photos.empty() : !o.a11y && o.yardstick.empty()))
        fail(std::string("--game, --assets and ") +
             (o.pictures ? "--decode and --photos" : "--yardstick") + " are needed\n" + usage);
    if (o.runs < 1 || o.warm < 0 || o.games < 1 || o.idle < 1 || o.idles < 1 || o.moves < 1 ||
        o.decodes < 1)
        fail("--runs, --games, --idle, --idles, --moves and --decodes must be at least 1, "
             "--warm at least 0");
    return o;
}

// ----------------------------------------------------------------- launcher ---

// How the platform's programs are started: argv's head, the environment, and the
// process beside them whose CPU counts with theirs (none on the desktop).
struct launcher {
    std::vector<std::string> head, env;
    std::unique_ptr<xd::Proc> beside;
    std::string besidename;

    pid_t besidepid() const { return beside ? beside->pid() : 0; }

    launcher() = default;
    launcher(const launcher &) = delete;
    launcher &operator=(const launcher &) = delete;

    // Under Wine: the prefix's wineserver, in the foreground as the runner's own
    // child so that its pid is known (any other one of this prefix is stopped
    // first). It and the services Wine starts with the first program stay up for
    // the whole run: every start is a warm one. No notes from Wine on stderr (only
    // the programs' own lines are kept), and no dialogs offering Wine's .NET and
    // HTML engines, which neither program needs.
    explicit launcher(const std::string &prefix)
        : head{"wine"}, env{"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                            "WINEDLLOVERRIDES=mscoree,mshtml=", "WAYLAND_DISPLAY"},
          besidename("wineserver")
    {
        stopwine();
        beside =
            std::make_unique<xd::Proc>(std::vector<std::string>{"wineserver", "-f", "-p"}, "", env);
    }

    // At the end `wineserver -k` stops Wine's services too (a server ended by a
    // signal leaves them running, and busy).
    ~launcher()
    {
        if (!beside)
            return;
        stopwine();
        if (!beside->wait(5000))
            beside->kill(SIGKILL);
    }

    void stopwine()
    {
        xd::Proc k({"wineserver", "-k"}, "", env);
        k.wait(10000);
    }
};

// -------------------------------------------------------------------- runs ---

struct runner {
    const options &o;
    const platform &pf;
    xside &x;
    launcher &l;
    std::vector<std::string> windowless; // starts that ended without a window: why
    int starts = 0;

    std::unique_ptr<child> start(const std::string &prog, const std::string &dir,
                                 const std::vector<std::string> &args = {},
                                 const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = l.head;
        argv.push_back(prog);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all = l.env;
        all.insert(all.end(), env.begin(), env.end());
        starts++;
        return x.start(argv, dir, all);
    }

    // The first frame (the start screen s, or the yardstick's black frame with
    // none). A start that ends without a window is noted, and 0 returned, rather
    // than ending the run.
    xd::Window first(child &ch, const startscreen *s, double &mapms, double &framems)
    {
        try {
            return x.firstframe(ch, s, mapms, framems);
        } catch (const std::runtime_error &e) {
            if (ch.p.running())
                throw;
            std::optional<int> st = ch.p.wait(1000);
            windowless.push_back(ch.name + ": status " + std::to_string(st.value_or(-1)) +
                                 ", stderr \"" + ch.p.err() + "\"");
            std::fprintf(stderr, "\nbench_run: %s\n", windowless.back().c_str());
            return 0;
        }
    }

    // Presses cell k; returns the milliseconds from the press being taken to the
    // line, which must be the board after it (the game: game true) or "x y" (the
    // yardstick).
    double press(child &ch, xd::Window w, bool game, int k, int (&b)[7])
    {
        const int px = 75 + 60 * k, py = 140;
        long long t = x.press(w, px, py);
        std::optional<std::string> line = ch.p.line(10000);
        long long got = nowns();
        if (!line)
            fail("no line within 10 s after pressing cell " + std::to_string(k));
        x.release();
        std::string want = std::to_string(px) + " " + std::to_string(py);
        if (game) {
            play(b, k);
            want = traceof(b);
        }
        if (*line != want)
            fail("after pressing cell " + std::to_string(k) + " " + ch.name + " printed \"" +
                 *line + "\", expected \"" + want + "\"");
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
    bool shown = false;
    double mapms = 0, framems = 0, hwmkb = 0;
};

// One start: the first frame, three presses (the yardstick's where it answers
// them, else a pause about as long), the peak memory, the close. With presses
// false, only the first frame and the peak memory.
startrun startonce(runner &r, const std::string &prog, const std::string &dir, const startscreen *s,
                   bool presses = true, const std::vector<std::string> &env = {})
{
    std::unique_ptr<child> c = r.start(prog, dir, {}, env);
    startrun run;
    xd::Window w = r.first(*c, s, run.mapms, run.framems);
    if (w == 0)
        return run;
    run.shown = true;
    const bool game = s != nullptr;
    if (presses && (game || r.pf.yardanswers)) {
        int b[7] = {1, 1, 1, 0, 2, 2, 2};
        for (int i = 0; i < 3; i++) {
            r.press(*c, w, game, winning[i], b);
            sleepns(30000000);
        }
    } else if (presses) {
        sleepns(90000000);
    }
    run.hwmkb = double(statusfield(c->p.pid(), "VmHWM"));
    r.close(*c, w);
    return run;
}

struct idlerun {
    bool shown = false;
    double statpct = 0, schedpct = 0, besidepct = 0, wakeups = 0; // % of one core; a second
    int threads = 0;
};

idlerun idleonce(runner &r, const std::string &prog, const std::string &dir, const startscreen *s)
{
    std::unique_ptr<child> c = r.start(prog, dir);
    double m, f;
    xd::Window w = r.first(*c, s, m, f);
    if (w == 0)
        return {};
    sleepns(500000000); // let start-up settle
    const pid_t pid = c->p.pid(), beside = r.l.besidepid();
    cpustate a = cpuof(pid), ba = beside ? cpuof(beside) : cpustate{};
    long long t0 = nowns();
    sleepns(r.o.idle * 1000000000LL);
    cpustate b = cpuof(pid), bb = beside ? cpuof(beside) : cpustate{};
    double secs = double(nowns() - t0) / 1e9;
    r.close(*c, w);
    idlerun i;
    i.shown = true;
    i.statpct = 100 * (b.statsec - a.statsec) / secs;
    i.schedpct = 100 * (b.schedsec - a.schedsec) / secs;
    i.besidepct = 100 * (bb.schedsec - ba.schedsec) / secs;
    i.wakeups = double(b.switches - a.switches) / secs;
    i.threads = b.threads;
    return i;
}

// One whole winning game (the game), or the same fifteen presses (a yardstick that
// answers them); the press -> line times go to lat, with where each was.
void pressgame(runner &r, const std::string &prog, const std::string &dir, const startscreen *s,
               std::vector<double> &lat, std::vector<std::pair<double, std::string>> &where,
               const std::string &name)
{
    std::unique_ptr<child> c = r.start(prog, dir);
    double m, f;
    xd::Window w = r.first(*c, s, m, f);
    if (w == 0)
        return;
    sleepns(100000000);
    const bool game = s != nullptr;
    int b[7] = {1, 1, 1, 0, 2, 2, 2};
    for (int i = 0; i < 15; i++) {
        lat.push_back(r.press(*c, w, game, winning[i], b));
        where.emplace_back(lat.back(), name + " press " + std::to_string(i + 1));
        sleepns(50000000);
    }
    if (game) {
        std::optional<std::string> line = c->p.line(10000);
        if (!line || *line != "-->> YOU WIN!!! <<--")
            fail("no win line after the winning game (got \"" + line.value_or("") + "\")");
    }
    r.close(*c, w);
}

// --------------------------------------------------------------- callgrind ---

double callgrindir(const options &o, const std::string &what, int n)
{
    char tmpl[] = "/tmp/bench-callgrind-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        fail("mkstemp");
    ::close(fd);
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

// ------------------------------------------------------------------ helpers ---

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
        if (i.shown)
            out.push_back(i.*f);
    return out;
}

std::string range(const std::vector<double> &v, int dec)
{
    if (v.empty())
        return "n/a";
    return fmt(*std::min_element(v.begin(), v.end()), dec) + " … " +
           fmt(*std::max_element(v.begin(), v.end()), dec);
}

std::string list(const std::vector<double> &v, int dec)
{
    std::string s;
    for (double d : v)
        s += (s.empty() ? "" : " ") + fmt(d, dec);
    return s;
}

// A table row: the measure, the game's figure, the yardstick's, their ratio, the
// goal and whether it is met ("" for a row with no goal).
void row(std::ostringstream &t, const std::string &measure, const std::string &game,
         const std::string &yard, const std::string &ratio, const std::string &goal, bool ok)
{
    t << "| " << measure << " | " << game << " | " << yard << " | " << ratio << " | " << goal
      << " | " << (goal.empty() ? "" : verdict(ok)) << " |\n";
}

std::string times(double x, const platform &pf)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", x);
    return "≤ " + std::string(b) + " x " + pf.yard;
}

// ------------------------------------------------------- the yardstick's run ---

void yardstickrun(const options &o, const platform &pf, runner &r, const std::string &dir,
                  const std::string &loadbefore, const cpuwide &before)
{
    const startscreen screen = startscreenof(dir);
    const std::string &game = o.game, &yard = o.yardstick;

    std::fprintf(stderr, "bench_run: %d warm-up starts of each\n", o.warm);
    for (int i = 0; i < o.warm; i++) {
        startonce(r, game, dir, &screen);
        startonce(r, yard, dir, nullptr);
    }
    r.windowless.clear();
    r.starts = 0;

    // Start-up and memory: alternating pairs whose order alternates too.
    std::vector<double> gframe, bframe, gmap, bmap, ghwm, bhwm;
    for (int i = 0; i < o.runs; i++) {
        for (int j = 0; j < 2; j++) {
            const bool isgame = (i + j) % 2 == 0;
            startrun s =
                isgame ? startonce(r, game, dir, &screen) : startonce(r, yard, dir, nullptr);
            if (!s.shown)
                continue;
            (isgame ? gframe : bframe).push_back(s.framems);
            (isgame ? gmap : bmap).push_back(s.mapms);
            (isgame ? ghwm : bhwm).push_back(s.hwmkb / 1024);
        }
        std::fprintf(stderr, "\rbench_run: start-up pair %d/%d", i + 1, o.runs);
    }
    std::fprintf(stderr, "\n");

    // Idle CPU, alternating.
    std::fprintf(stderr, "bench_run: idle CPU, %d x %d s each\n", o.idles, o.idle);
    std::vector<idlerun> gidle, bidle;
    for (int i = 0; i < o.idles; i++)
        for (int j = 0; j < 2; j++) {
            const bool isgame = (i + j) % 2 == 0;
            (isgame ? gidle : bidle)
                .push_back(idleonce(r, isgame ? game : yard, dir, isgame ? &screen : nullptr));
        }

    // Press -> line over whole winning games, alternating with the yardstick's
    // presses where it answers them.
    std::vector<double> glat, blat;
    std::vector<std::pair<double, std::string>> where, bwhere;
    for (int g = 0; g < o.games; g++) {
        for (int j = 0; j < (pf.yardanswers ? 2 : 1); j++) {
            const bool isgame = (g + j) % 2 == 0 || !pf.yardanswers;
            const std::string name = "game " + std::to_string(g + 1);
            if (isgame)
                pressgame(r, game, dir, &screen, glat, where, name);
            else
                pressgame(r, yard, dir, nullptr, blat, bwhere, name);
        }
        std::fprintf(stderr, "\rbench_run: press games %d/%d", g + 1, o.games);
    }
    std::fprintf(stderr, "\n");

    // Instructions of one move.
    double movein = NAN, decin = NAN;
    if (!o.move.empty()) {
        std::fprintf(stderr, "bench_run: callgrind, %d moves\n", o.moves);
        movein = (callgrindir(o, "move", o.moves) - callgrindir(o, "move", 0)) / o.moves;
        decin = (callgrindir(o, "decode", o.moves) - callgrindir(o, "decode", 0)) / o.moves;
    }

    const cpuwide after = machinecpu();
    const std::string loadafter = loadavg();

    // The table.
    const double gs = median(gframe), bs = median(bframe);
    const double gm = median(minus(gframe, gmap)), bm = median(minus(bframe, bmap));
    const double gh = median(ghwm), bh = median(bhwm);
    const double gl = median(glat), bl = median(blat), gl99 = percentile(glat, 99),
                 bl99 = percentile(blat, 99);
    const double gst = median(ofidle(gidle, &idlerun::statpct)),
                 bst = median(ofidle(bidle, &idlerun::statpct));
    const double gsc = median(ofidle(gidle, &idlerun::schedpct)),
                 bsc = median(ofidle(bidle, &idlerun::schedpct));
    const double gbe = median(ofidle(gidle, &idlerun::besidepct)),
                 bbe = median(ofidle(bidle, &idlerun::besidepct));
    const bool answers = pf.yardanswers;
    const std::string idles = o.idles > 1 ? ", median of " + std::to_string(o.idles) : "";
    std::ostringstream t;
    t << "| measure | Hop Swap | " << pf.yard << " | ratio | goal | result |\n"
      << "| --- | ---: | ---: | ---: | --- | --- |\n";
    row(t, "start-up to complete first frame, median of " + std::to_string(o.runs) + " pairs (ms)",
        fmt(gs, 1), fmt(bs, 1), fmt(gs / bs, 2), times(pf.startx, pf), gs / bs <= pf.startx);
    row(t, "of which: window mapped → complete frame, median (ms)", fmt(gm, 1), fmt(bm, 1),
        fmt(gm / bm, 2), pf.mapx ? times(pf.mapx, pf) : "", gm / bm <= pf.mapx);
    row(t, "peak resident memory VmHWM, median (MiB)", fmt(gh, 1), fmt(bh, 1), fmt(gh / bh, 2),
        times(pf.hwmx, pf), gh / bh <= pf.hwmx);
    row(t,
        "idle CPU over " + std::to_string(o.idle) + " s, utime+stime" + idles + " (% of one core)",
        fmt(gst, 2), fmt(bst, 2), "", pf.statidle ? "≤ " + fmt(pf.statidle, 1) + " %" : "",
        gst <= pf.statidle);
    row(t,
        "idle CPU over " + std::to_string(o.idle) + " s, run time of all threads from schedstat" +
            idles + " (% of one core)",
        fmt(gsc, 3), fmt(bsc, 3), "", "≤ " + fmt(pf.idle, 1) + " %", gsc <= pf.idle);
    if (r.l.beside)
        row(t, "idle CPU, the program + " + r.l.besidename + " (% of one core)", fmt(gsc + gbe, 3),
            fmt(bsc + bbe, 3), fmt((gsc + gbe) / (bsc + bbe), 2), "", true);
    std::string count =
        std::to_string(glat.size()) + (answers ? " and " + std::to_string(blat.size()) : "");
    row(t, "press → line, median of " + count + " (ms)", fmt(gl, 2), answers ? fmt(bl, 2) : "",
        answers ? fmt(gl / bl, 2) : "",
        pf.pressms ? "≤ " + fmt(pf.pressms, 0) + " ms" : times(pf.pressx, pf),
        pf.pressms ? gl <= pf.pressms : gl / bl <= pf.pressx);
    row(t, "press → line, 99th percentile (ms)", fmt(gl99, 2), answers ? fmt(bl99, 2) : "",
        answers ? fmt(gl99 / bl99, 2) : "", pf.p99ms ? "≤ " + fmt(pf.p99ms, 0) + " ms" : "",
        gl99 <= pf.p99ms);
    if (!o.move.empty())
        row(t, "one move vs. decoding its two JPEGs alone (instructions)", fmtcount(movein),
            fmtcount(decin), fmt(movein / decin, 2), "≤ 1.5 x decoding", movein / decin <= 1.5);

    std::ostringstream d;
    std::vector<double> pairratio;
    for (size_t i = 0; i < gframe.size() && i < bframe.size(); i++)
        pairratio.push_back(gframe[i] / bframe[i]);
    d << "- start-up, min … max (ms): Hop Swap " << range(gframe, 1) << ", " << pf.yard << " "
      << range(bframe, 1) << "; the median of the pairs' own ratios: " << fmt(median(pairratio), 2)
      << "\n";
    d << "- window mapped (MapNotify seen), median (ms): Hop Swap " << fmt(median(gmap), 1) << ", "
      << pf.yard << " " << fmt(median(bmap), 1) << "\n";
    d << "- VmHWM, min … max (MiB): Hop Swap " << range(ghwm, 1) << ", " << pf.yard << " "
      << range(bhwm, 1) << "\n";
    d << "- idle: utime+stime is counted in whole clock ticks (" << sysconf(_SC_CLK_TCK)
      << " a second) and misses short wake-ups; schedstat counts nanoseconds. Context switches "
         "a second "
      << fmt(median(ofidle(gidle, &idlerun::wakeups)), 1) << " and "
      << fmt(median(ofidle(bidle, &idlerun::wakeups)), 1) << "; threads "
      << (gidle.empty() ? 0 : gidle.back().threads) << " and "
      << (bidle.empty() ? 0 : bidle.back().threads);
    if (r.l.beside)
        d << "; the " << r.l.besidename << " " << fmt(gbe, 3) << " % and " << fmt(bbe, 3) << " %";
    d << "\n";
    d << "- press → line (ms): Hop Swap min " << fmt(percentile(glat, 0), 2) << ", p90 "
      << fmt(percentile(glat, 90), 2) << ", max " << fmt(percentile(glat, 100), 2);
    if (answers)
        d << "; " << pf.yard << " min " << fmt(percentile(blat, 0), 2) << ", p90 "
          << fmt(percentile(blat, 90), 2) << ", max " << fmt(percentile(blat, 100), 2)
          << " (it prints the press's position)";
    d << "; over " << o.games << " winning games of 15 presses; the slowest:";
    std::sort(where.begin(), where.end(), std::greater<>());
    for (size_t i = 0; i < where.size() && i < 5; i++)
        d << (i ? ", " : " ") << fmt(where[i].first, 2) << " (" << where[i].second << ")";
    d << "\n";
    if (!o.move.empty())
        d << "- one move = the piece's image into cell 3 and the empty cell's into cell 2 "
             "through picimage, as the game draws them (each file read; decoded and "
             "stretched only when its bytes are not those of its last draw: the first "
             "repetition); decoding alone = ziel.jpg and czarny.jpg with libjpeg into RGB "
             "rows; callgrind total Ir of "
          << o.moves << " minus 0 repetitions, divided by " << o.moves << "\n";
    d << "- starts that ended without a window: " << r.windowless.size() << " of " << r.starts;
    for (const std::string &w : r.windowless)
        d << "; " << w;
    d << "\n";
    d << machineline(before, after) << "; load average " << loadbefore << " before, " << loadafter
      << " after\n";

    std::string lines;
    if (pf.locale)
        lines = std::string("- locale: LANG=") + (getenv("LANG") ? getenv("LANG") : "") +
                " (it picks the X compose table that SDL's start-up reads)\n";
    std::string head = reporthead(pf.title, o.command, lines, pf.packages);
    head += std::string("- note: ") + pf.note + "\n\n";
    report(head, t.str() + "\n" + d.str(), o.out, "bench_run");
}

// ------------------------------------------------------------ the pictures ---

// The first draws of the three photos by bench_decode, runs times, each run's
// order turned by one; the first draw of each run is left out (it pays what a
// program's first picture pays, whatever its size).
std::vector<double> firstdraws(runner &r, const std::string &photos, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        std::vector<std::string> files;
        for (int k = 0; k < 3; k++)
            files.push_back(pictures[(i + k) % 3]);
        std::unique_ptr<child> c = r.start(r.o.decode, photos, files);
        for (size_t k = 0; k < files.size(); k++) {
            std::optional<std::string> line = c->p.line(60000);
            if (!line)
                fail("bench_decode printed no line for " + files[k]);
            std::istringstream s(*line);
            std::string name;
            double t = NAN;
            s >> name >> t;
            if (name != files[k] || std::isnan(t))
                fail("bench_decode printed \"" + *line + "\" for " + files[k]);
            if (k > 0)
                ms.push_back(t);
        }
        if (!c->waitexit(10000))
            fail("bench_decode did not end");
        if (!c->p.err().empty())
            fail("bench_decode: " + c->p.err());
        std::fprintf(stderr, "\rbench_run: first draws %d/%d", i + 1, runs);
    }
    std::fprintf(stderr, "\n");
    return ms;
}

std::string filesizes(const std::string &dir)
{
    std::string s;
    for (const char *f : pictures)
        s += (s.empty() ? "" : ", ") + std::string(f) + " " +
             fmt(double(readtext(dir + "/" + f).size()) / 1024, 0) + " KB";
    return s;
}

void picturesrun(const options &o, const platform &pf, runner &r, const std::string &own,
                 const std::string &loadbefore, const cpuwide &before)
{
    const std::string &photos = o.photos;
    const startscreen ownscreen = startscreenof(own), photoscreen = startscreenof(photos);
    const std::string dirs[2] = {own, photos};
    const startscreen *screens[2] = {&ownscreen, &photoscreen};

    std::fprintf(stderr, "bench_run: %d warm-up starts of each\n", o.warm);
    for (int i = 0; i < o.warm; i++)
        for (int p = 0; p < 2; p++)
            startonce(r, o.game, dirs[p], screens[p], false);
    r.windowless.clear();
    r.starts = 0;

    // The start screens, alternating, each pair's order alternating too.
    std::vector<double> frame[2], hwm[2];
    for (int i = 0; i < o.runs; i++) {
        for (int j = 0; j < 2; j++) {
            const int p = (i + j) % 2;
            startrun s = startonce(r, o.game, dirs[p], screens[p], false);
            if (s.shown) {
                frame[p].push_back(s.framems);
                hwm[p].push_back(s.hwmkb / 1024);
            }
        }
        std::fprintf(stderr, "\rbench_run: start screen pair %d/%d", i + 1, o.runs);
    }
    std::fprintf(stderr, "\n");

    // Press -> line over whole winning games, alternating.
    std::vector<double> lat[2];
    std::vector<std::pair<double, std::string>> where[2];
    for (int g = 0; g < o.games; g++) {
        for (int j = 0; j < 2; j++) {
            const int p = (g + j) % 2;
            pressgame(r, o.game, dirs[p], screens[p], lat[p], where[p],
                      "game " + std::to_string(g + 1));
        }
        std::fprintf(stderr, "\rbench_run: press games %d/%d", g + 1, o.games);
    }
    std::fprintf(stderr, "\n");

    const std::vector<double> draws = firstdraws(r, photos, o.decodes);

    const cpuwide after = machinecpu();
    const std::string loadafter = loadavg();

    const double p0 = median(lat[0]), p1 = median(lat[1]), s0 = median(frame[0]),
                 s1 = median(frame[1]), dec = median(draws), bound = s0 + 3 * dec;
    const bool pressmet = p1 <= 1.5 * p0, startmet = s1 <= bound;
    auto met = [](bool ok) { return std::string(ok ? "met" : "**not met**"); };
    const std::string commit = "`" + (o.commit.empty() ? std::string("unknown") : o.commit) + "`";

    std::ostringstream intro, header, line, details;
    intro << "The game with its own pictures and with 12 MP photos in their place (3000x4000 "
             "JPEGs made by [photos.sh]("
          << (*pf.sub ? "../" : "")
          << "photos.sh)), side by "
             "side in one run: press → trace line over a winning game, and the start screen "
             "complete (from just before fork(), as the start-up above); and the first draw of "
             "a photo into a cell in a program of its own (bench_decode: read, checked, "
             "decoded, stretched). The goals: press → line with the photos within 1.5 x the "
             "same build's with its own pictures; the start screen with the photos complete "
             "within the start screen with its own pictures plus three first draws (each "
             "distinct file decoded once). Written by `bench/"
          << pf.sub
          << "run.sh --pictures`: one row per commit measured, a later run at the same commit "
             "replacing its row.\n";
    header << "| commit | run (UTC), load average | press → line, own pictures, median (ms) | "
              "press → line, 12 MP photos, median (ms) | ratio | goal ≤ 1.5 x | start screen, "
              "own pictures, median (ms) | start screen, 12 MP photos, median (ms) | a photo's "
              "first draw, median (ms) | own + 3 first draws (ms) | goal: within it |\n"
           << "| --- | --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | --- |\n";
    line << "| " << commit << " | " << utcnow() << ", " << loadbefore << " | " << fmt(p0, 2)
         << " | " << fmt(p1, 2) << " | " << fmt(p1 / p0, 2) << " | " << met(pressmet) << " | "
         << fmt(s0, 1) << " | " << fmt(s1, 1) << " | " << fmt(dec, 1) << " | " << fmt(bound, 1)
         << " | " << met(startmet) << " |";
    details << "- " << commit << ": press → line (ms), over " << o.games
            << " winning game(s) of 15 presses of each: own pictures min "
            << fmt(percentile(lat[0], 0), 2) << ", max " << fmt(percentile(lat[0], 100), 2)
            << "; photos min " << fmt(percentile(lat[1], 0), 2) << ", max "
            << fmt(percentile(lat[1], 100), 2) << ". Start screens (ms): own pictures "
            << list(frame[0], 0) << "; photos " << list(frame[1], 0)
            << ". First draws of a photo (ms): " << list(draws, 1)
            << ". Peak memory VmHWM, median: own pictures " << fmt(median(hwm[0]), 1)
            << " MiB, photos " << fmt(median(hwm[1]), 1)
            << " MiB. The photos: " << filesizes(photos)
            << ". Starts without a window: " << r.windowless.size() << " of " << r.starts << ". "
            << "T" << machineline(before, after).substr(3) << "; load average " << loadafter
            << " after. Command: `" << o.command << "`";
    reportsection("## Pictures by size", intro.str(), header.str(), line.str(), details.str(),
                  o.out, "bench_run");
}

// ------------------------------------------------------- screen readers ---

// The game's start-up and peak memory as a player without a screen reader
// meets it, with and without an accessibility bus, and with the bridge off; and
// as a screen reader's user meets it, the bridge brought up.
void a11yrun(const options &o, runner &r, const std::string &dir, const std::string &loadbefore,
             const cpuwide &before)
{
    // Two private session buses, on which the game finds the accessibility bus
    // (AT-SPI2's launcher, started by D-Bus activation, as a desktop session has
    // it), its status from the settings' defaults (held in memory: the user's
    // are not touched): on the first, no screen reader, nothing asked for; on
    // the second, assistive technology asked for (IsEnabled set, as a screen
    // reader sets it as it starts), so the game brings its bridge up.
    auto sessionbus = [](xd::Proc &bus) {
        std::optional<std::string> address = bus.line(10000);
        if (!address || address->empty())
            fail("dbus-daemon gave no address: " + bus.err());
        return *address;
    };
    const std::vector<std::string> daemon{"env",         "GSETTINGS_BACKEND=memory",
                                          "dbus-daemon", "--session",
                                          "--nofork",    "--print-address"};
    xd::Proc quiet(daemon), asked(daemon);
    const std::string quietbus = sessionbus(quiet), askedbus = sessionbus(asked);
    xd::Proc set({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                  "string:IsEnabled", "variant:boolean:true"},
                 "", {"DBUS_SESSION_BUS_ADDRESS=" + askedbus});
    if (set.wait(10000) != std::optional<int>(0))
        fail("dbus-send could not ask for assistive technology: " + set.err());
    const startscreen screen = startscreenof(dir);
    constexpr int N = 4;
    const std::vector<std::string> variants[N] = {
        {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE=1"},
        {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"},
        {"DBUS_SESSION_BUS_ADDRESS=" + quietbus, "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"},
        {"DBUS_SESSION_BUS_ADDRESS=" + askedbus, "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"}};
    const char *const names[N] = {"the bridge off (NO_AT_BRIDGE=1)", "no session bus",
                                  "an accessibility bus, no screen reader",
                                  "an accessibility bus, assistive technology asked for"};
    std::fprintf(stderr, "bench_run: %d warm-up starts of each\n", o.warm);
    for (int i = 0; i < o.warm; i++)
        for (const auto &env : variants)
            startonce(r, o.game, dir, &screen, false, env);
    r.windowless.clear();
    r.starts = 0;
    std::vector<double> frame[N], hwm[N];
    for (int i = 0; i < o.runs; i++) {
        for (int j = 0; j < N; j++) {
            const int v = (i + j) % N;
            startrun s = startonce(r, o.game, dir, &screen, false, variants[v]);
            if (s.shown) {
                frame[v].push_back(s.framems);
                hwm[v].push_back(s.hwmkb / 1024);
            }
        }
        std::fprintf(stderr, "\rbench_run: start-ups %d/%d", i + 1, o.runs);
    }
    std::fprintf(stderr, "\n");
    quiet.kill(SIGTERM);
    asked.kill(SIGTERM);
    const cpuwide after = machinecpu();
    const std::string commit = "`" + (o.commit.empty() ? std::string("unknown") : o.commit) + "`";
    std::ostringstream intro, header, line, details;
    intro << "The game's start-up to its complete first frame and its peak memory (VmHWM), as "
             "a player without a screen reader meets them: with the accessibility bridge off "
             "(`NO_AT_BRIDGE=1`), with no session bus (nothing for the bridge to find), and on "
             "a session bus where the accessibility bus answers (started by D-Bus activation, "
             "as a desktop session has it), no screen reader on it, nothing asked for; and as "
             "a screen reader's user meets them, on a session bus where assistive technology "
             "is asked for (IsEnabled set, as a screen reader sets it). The four in turn, each "
             "turn's order turned by one. Written by `bench/run.sh --a11y`: one row per commit "
             "measured, a later run at the same commit replacing its row.\n";
    header << "| commit | run (UTC), load average |";
    for (const char *n : names)
        header << " start-up, " << n << ", median (ms) |";
    for (const char *n : names)
        header << " VmHWM, " << n << ", median (MiB) |";
    header << "\n| --- | --- |";
    for (int i = 0; i < 2 * N; i++)
        header << " ---: |";
    header << "\n";
    line << "| " << commit << " | " << utcnow() << ", " << loadbefore << " |";
    for (const auto &f : frame)
        line << " " << fmt(median(f), 1) << " |";
    for (const auto &h : hwm)
        line << " " << fmt(median(h), 1) << " |";
    details << "- " << commit << ": " << o.runs << " starts of each; start-ups (ms):";
    for (int v = 0; v < N; v++)
        details << " " << names[v] << " " << list(frame[v], 1) << (v < N - 1 ? ";" : ".");
    details << " VmHWM, min … max (MiB):";
    for (int v = 0; v < N; v++)
        details << " " << names[v] << " " << range(hwm[v], 1) << (v < N - 1 ? ";" : ".");
    details << " Starts without a window: " << r.windowless.size() << " of " << r.starts << ". "
            << "T" << machineline(before, after).substr(3) << "; load average " << loadavg()
            << " after. Command: `" << o.command << "`";
    reportsection("## Screen readers", intro.str(), header.str(), line.str(), details.str(), o.out,
                  "bench_run");
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const options o = parse(argc, argv);
        const platform &pf = o.wine.empty() ? desktop : wine;
        signal(SIGPIPE, SIG_IGN);
        const std::string dir = picturefolder(o.assets);

        const std::string loadbefore = loadavg();
        const cpuwide before = machinecpu();
        xd::Xvfb xs;
        xd::Display disp(xs.display());
        xside x(disp, xs.display());
        std::fprintf(stderr, "bench_run: Xvfb on %s\n", xs.display().c_str());

        std::unique_ptr<launcher> l =
            o.wine.empty() ? std::make_unique<launcher>() : std::make_unique<launcher>(o.wine);
        runner r{o, pf, x, *l, {}, 0};
        if (o.pictures)
            picturesrun(o, pf, r, dir, loadbefore, before);
        else if (o.a11y)
            a11yrun(o, r, dir, loadbefore, before);
        else
            yardstickrun(o, pf, r, dir, loadbefore, before);
        removepicturefolder(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "\nbench_run: %s\n", e.what());
        return 1;
    }
}
