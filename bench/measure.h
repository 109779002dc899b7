// measure.h: the benchmark runner's instruments (run.cpp, for the desktop and for
// the Windows build under Wine): the clock, medians and percentiles, /proc
// readings of a process's memory and CPU, the X side (a program started on the
// private X server, the moment its first complete frame is there, presses), and
// the lines of the report. The X server and the programs go through the
// end-to-end tests' driver (tests/e2e/xdriver.h).
#pragma once

#include "xdriver.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// ---- basics

long long nowns(); // nanoseconds of CLOCK_MONOTONIC (what steady_clock reads on Linux)
long long sincens(std::chrono::steady_clock::time_point t); // the same clock's reading of t
void sleepns(long long ns);
int pollms(long long ns); // a poll() timeout in whole milliseconds, rounded up
[[noreturn]] void fail(const std::string &msg);     // throws std::runtime_error
std::string readtext(const std::string &path);      // "" when it cannot be read
double median(std::vector<double> v);               // NAN when empty
double percentile(std::vector<double> v, double p); // nearest rank; NAN when empty
std::string fmt(double v, int decimals);            // "n/a" for NAN
std::string fmtcount(double v);                     // 1,234,567

// ---- a process's memory and CPU, from /proc

long statusfield(pid_t pid, const char *name); // a kB field of /proc/PID/status; -1 if none

struct cpustate {
    double statsec = 0;  // utime+stime of /proc/PID/stat, in seconds (clock ticks)
    double schedsec = 0; // sum over threads of /proc/PID/task/*/schedstat run time
    long switches = 0;   // voluntary+involuntary context switches over threads
    int threads = 0;
};
cpustate cpuof(pid_t pid);

// The whole machine's CPU time from /proc/stat, in ticks: everything, busy, stolen.
struct cpuwide {
    double total = 0, busy = 0, steal = 0;
};
cpuwide machinecpu();
// "- the whole machine during the run: X % busy, Y % stolen ...": between two readings.
std::string machineline(const cpuwide &before, const cpuwide &after);

// ---- the X side

const int CREDITW = 8 * 61; // the credit line's 61 characters of 8 pixels

// A program under test, started in dir on the X server (argv, with extra
// environment entries), its stdout a pipe the runner reads, its stderr kept
// and passed on at the end.
struct child {
    xd::Proc p;
    std::string name;

    child(const std::vector<std::string> &argv, const std::string &dir,
          const std::vector<std::string> &env);
    ~child(); // kills it if it still runs
    child(const child &) = delete;
    child &operator=(const child &) = delete;

    // Waits for the exit; kills after the timeout. True if it exited by itself.
    bool waitexit(int timeoutms);
};

// What the game's start screen shows, drawn from the pictures of one folder:
// each cell's centre column as the game stretches its picture into the cell
// (picture.h: the nearest pixel to the centre of each pixel of the cell), from
// the picture decoded as the tests decode it (libjpeg, tests/support/pictures.h),
// and how far a drawn column may lie from it. For pictures of the cell's size:
// each pixel within 6 levels in each channel. For larger ones, which a build may
// also decode at a reduced scale or resample more smoothly: the column's pixels
// within 16 levels on average (of each pixel's largest channel difference). For
// the benchmark's photos, libjpeg-turbo's reduced scales, and box, bilinear or
// Lanczos resampling, lie at most 11 from the nearest pixel on average; a cell
// not yet drawn (black, or the grey root) lies 48 or more from each of them.
struct startscreen {
    std::vector<unsigned> col[7];
    bool large = false;
};
startscreen startscreenof(const std::string &dir);

struct xside {
    xd::Display &d;
    std::string display;

    // Paints the root window grey: a window not yet painted shows grey, neither
    // black nor a cell.
    xside(xd::Display &disp, const std::string &name);

    // The game's start screen is there: the credit rows hold white pixels and
    // nothing but black and white, and each cell's centre column matches its
    // picture. The yardstick's black frame: those same regions are black.
    bool gameframe(xd::Window w, const startscreen &s);
    bool blackframe(xd::Window w);

    // Starts argv in dir, with DISPLAY and env, listening for its window's map
    // from before it starts.
    std::unique_ptr<child> start(const std::vector<std::string> &argv, const std::string &dir,
                                 const std::vector<std::string> &env = {});

    // Waits for the child's window to be mapped and then for its first complete
    // frame (the game's start screen s, or with none the black frame), checking
    // about every millisecond. Returns the window, and the times (ms after the
    // child's fork) of the map and of the frame. Throws when it does not come
    // within 30 s.
    xd::Window firstframe(child &ch, const startscreen *s, double &mapms, double &framems);

    // Presses the left button at (x, y) of the window; returns the time
    // (nowns) when the X server has taken the press.
    long long press(xd::Window w, int x, int y);
    void release();
    void close(xd::Window w);
};

// ---- the game

extern const int winning[15]; // the cells pressed in one winning game

// The board after a press on cell k: the piece there goes to the empty cell.
void play(int (&b)[7], int k);
std::string traceof(const int (&b)[7]); // the trace line of a board

// ---- the report

std::string cpumodel();
std::string firstline(const char *cmd); // a command's output on one line, or ""
std::string utcnow();
std::string loadavg(); // the 1, 5 and 15 minute load averages
std::string verdict(bool ok);

// The game's three pictures, by file name.
extern const char *const pictures[3];

// A scratch folder holding the game's three pictures, copied from assets.
std::string picturefolder(const std::string &assets);
void removepicturefolder(const std::string &dir);

// The report's head: its title, then the date, the machine, the command, the
// lines given (each "- ...\n"), and the versions of the packages named.
std::string reporthead(const std::string &title, const std::string &command,
                       const std::string &lines, const std::string &packages);

// Prints the table and its details, and writes them under the head to out
// (unless out is empty), saying so on stderr as prog. The file's sections
// (below) are kept.
void report(const std::string &head, const std::string &table, const std::string &out,
            const char *prog);

// A section of a results file, after its main table: from its heading ("##
// ...") to the next section's or the end, an introduction, one table row per
// commit measured and one line of details per commit. Each run replaces the
// introduction and its own commit's row and details and keeps the other
// commits' (so that the rows before and after a change stay side by side);
// the rest of the file is kept. row and details each begin with the commit in
// backquotes. Prints the section and writes it to out (unless out is empty).
void reportsection(const std::string &heading, const std::string &intro, const std::string &header,
                   const std::string &row, const std::string &details, const std::string &out,
                   const char *prog);

} // namespace bench
