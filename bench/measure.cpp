// measure.cpp: the benchmark runner's instruments: the clock, medians and
// percentiles, /proc readings of a child's memory and CPU, the X side (a program
// started on the private X server, its first complete frame, presses), and the
// lines of the report.
#include "measure.h"
#include "pictures.h"
#include "puzzle.h"

#include <sys/utsname.h>

#include <cstdio>
#include <iostream>
#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

// ------------------------------------------------------------------ basics ---

// Nanoseconds of CLOCK_MONOTONIC (what steady_clock reads on Linux).
long long nowns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The same clock's reading of a time point (the driver's Proc::started()).
long long sincens(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void sleepns(long long ns)
{
    if (ns > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// A poll() timeout in whole milliseconds, rounded up.
int pollms(long long ns) { return ns <= 0 ? 0 : static_cast<int>((ns + 999999) / 1000000); }

[[noreturn]] void fail(const std::string &msg) { throw std::runtime_error(msg); }

std::string readtext(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::max<size_t>(rank, 1) - 1];
}

std::string fmt(double v, int decimals)
{
    if (std::isnan(v))
        return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string fmtcount(double v)
{
    if (std::isnan(v))
        return "n/a";
    std::string s = std::to_string(static_cast<long long>(std::llround(v)));
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return s;
}

// --------------------------------------------------- a child's memory and CPU ---

long statusfield(pid_t pid, const char *name) // kB fields of /proc/PID/status
{
    std::istringstream s(readtext("/proc/" + std::to_string(pid) + "/status"));
    std::string l;
    size_t n = std::strlen(name);
    while (std::getline(s, l))
        if (l.compare(0, n, name) == 0 && l.size() > n && l[n] == ':')
            return std::atol(l.c_str() + n + 1);
    return -1;
}

cpustate cpuof(pid_t pid)
{
    cpustate c;
    std::string st = readtext("/proc/" + std::to_string(pid) + "/stat");
    size_t rp = st.rfind(')');
    if (rp != std::string::npos) {
        std::istringstream s(st.substr(rp + 2));
        std::vector<std::string> f;
        std::string w;
        while (s >> w)
            f.push_back(w);
        // after "pid (comm) ": state is field 3, so utime (14) is f[11], stime (15) f[12]
        if (f.size() > 12)
            c.statsec = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) /
                        static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string t = dir + "/" + e->d_name;
            c.schedsec += std::atof(readtext(t + "/schedstat").c_str()) / 1e9;
            std::istringstream s(readtext(t + "/status"));
            std::string l;
            while (std::getline(s, l))
                if (l.find("ctxt_switches:") != std::string::npos)
                    c.switches += std::atol(l.c_str() + l.find(':') + 1);
            c.threads++;
        }
        closedir(d);
    }
    return c;
}

// ----------------------------------------------------------------- the X side ---

namespace {

// A picture's centre column as the game stretches it into a 51x81 cell: the
// nearest pixel to the centre of each of the cell's pixels (picture.h), from
// the picture decoded as the tests decode it (libjpeg, tests/support/pictures.h).
std::vector<unsigned> centrecolumn(const pics::Image &im)
{
    const int W = 51, H = 81;
    std::vector<unsigned> col;
    for (int y = 0; y < H; y++)
        col.push_back(im.at(static_cast<int>((2LL * 25 + 1) * im.w / (2 * W)),
                            static_cast<int>((2LL * y + 1) * im.h / (2 * H))));
    return col;
}

// The largest of the three channels' differences between two pixels.
int apart(unsigned a, unsigned b)
{
    int most = 0;
    for (int s = 0; s < 24; s += 8)
        most = std::max(most, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    return most;
}

// A drawn column matches the expected one (startscreen says how).
bool matches(const std::vector<uint32_t> &got, const std::vector<unsigned> &want, bool large)
{
    if (got.size() != want.size())
        return false;
    int sum = 0;
    for (size_t i = 0; i < got.size(); i++) {
        int d = apart(got[i], want[i]);
        if (!large && d > 6)
            return false;
        sum += d;
    }
    return !large || sum <= 16 * static_cast<int>(got.size());
}

} // namespace

startscreen startscreenof(const std::string &dir)
{
    const pics::Image green = pics::jpeg(dir + "/ziel.jpg"), red = pics::jpeg(dir + "/czer.jpg"),
                      none = pics::jpeg(dir + "/czarny.jpg");
    startscreen s;
    for (const pics::Image *im : {&green, &red, &none})
        if (im->w != 51 || im->h != 81)
            s.large = true;
    for (int k = 0; k < 7; k++)
        s.col[k] = centrecolumn(k < 3 ? green : k == 3 ? none : red);
    return s;
}

child::child(const std::vector<std::string> &argv, const std::string &dir,
             const std::vector<std::string> &env)
    : p(argv, dir, env), name(argv.back().substr(argv.back().rfind('/') + 1))
{
}

child::~child()
{
    p.kill(SIGKILL);
    p.wait(5000);
    std::string err = p.err();
    if (!err.empty())
        std::fprintf(stderr, "\n[stderr of %s, pid %d]\n%s", name.c_str(), int(p.pid()),
                     err.c_str());
}

bool child::waitexit(int timeoutms)
{
    std::optional<int> st = p.wait(timeoutms);
    if (!st) {
        p.kill(SIGKILL);
        p.wait(5000);
        return false;
    }
    if (*st != 0)
        std::fprintf(stderr, "\nbench: %s (pid %d) ended with status %d\n", name.c_str(),
                     int(p.pid()), *st);
    return true;
}

xside::xside(xd::Display &disp, const std::string &name) : d(disp), display(name)
{
    // A grey root: a window not yet painted shows grey, neither black nor a cell.
    d.rootcolor(0x808080);
}

// The regions every check reads, the same for the game and the yardstick: the
// credit rows, then each cell's centre column (the last drawn first).
bool xside::gameframe(xd::Window w, const startscreen &s)
{
    xd::Image t = d.peek(w, {0, 0, CREDITW, 8});
    if (t.empty())
        return false;
    bool white = false;
    for (uint32_t p : t.px) {
        if (p == 0xffffff)
            white = true;
        else if (p != 0)
            return false;
    }
    if (!white)
        return false;
    for (int k : {6, 0, 1, 2, 3, 4, 5})
        if (!matches(d.peek(w, {75 + 60 * k, 100, 1, 81}).px, s.col[k], s.large))
            return false;
    return true;
}
bool xside::blackframe(xd::Window w)
{
    xd::Image t = d.peek(w, {0, 0, CREDITW, 8});
    if (t.empty())
        return false;
    for (uint32_t p : t.px)
        if (p != 0)
            return false;
    for (int k : {6, 0, 1, 2, 3, 4, 5}) {
        xd::Image c = d.peek(w, {75 + 60 * k, 100, 1, 81});
        if (c.px.size() != 81)
            return false;
        for (uint32_t p : c.px)
            if (p != 0)
                return false;
    }
    return true;
}

// Starts prog in dir, listening for its window's map from before it starts.
std::unique_ptr<child> xside::start(const std::vector<std::string> &argv, const std::string &dir,
                                    const std::vector<std::string> &env)
{
    d.watchmaps();
    std::vector<std::string> e{"DISPLAY=" + display};
    e.insert(e.end(), env.begin(), env.end());
    return std::make_unique<child>(argv, dir, e);
}

// Waits for the child's window to be mapped and then for its first complete
// frame, checking about every millisecond. Returns the window, and the times
// (ms after the child's fork) of the map and of the frame.
xd::Window xside::firstframe(child &ch, const startscreen *s, double &mapms, double &framems)
{
    const long long t0 = sincens(ch.p.started()), period = 1000000, end = t0 + 30000000000LL;
    xd::Window w = 0;
    long long next = nowns();
    for (;;) {
        if (w == 0) {
            w = d.mapped(ch.p.pid(), pollms(next - nowns()));
            // Not a window smaller than the drawing area: Wine also maps a 1x1
            // one for the input method.
            if (w != 0 && (d.size(w).first < 520 || d.size(w).second < 280))
                w = 0;
            else if (w != 0)
                mapms = double(nowns() - t0) / 1e6;
        }
        if (w != 0 && (s ? gameframe(w, *s) : blackframe(w))) {
            framems = double(nowns() - t0) / 1e6;
            return w;
        }
        if (!ch.p.running())
            fail("the program exited (status " + std::to_string(ch.p.wait(0).value_or(-1)) +
                 ") before showing its first frame");
        if (nowns() > end)
            fail(std::string(w ? "no complete first frame" : "no window") + " within 30 s");
        next += period;
        long long now = nowns();
        if (next < now)
            next = now;
        if (w != 0)
            sleepns(next - now);
    }
}

// Presses the left button at (x, y) of the window; returns when the X server
// has taken the press.
long long xside::press(xd::Window w, int x, int y)
{
    d.press(w, x, y);
    return nowns();
}
void xside::release() { d.release(1); }
void xside::close(xd::Window w) { d.close(w); }

// ----------------------------------------------------------------- the game ---

// The tests' first winning game (tests/support/puzzle.h).
const int winning[15] = {PUZZLE_FIRSTCELLS};

// The board after a press on cell k: the piece there goes to the empty cell.
void play(int (&b)[7], int k)
{
    int e = int(std::find(b, b + 7, 0) - b);
    if (b[k] != 0 && std::abs(k - e) <= 2 && k != e)
        std::swap(b[k], b[e]);
}

std::string traceof(const int (&b)[7])
{
    std::string s;
    for (int v : b)
        s += char('0' + v);
    return s;
}

// ------------------------------------------------------------------ report ---

std::string cpumodel()
{
    std::istringstream s(readtext("/proc/cpuinfo"));
    std::string l;
    while (std::getline(s, l))
        if (l.compare(0, 10, "model name") == 0)
            return l.substr(l.find(':') + 2);
    return "unknown";
}

// One line of a command's output, or "" (for the record in results.md only).
std::string firstline(const char *cmd)
{
    std::string out;
    if (FILE *f = popen(cmd, "r")) {
        char b[256];
        while (std::fgets(b, sizeof b, f))
            out += b;
        pclose(f);
    }
    for (char &c : out)
        if (c == '\n')
            c = ',';
    while (!out.empty() && (out.back() == ',' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string utcnow()
{
    time_t t = time(nullptr);
    char b[64];
    strftime(b, sizeof b, "%Y-%m-%d %H:%M UTC", gmtime(&t));
    return b;
}

cpuwide machinecpu()
{
    std::istringstream s(readtext("/proc/stat"));
    std::string cpu;
    double v[10] = {};
    s >> cpu;
    for (double &f : v)
        s >> f;
    // user nice system idle iowait irq softirq steal guest guest_nice
    cpuwide c;
    for (int i = 0; i < 8; i++)
        c.total += v[i];
    c.busy = c.total - v[3] - v[4];
    c.steal = v[7];
    return c;
}

std::string loadavg()
{
    std::istringstream s(readtext("/proc/loadavg"));
    std::string a, b, c;
    s >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string machineline(const cpuwide &before, const cpuwide &after)
{
    double total = after.total - before.total;
    return "- the whole machine during the run: " +
           fmt(100 * (after.busy - before.busy) / total, 1) + " % busy, " +
           fmt(100 * (after.steal - before.steal) / total, 1) +
           " % stolen by the hypervisor (of all cores' time, from /proc/stat)";
}

std::string verdict(bool ok) { return ok ? "PASS" : "**MISS**"; }

const char *const pictures[3] = {"ziel.jpg", "czer.jpg", "czarny.jpg"};

std::string picturefolder(const std::string &assets)
{
    char tmpl[] = "/tmp/bench-hopswap-XXXXXX";
    if (!mkdtemp(tmpl))
        fail("mkdtemp");
    std::string dir = tmpl;
    for (const char *f : pictures) {
        std::string data = readtext(assets + "/" + f);
        if (data.empty())
            fail("cannot read " + assets + "/" + f);
        std::ofstream(dir + "/" + f, std::ios::binary) << data;
    }
    return dir;
}

void removepicturefolder(const std::string &dir)
{
    for (const char *f : pictures)
        unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

std::string reporthead(const std::string &title, const std::string &command,
                       const std::string &lines, const std::string &packages)
{
    utsname u;
    uname(&u);
    std::ostringstream md;
    md << "# " << title << "\n\n"
       << "- date: " << utcnow() << "\n"
       << "- machine: `" << u.machine << "`, " << cpumodel() << ", "
       << sysconf(_SC_NPROCESSORS_ONLN) << " cores\n"
       << "- command: `" << command << "`\n"
       << lines << "- packages: "
       << firstline(
              ("dpkg-query -W -f '${Package} ${Version}\\n' " + packages + " 2>/dev/null").c_str())
       << "\n";
    return md.str();
}

namespace {

// The file's text before its sections (all of it when there is none), and
// each section from its heading on, in order.
std::pair<std::string, std::vector<std::string>> splitsections(const std::string &text)
{
    std::vector<std::string> sections;
    size_t at = text.find("\n## ");
    const std::string main = at == std::string::npos ? text : text.substr(0, at + 1);
    while (at != std::string::npos) {
        const size_t next = text.find("\n## ", at + 1);
        sections.push_back(
            text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return {main, sections};
}

void writefile(const std::string &out, const std::string &text, const char *prog)
{
    std::ofstream f(out);
    f << text;
    if (!f)
        fail("cannot write " + out);
    std::fprintf(stderr, "%s: wrote %s\n", prog, out.c_str());
}

// The commit a row or details line is of: what its first backquotes hold.
std::string commitof(const std::string &line)
{
    size_t a = line.find('`'), b = a == std::string::npos ? a : line.find('`', a + 1);
    return b == std::string::npos ? "" : line.substr(a + 1, b - a - 1);
}

} // namespace

void report(const std::string &head, const std::string &table, const std::string &out,
            const char *prog)
{
    std::cout << "\n" << table << std::flush;
    if (out.empty())
        return;
    std::string text = head + table;
    for (const std::string &section : splitsections(readtext(out)).second)
        text += "\n" + section;
    writefile(out, text, prog);
}

void reportsection(const std::string &heading, const std::string &intro, const std::string &header,
                   const std::string &row, const std::string &details, const std::string &out,
                   const char *prog)
{
    const std::string mine = commitof(row);
    std::vector<std::string> rows, lines, others;
    std::string before;
    if (!out.empty()) {
        auto [rest, sections] = splitsections(readtext(out));
        before = rest;
        for (const std::string &section : sections) {
            if (section.compare(0, heading.size() + 1, heading + "\n") != 0) {
                others.push_back(section);
                continue;
            }
            std::istringstream s(section);
            std::string l;
            while (std::getline(s, l))
                if (l.compare(0, 3, "| `") == 0 && commitof(l) != mine)
                    rows.push_back(l);
                else if (l.compare(0, 3, "- `") == 0 && commitof(l) != mine)
                    lines.push_back(l);
        }
    }
    rows.push_back(row);
    lines.push_back(details);
    std::ostringstream t;
    t << heading << "\n\n" << intro << "\n" << header;
    for (const std::string &r : rows)
        t << r << "\n";
    t << "\n";
    for (const std::string &l : lines)
        t << l << "\n";
    std::cout << "\n" << t.str() << std::flush;
    if (out.empty())
        return;
    while (!before.empty() && before.back() == '\n')
        before.pop_back();
    std::string text = before;
    for (std::string section : others) {
        while (!section.empty() && section.back() == '\n')
            section.pop_back();
        text += (text.empty() ? "" : "\n\n") + section;
    }
    writefile(out, text + (text.empty() ? "" : "\n\n") + t.str(), prog);
}

} // namespace bench
