// Hop Swap under hostile conditions, end to end: broken or odd image files,
// image files that change under the game, click storms, closing at awkward
// moments, unusual standard outputs, and displays that are missing or go away.
// Each test runs the real hopswap in its own Xvfb, in a fresh directory holding
// copies of the images (and whatever hostile file the case puts there).
#include <gtest/gtest.h>

#include "launch.h"
#include "pictures.h"
#include "puzzle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int WAIT_MS = 20000; // a guard against hangs, never a measure: the machine is shared

using puzzle::START;
using puzzle::WINLINE;
using puzzle::WON;
// The cells to click, in order, to win.
const std::vector<int> &WINNING = puzzle::first().cells;

void sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long long nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ------------------------------------------------------------ the rules ---
// What the game prints, replayed on the tests' model of the puzzle (puzzle.h).

using puzzle::isboard;
using puzzle::pressed;

// Replays what the game printed, from the start position. Every line must be
// a whole board one legal move away from the one before, or the win line while
// the winning board stands. With `finished` (the game had all the time it needed
// to print), the winning board must also be followed by the win line. Returns ""
// or what is wrong.
std::string checktrace(const std::vector<std::string> &lines, bool finished)
{
    std::string b = START;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        std::string at = "line " + std::to_string(i + 1) + " \"" + l + "\" after board " + b;
        if (l == WINLINE) {
            if (b != WON)
                return at + ": a win line while the board is not won";
            continue;
        }
        if (!isboard(l))
            return at + ": neither a board nor the win line";
        bool legal = false;
        for (int k = 0; k < 7 && !legal; k++)
            legal = pressed(b, k) == l;
        if (!legal)
            return at + ": not one legal move away";
        b = l;
        if (b == WON && finished && (i + 1 == lines.size() || lines[i + 1] != WINLINE))
            return at + ": the winning board without the win line after it";
    }
    return "";
}

// Every line left in the program's stdout, once it has ended.
std::vector<std::string> restlines(xd::Proc &p)
{
    std::vector<std::string> v;
    while (auto l = p.line(1000))
        v.push_back(*l);
    return v;
}

// ------------------------------------------------------------ pictures ---

std::string randombytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng());
    return s;
}

using xd::writefile;

// A large but allowed picture (3000x3000, 9 megapixels) of noise, slow to decode.
const std::string &bigjpeg()
{
    static const std::string j = [] {
        std::mt19937 rng(7);
        xd::Image noise{3000, 3000, {}};
        for (int y = 0; y < noise.h; y++)
            for (int x = 0; x < noise.w; x++)
                noise.px.push_back((rng() & 0x3f3f3f) + uint32_t(x ^ y));
        return pics::makejpeg(noise, 95);
    }();
    return j;
}

// The three pictures as the game should show them.
struct Assets {
    std::string ziel = xd::readfile(ASSETS_DIR "/ziel.jpg");
    std::string czarny = xd::readfile(ASSETS_DIR "/czarny.jpg");
    std::string czer = xd::readfile(ASSETS_DIR "/czer.jpg");
    xd::Image zielpx = pics::cellpicture(1), czarnypx = pics::cellpicture(0),
              czerpx = pics::cellpicture(2);
};
const Assets &assets()
{
    static const Assets a;
    return a;
}

// ------------------------------------------------------------ the screen ---

using pics::CELLH;
using pics::cellleft;
using pics::CELLTOP;
using pics::CELLW;

// True when cell k of the shot shows exactly the picture want, or stays all
// black when want is null.
bool cellshows(const xd::Image &shot, int k, const xd::Image *want)
{
    for (int y = 0; y < CELLH; y++)
        for (int x = 0; x < CELLW; x++) {
            uint32_t got = shot.at(cellleft(k) + x, CELLTOP + y);
            if (got != (want ? want->at(x * want->w / CELLW, y * want->h / CELLH) : 0u))
                return false;
        }
    return true;
}

// What each cell should show: the picture last drawn in it successfully, or
// null while none has been (the cell is still black).
struct Looks {
    const xd::Image *cell[7] = {};
    const xd::Image *piece[3] = {}; // by cell value; null when that file can't be drawn
    bool refused[7] = {};           // the last draw in the cell was of such a file

    Looks(const xd::Image *czarny, const xd::Image *ziel, const xd::Image *czer)
        : piece{czarny, ziel, czer}
    {
    }
    void draw(int k, char v)
    {
        refused[k] = !piece[v - '0'];
        if (piece[v - '0'])
            cell[k] = piece[v - '0'];
    }
    void start()
    {
        for (int k = 0; k < 7; k++)
            draw(k, START[k]);
    }
    void move(const std::string &before, const std::string &after)
    {
        for (int k = 0; k < 7; k++) // destination first, then source
            if (before[k] == '0')
                draw(k, after[k]);
        for (int k = 0; k < 7; k++)
            if (after[k] == '0')
                draw(k, '0');
    }
    // The cells whose last draw was of a good file show their pictures.
    bool drawn(const xd::Image &shot) const
    {
        for (int k = 0; k < 7; k++)
            if (cell[k] && !refused[k] && !cellshows(shot, k, cell[k]))
                return false;
        return true;
    }
    // The cells whose last draw was refused show what they showed before (a
    // picture, or black); "" or which do not.
    std::string kept(const xd::Image &shot) const
    {
        std::string bad;
        for (int k = 0; k < 7; k++)
            if (refused[k] && !cellshows(shot, k, cell[k]))
                bad += " " + std::to_string(k);
        return bad.empty() ? "" : "cells" + bad + " changed, drawn from a file that can't be drawn";
    }
};

std::string shotpath(const std::string &name)
{
    fs::create_directories(SHOTS_DIR);
    std::string n = "reliability-" + name + ".png";
    for (char &c : n)
        if (!std::isalnum((unsigned char)c) && c != '.' && c != '-')
            c = '_';
    return std::string(SHOTS_DIR) + "/" + n;
}

// Waits until the window shows the credit line and the picture of every cell
// whose last draw was of a good file, and returns that shot. The picture is
// copied to the screen whole, so once the last cell drawn shows, so does
// everything drawn before it. Throws after WAIT_MS,
// leaving the last shot in SHOTS_DIR.
xd::Image waitlooks(xd::Display &d, xd::Window w, const Looks &looks, const std::string &name)
{
    return d.grabuntil(
        w,
        [&](const xd::Image &s) {
            bool credit = false;
            for (int x = 0; x < 400 && !credit; x++)
                credit = s.at(x, 3) == 0xffffff;
            return credit && looks.drawn(s);
        },
        WAIT_MS, shotpath(name));
}

// Waits as waitlooks does, then checks that the cells whose last draw was
// refused kept what they showed.
void expectlooks(xd::Display &d, xd::Window w, const Looks &looks, const std::string &name)
{
    xd::Image shot = waitlooks(d, w, looks, name);
    std::string bad = looks.kept(shot);
    EXPECT_EQ(bad, "") << "shot: " << shotpath(name);
    if (!bad.empty())
        shot.savepng(shotpath(name));
}

// ------------------------------------------------------------ the game ---

// The game running in dir (a workdir() of its own, removed at the end), its
// window found; argv, when given, runs it through another program.
struct Game {
    std::string dir;
    xd::Display &d;
    std::unique_ptr<xd::Proc> p;
    xd::Window w = 0;
    std::string board = START;

    Game(xd::Display &dpy, const std::string &display, std::string wd,
         std::vector<std::string> argv = {}, xd::Stdout mode = xd::Stdout::pipe,
         const std::string &outfile = "")
        : dir(std::move(wd)), d(dpy)
    {
        Launch how(dir, {}, std::move(argv));
        how.out = mode;
        how.outfile = outfile;
        p = launch(display, how);
        w = d.findwindow(p->pid(), WAIT_MS);
    }
    ~Game()
    {
        p.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void click(int k) { d.click(w, cellleft(k) + 25, 140); }

    // Clicks cell k, which must make a move, and checks the line the game prints.
    void play(int k)
    {
        std::optional<std::string> want = pressed(board, k);
        ASSERT_TRUE(want) << "the test's own moves are legal";
        click(k);
        std::optional<std::string> got = p->line(WAIT_MS);
        ASSERT_EQ(got.value_or("<nothing within the guard time>"), *want)
            << "after clicking cell " << k << " on " << board << "; stderr: " << p->err();
        board = *want;
        if (board == WON) {
            got = p->line(WAIT_MS);
            ASSERT_EQ(got.value_or("<nothing>"), WINLINE);
        }
    }

    // Closes the window as a window manager does; the exit status.
    std::optional<int> close()
    {
        d.close(w);
        return p->wait(WAIT_MS);
    }
};

// ------------------------------------------------------------ /proc ---

// CPU time, in ms, spent so far by the game's main thread: the thread that
// reads, decodes and draws every image (the window thread, which opens the
// window and talks to the X server, is left out, and with it nearly all the
// noise). Taken from /proc/PID/schedstat (nanoseconds); where the kernel has
// none, from the whole process's utime+stime in /proc/PID/stat (clock ticks).
double cpums(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream ss(base + "/schedstat");
    unsigned long long ns = 0;
    if (ss >> ns)
        return double(ns) / 1e6;
    std::string stat = xd::readfile(base + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            ut = std::stoull(field);
        if (i == 15)
            st = std::stoull(field);
    }
    return double(ut + st) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

std::string oneline(const std::string &s)
{
    std::string t = s;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return t;
}

// Prints a line of the summary every test leaves in its output.
void note(const std::string &s) { std::cout << "[ note     ] " << s << std::endl; }

// ======================================================================
// 1. A bad or odd ziel.jpg: the game plays on, says once what is wrong, and
// refusing the file costs next to nothing.
//
// How the cost is measured: each case is run like the good file (the first
// row, the reference): start, wait for the first complete frame (the last
// drawn cells 3..6 show their pictures, so all three ziel.jpg draws of the
// start are over), read the CPU time of the game's main thread (see cpums),
// play, read the peak resident memory (VmHWM) before closing. A refusal may
// cost at most 50 ms of CPU each - (case - reference) < 3 x 50 ms at the first
// frame - and less than 20 MB of extra peak memory.
// ======================================================================

struct Hostile {
    const char *name;
    std::function<void(const std::string &file)> make; // puts the odd ziel.jpg in place
    const char *why;           // in the one stderr line; null: the file draws fine
    bool unprivileged = false; // run as a user that file permissions apply to
};

// A sanitizer build's options may name suppression files that nobody cannot
// read (a clone under /root): copies them into dir and returns the options,
// "NAME=value", pointing at the copies.
std::vector<std::string> readablesanitizeroptions(const std::string &dir)
{
    std::vector<std::string> out;
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char *v = std::getenv(name);
        if (v == nullptr)
            continue;
        std::string opts = v;
        const std::string key = "suppressions=";
        size_t at = opts.find(key);
        if (at != std::string::npos) {
            size_t from = at + key.size(), to = opts.find(':', from);
            std::string path =
                opts.substr(from, to == std::string::npos ? std::string::npos : to - from);
            std::string copy = dir + "/" + name + ".supp";
            xd::copyfile(path, copy);
            ::chmod(copy.c_str(), 0644);
            opts.replace(from, path.size(), copy);
        }
        out.push_back(std::string(name) + "=" + opts);
    }
    return out;
}

// Runs one case: start, first frame, the first moves of the win, close.
void hostilerun(const Hostile &c, bool reference, xd::Display &d, const std::string &display,
                double &refcpu, long long &refkb)
{
    const Assets &a = assets();
    std::string dir = workdir();
    c.make(dir + "/ziel.jpg");
    std::vector<std::string> argv; // {}: the game as launch() runs it
    if (c.unprivileged && geteuid() == 0) {
        // Root reads any file: run the game as nobody instead, from a copy of
        // the program in the (now world-readable) working directory.
        xd::copyfile(HOPSWAP_BIN, dir + "/hopswap");
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir + "/hopswap").c_str(), 0755);
        std::vector<std::string> asnobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                             "--clear-groups"};
        std::vector<std::string> probeargv = asnobody;
        probeargv.insert(probeargv.end(), {"test", "-x", dir + "/hopswap"});
        xd::Proc probe(probeargv);
        if (probe.wait(WAIT_MS) != 0) {
            note(std::string(c.name) +
                 ": NOT RUN: cannot run a program as nobody through "
                 "setpriv here (" +
                 oneline(probe.err()) + ")");
            fs::remove_all(dir);
            return;
        }
        argv = asnobody;
        argv.push_back("env");
        for (const std::string &v : readablesanitizeroptions(dir))
            argv.push_back(v);
        argv.push_back(dir + "/hopswap");
    }
    Game g(d, display, dir, argv);
    Looks looks(&a.czarnypx, c.why ? nullptr : &a.zielpx, &a.czerpx);
    looks.start();
    expectlooks(d, g.w, looks, std::string(c.name) + "-start");
    double cpu = cpums(g.p->pid());
    for (size_t i = 0; i < 6; i++) {
        std::string before = g.board;
        g.play(WINNING[i]);
        if (::testing::Test::HasFatalFailure())
            return;
        looks.move(before, g.board);
    }
    expectlooks(d, g.w, looks, std::string(c.name) + "-played");
    long long kb = g.p->peakkb();
    EXPECT_TRUE(g.p->running());
    EXPECT_EQ(g.close(), 0);
    std::string err = g.p->err();
    if (c.why) {
        // One line for the file, and for a missing one, one saying where it was looked for.
        const bool missing = std::string(c.why) == "No such file";
        const bool looked = err.find("hopswap: looked for the pictures in ") != std::string::npos;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1 + missing) << err;
        EXPECT_EQ(looked, missing) << err;
        EXPECT_NE(err.find("ziel.jpg"), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
    if (reference) {
        refcpu = cpu;
        refkb = kb;
    } else {
        EXPECT_LT(cpu - refcpu, 3 * 50.0) << "ms of CPU for three refusals";
        EXPECT_LT(kb - refkb, 20 * 1024) << "kB of extra peak memory";
    }
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%-28s cpu %6.1f ms (%+6.1f)  peak %6lld kB (%+6lld)  stderr: ", c.name, cpu,
                  cpu - refcpu, kb, kb - refkb);
    note(buf + oneline(err));
}

TEST(Reliability, HostileZielFilesAreRefusedCheaplyWhileTheGamePlaysOn)
{
    const Assets &a = assets();
    auto put = [](std::string data) {
        return [data](const std::string &f) { writefile(f, data); };
    };
    const std::vector<Hostile> cases = {
        {"good JPEG (reference)", [](const std::string &) {}, nullptr},
        {"missing", [](const std::string &f) { fs::remove(f); }, "No such file"},
        {"empty", put(""), "empty"},
        {"truncated JPEG", put(a.ziel.substr(0, a.ziel.size() / 2)), "JPEG"},
        {"random bytes", put("R" + randombytes(4095, 11)), "not a JPEG, PNG or BMP"},
        {"PNG named .jpg", put(pics::makepng(a.zielpx)), nullptr},
        {"BMP named .jpg", put(pics::makebmp(a.zielpx)), nullptr},
        {"a directory", [](const std::string &f) { fs::remove(f), fs::create_directory(f); },
         "directory"},
        {"no read permission", [](const std::string &f) { ::chmod(f.c_str(), 0); },
         "Permission denied", true},
        {"JPEG declaring 20000x20000", put(pics::jpegdeclaring(a.ziel, 20000, 20000)),
         "16 megapixels"},
        {"JPEG declaring 65500x65500", put(pics::jpegdeclaring(a.ziel, 65500, 65500)),
         "16 megapixels"},
        {"PNG declaring 100000x100000",
         put(pics::pngdeclaring(pics::makepng(a.zielpx), 100000, 100000)), "16 megapixels"},
        {"a FIFO", [](const std::string &f) { fs::remove(f), ::mkfifo(f.c_str(), 0644); },
         "regular file"},
        {"a symbolic link to itself",
         [](const std::string &f) { fs::remove(f), fs::create_symlink("ziel.jpg", f); },
         "symbolic links"},
        {"3 GiB sparse, JPEG start",
         [&a](const std::string &f) {
             writefile(f, a.ziel.substr(0, 2000));
             if (::truncate(f.c_str(), 3LL << 30) != 0)
                 throw std::runtime_error("truncate: " + std::string(std::strerror(errno)));
         },
         "larger than any picture"},
    };
    xd::Xvfb x;
    xd::Display d(x.display());
    double refcpu = 0;
    long long refkb = 0;
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            hostilerun(c, &c == &cases[0], d, x.display(), refcpu, refkb);
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// ======================================================================
// 2. Image files are read at every draw: a replaced file shows at once, and a
// file rewritten while the game reads it never upsets the game.
// ======================================================================

TEST(Reliability, AReplacedImageShowsAtTheNextDraw)
{
    const Assets &a = assets();
    xd::Xvfb x;
    xd::Display d(x.display());
    Game g(d, x.display(), workdir());
    Looks looks(&a.czarnypx, &a.zielpx, &a.czerpx);
    looks.start();
    waitlooks(d, g.w, looks, "replace-start");

    std::string blue =
        pics::makejpeg({CELLW, CELLH, std::vector<uint32_t>(CELLW * CELLH, 0x0000ff)});
    xd::Image bluepx = pics::jpegbytes(blue, "the blue JPEG");
    writefile(g.dir + "/czarny.new", blue);
    fs::rename(g.dir + "/czarny.new", g.dir + "/czarny.jpg");
    g.play(2); // green 2 -> 3: cell 3 gets ziel.jpg, cell 2 the (new) empty cell
    ASSERT_FALSE(HasFatalFailure());
    looks.piece[0] = &bluepx;
    looks.move(START, g.board);
    waitlooks(d, g.w, looks, "replace-blue");
    EXPECT_TRUE(cellshows(d.grab(g.w), 2, &bluepx));
    EXPECT_EQ(g.close(), 0);
    EXPECT_EQ(g.p->err(), "");
}

// Rewrites a file over and over, in short writes, until destroyed: the good
// picture, garbage of the same length, the first half of the picture.
struct Rewriter {
    std::atomic<bool> stop{false};
    std::atomic<long> count{0};
    std::thread t;

    Rewriter(const std::string &path, const std::string &good)
        : t([this, path, good] {
              const std::string junk = randombytes(good.size(), 5),
                                half = good.substr(0, good.size() / 2);
              for (long i = 0; !stop; i++) {
                  const std::string &s = i % 3 == 0 ? good : i % 3 == 1 ? junk : half;
                  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
                  if (fd < 0)
                      continue;
                  for (size_t at = 0; at < s.size();) {
                      ssize_t n = ::write(fd, s.data() + at, std::min<size_t>(256, s.size() - at));
                      if (n <= 0)
                          break;
                      at += size_t(n);
                  }
                  ::close(fd);
                  count++;
              }
          })
    {
    }
    ~Rewriter()
    {
        stop = true;
        t.join();
    }
};

TEST(Reliability, AnImageRewrittenWhileBeingReadNeverUpsetsTheGame)
{
    // czarny.jpg is read at the start and at every move (for the cell left
    // empty). A whole won game reads it 16 times; a few games make it ~130.
    const int games = 8;
    xd::Xvfb x;
    xd::Display d(x.display());
    long rewrites = 0;
    std::string errs;
    for (int round = 0; round < games && !HasFailure(); round++) {
        SCOPED_TRACE("game " + std::to_string(round + 1));
        std::string dir = workdir();
        auto writer = std::make_unique<Rewriter>(dir + "/czarny.jpg", assets().czarny);
        Game g(d, x.display(), dir);
        for (int k : WINNING) {
            g.play(k);
            if (HasFatalFailure())
                return;
            EXPECT_TRUE(g.p->running());
        }
        rewrites += writer->count;
        writer.reset();
        EXPECT_TRUE(g.p->running());
        EXPECT_EQ(g.close(), 0);
        EXPECT_EQ(g.p->partial(), "");
        std::string err = g.p->err();
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
        if (!err.empty()) {
            EXPECT_NE(err.find("czarny.jpg"), std::string::npos) << err;
        }
        errs += "\n             game " + std::to_string(round + 1) + ": " + oneline(err);
    }
    note("czarny.jpg rewritten " + std::to_string(rewrites) + " times during " +
         std::to_string(games) + " won games; their stderr:" + errs);
}

// ======================================================================
// 3, 4. Click storms, and closing at awkward moments.
// ======================================================================

// The last board among the lines the game printed (the start when none).
std::string lastboard(const std::vector<std::string> &lines)
{
    for (auto l = lines.rbegin(); l != lines.rend(); ++l)
        if (*l != WINLINE)
            return *l;
    return START;
}

// Presses at random points of the drawing area, 2-4 ms apart: 25% anywhere,
// 5% inside a random cell, 70% inside the cell of the next winning move when
// the board last seen is on the way to the win (else a random cell), so that
// the storm makes plenty of moves and often wins (and then keeps pressing).
// The seed fixes every random choice; which board a press meets depends on
// how fast the game keeps up.
struct Storm {
    std::mt19937 rng;
    std::map<std::string, int> next; // board on the way to the win -> cell to press

    explicit Storm(uint32_t seed) : rng(seed)
    {
        std::string b = START;
        for (int k : WINNING) {
            next[b] = k;
            b = *pressed(b, k);
        }
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    void press(xd::Display &d, xd::Window w, const std::string &seen)
    {
        int kind = pick(0, 99), x = pick(0, 519), y = pick(0, 279), k = pick(0, 6),
            dx = pick(0, CELLW - 1), dy = pick(0, CELLH - 1), gap = pick(2, 4);
        if (kind < 25) {
            d.click(w, x, y);
        } else {
            auto n = next.find(seen);
            if (kind >= 30 && n != next.end())
                k = n->second;
            d.click(w, cellleft(k) + dx, CELLTOP + dy);
        }
        sleepms(gap);
    }
};

uint32_t stormseed()
{
    const char *s = std::getenv("HOPSWAP_STORM_SEED");
    uint32_t seed = s && *s ? uint32_t(std::strtoul(s, nullptr, 0)) : std::random_device{}();
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::cout << "[ seed     ] " << seed << " (HOPSWAP_STORM_SEED=" << seed << " repeats it)"
              << std::endl;
    return seed;
}

TEST(Reliability, AClickStormOnlyEverMakesLegalMoves)
{
    uint32_t seed = stormseed();
    xd::Xvfb x;
    xd::Display d(x.display());
    Game g(d, x.display(), workdir());
    const Assets &a = assets();
    Looks looks(&a.czarnypx, &a.zielpx, &a.czerpx);
    looks.start();
    waitlooks(d, g.w, looks, "storm-start");

    Storm storm(seed);
    std::vector<std::string> lines;
    long long t0 = nowms();
    for (int i = 0; i < 1500; i++) {
        storm.press(d, g.w, lastboard(lines));
        while (auto l = g.p->line(0))
            lines.push_back(*l);
        ASSERT_TRUE(g.p->running()) << "died after press " << i + 1 << ": " << g.p->err();
    }
    long long storm_ms = nowms() - t0;
    while (!g.p->quiet(1000))
        while (auto l = g.p->line(0))
            lines.push_back(*l);
    EXPECT_EQ(checktrace(lines, true), "") << "seed " << seed;
    // The window shows the last board.
    std::string last = START;
    for (const std::string &l : lines)
        if (l != WINLINE)
            last = l;
    Looks end(&a.czarnypx, &a.zielpx, &a.czerpx);
    for (int k = 0; k < 7; k++)
        end.draw(k, last[k]);
    waitlooks(d, g.w, end, "storm-end");
    EXPECT_EQ(g.close(), 0);
    for (const std::string &l : restlines(*g.p))
        lines.push_back(l);
    EXPECT_EQ(g.p->partial(), "");
    EXPECT_EQ(checktrace(lines, true), "") << "seed " << seed;
    EXPECT_EQ(g.p->err(), "");
    size_t wins = size_t(std::count(lines.begin(), lines.end(), WINLINE));
    note("storm of 1500 presses in " + std::to_string(storm_ms) +
         " ms: " + std::to_string(lines.size() - wins) + " moves, " + std::to_string(wins) +
         " win lines, last board " + last);
}

struct Awkward {
    const char *name;
    bool big;       // ziel.jpg is a 3000x3000 picture, slow to decode
    bool waitframe; // wait for the first frame before pressing
    int presses;    // storm presses (cell 2 when 1)
    int closeafter; // close after this many presses, then keep pressing
};

TEST(Reliability, ClosingAtAwkwardMomentsEndsCleanly)
{
    uint32_t seed = stormseed();
    const std::vector<Awkward> cases = {
        {"in the middle of a storm", false, true, 600, 300},
        {"while the first frame's pictures decode", true, false, 0, 0},
        {"right after a press, while its picture decodes", true, true, 1, 1},
        {"in a storm while pictures decode", true, true, 60, 30},
    };
    xd::Xvfb x;
    xd::Display d(x.display());
    for (const Awkward &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = workdir();
        if (c.big)
            writefile(dir + "/ziel.jpg", bigjpeg());
        Game g(d, x.display(), dir);
        if (c.waitframe) {
            const Assets &a = assets();
            Looks looks(&a.czarnypx, nullptr, &a.czerpx); // ziel cells: not checked here
            for (int k = 3; k < 7; k++)
                looks.draw(k, START[k]);
            waitlooks(d, g.w, looks, std::string("close-") + c.name);
        }
        Storm storm(seed);
        std::vector<std::string> lines;
        long long closed = 0;
        for (int i = 0; i < c.presses || i == 0; i++) {
            if (i == c.closeafter) {
                d.close(g.w);
                closed = nowms();
            }
            if (i >= c.presses)
                break;
            try {
                if (c.presses == 1)
                    g.click(2);
                else
                    storm.press(d, g.w, lastboard(lines));
            } catch (const std::exception &) {
                break; // the window is gone
            }
            while (auto l = g.p->line(0))
                lines.push_back(*l);
        }
        if (!closed) {
            d.close(g.w);
            closed = nowms();
        }
        EXPECT_EQ(g.p->wait(WAIT_MS), 0) << g.p->err();
        long long ended = nowms() - closed;
        for (const std::string &l : restlines(*g.p))
            lines.push_back(l);
        EXPECT_EQ(g.p->partial(), "");
        EXPECT_EQ(checktrace(lines, false), "") << "seed " << seed;
        EXPECT_EQ(g.p->err(), "");
        note(std::string(c.name) + ": ended " + std::to_string(ended) + " ms after the close, " +
             std::to_string(lines.size()) + " lines printed");
    }
}

// ======================================================================
// 5. Standard output: a file, and a pipe nobody reads any more.
// ======================================================================

TEST(Reliability, StandardOutputToAFileHoldsExactlyTheLines)
{
    xd::Xvfb x;
    xd::Display d(x.display());
    std::string dir = workdir(), out = dir + "/stdout.txt";
    {
        Game g(d, x.display(), dir, {}, xd::Stdout::file, out);
        std::string want, board = START;
        std::vector<int> clicks = WINNING;
        clicks.push_back(0); // after the win: one more win line
        for (int k : clicks) {
            if (auto n = pressed(board, k)) {
                board = *n;
                want += board + "\n";
            }
            if (board == WON)
                want += WINLINE + "\n";
            g.click(k);
            long long end = nowms() + WAIT_MS;
            while (xd::readfile(out).size() < want.size() && nowms() < end)
                sleepms(10);
            ASSERT_EQ(xd::readfile(out), want) << "after clicking cell " << k;
        }
        EXPECT_EQ(g.close(), 0);
        EXPECT_EQ(xd::readfile(out), want);
        EXPECT_EQ(g.p->err(), "");
    }
}

TEST(Reliability, AMoveWithTheOutputPipeClosedEndsByBrokenPipe)
{
    xd::Xvfb x;
    xd::Display d(x.display());
    Game g(d, x.display(), workdir(), {}, xd::Stdout::closedpipe);
    const Assets &a = assets();
    Looks looks(&a.czarnypx, &a.zielpx, &a.czerpx);
    looks.start();
    waitlooks(d, g.w, looks, "closedpipe-start");
    ASSERT_TRUE(g.p->running()) << "nothing has been written yet";
    g.click(2);
    EXPECT_EQ(g.p->wait(WAIT_MS), 128 + SIGPIPE) << g.p->err();
    note("closed pipe: stderr: " + oneline(g.p->err()));
}

// ======================================================================
// 6. A display that goes away (no display at the start: game_test.cpp).
// ======================================================================

TEST(Reliability, ADisplayThatGoesAwayEndsTheGameWithOneLine)
{
    struct Gone {
        const char *name;
        bool big;    // a 3000x3000 ziel.jpg
        int presses; // presses (storm, or cell 2 when 1) just before the server goes
    };
    const std::vector<Gone> cases = {
        {"while the game waits", false, 0},
        {"while a picture decodes", true, 1},
        {"during a click storm", false, 40},
    };
    uint32_t seed = stormseed();
    for (const Gone &c : cases) {
        SCOPED_TRACE(c.name);
        auto x = std::make_unique<xd::Xvfb>();
        std::string dir = workdir();
        if (c.big)
            writefile(dir + "/ziel.jpg", bigjpeg());
        std::optional<int> status;
        std::string err;
        {
            auto d = std::make_unique<xd::Display>(x->display());
            Game g(*d, x->display(), dir);
            const Assets &a = assets();
            Looks looks(&a.czarnypx, c.big ? nullptr : &a.zielpx, &a.czerpx);
            for (int k = c.big ? 3 : 0; k < 7; k++)
                looks.draw(k, START[k]);
            waitlooks(*d, g.w, looks, std::string("gone-") + c.name);
            Storm storm(seed);
            std::vector<std::string> lines;
            for (int i = 0; i < c.presses; i++) {
                c.presses == 1 ? g.click(2) : storm.press(*d, g.w, lastboard(lines));
                while (auto l = g.p->line(0))
                    lines.push_back(*l);
            }
            d.reset(); // the test's own connection goes first
            x->kill();
            status = g.p->wait(WAIT_MS);
            err = g.p->err();
            for (const std::string &l : restlines(*g.p))
                lines.push_back(l);
            EXPECT_EQ(g.p->partial(), "");
            EXPECT_EQ(checktrace(lines, false), "") << "seed " << seed;
        }
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("lost the connection to the display"), std::string::npos) << err;
        note(std::string(c.name) + ": status " + (status ? std::to_string(*status) : "none") +
             ", stderr: " + oneline(err));
    }
}

} // namespace
