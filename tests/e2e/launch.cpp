// launch.cpp: the program under test, started (launch.h). Compiled into each test
// program, with its definitions.
#include "launch.h"

#include "pictures.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

const Program &program()
{
#ifdef HOPSWAP_WINE_EXE
    // Wine's own notes on stderr (fixmes, the missing 32-bit half) are not the game's.
    static const Program p{
        {"wine", HOPSWAP_WINE_EXE}, {"WINEPREFIX=" HOPSWAP_WINEPREFIX, "WINEDEBUG=-all"}, true};
#else
    static const Program p{{HOPSWAP_BIN}, {}, false};
#endif
    return p;
}

#ifdef HOPSWAP_WINEPREFIX
std::vector<std::string> winevariant(const std::string &name)
{
    return {"WINEPREFIX=" HOPSWAP_WINEPREFIX "-" + name};
}
#endif

namespace {

// When a process started, in clock ticks since the machine did; -1 once it has
// ended (a zombie too), or when /proc does not say.
long long startticks(const std::string &pid)
{
    std::string stat;
    try {
        stat = pics::readfile("/proc/" + pid + "/stat");
    } catch (const std::runtime_error &) {
        return -1;
    }
    // After the command in parentheses: the state (field 3), and 19 fields on, the
    // start time (field 22).
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, f;
    fields >> state;
    for (int i = 4; i <= 22 && fields >> f; i++) {
    }
    return state == "Z" || !fields ? -1 : std::atoll(f.c_str());
}

// A process of a Wine prefix, as /proc shows it.
struct Wineproc {
    std::string pid, prefix, display, cmd;
    long long since; // startticks()
};

// The live processes of the Wine prefixes whose paths begin with `prefix`.
std::vector<Wineproc> wineprocs(const std::string &prefix)
{
    std::vector<Wineproc> found;
    DIR *proc = opendir("/proc");
    for (dirent *e; proc && (e = readdir(proc));) {
        Wineproc w{e->d_name, "", "", "", 0};
        if (w.pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string env;
        try {
            env = pics::readfile("/proc/" + w.pid + "/environ");
            w.cmd = pics::readfile("/proc/" + w.pid + "/cmdline");
        } catch (const std::runtime_error &) {
            continue; // gone, or not ours to read
        }
        std::istringstream vars(env);
        for (std::string v; std::getline(vars, v, '\0');) {
            if (v.compare(0, 11, "WINEPREFIX=") == 0)
                w.prefix = v.substr(11);
            if (v.compare(0, 8, "DISPLAY=") == 0)
                w.display = v.substr(8);
        }
        if (w.prefix.compare(0, prefix.size(), prefix) != 0 || w.prefix.empty())
            continue;
        while (!w.cmd.empty() && w.cmd.back() == '\0')
            w.cmd.pop_back();
        for (char &c : w.cmd)
            if (c == '\0')
                c = ' ';
        if ((w.since = startticks(w.pid)) >= 0)
            found.push_back(w);
    }
    if (proc)
        closedir(proc);
    return found;
}

// The prefix a start in this environment runs in: its last WINEPREFIX.
std::string prefixof(const std::vector<std::string> &env)
{
    std::string prefix;
    for (const std::string &v : env)
        if (v.compare(0, 11, "WINEPREFIX=") == 0)
            prefix = v.substr(11);
    return prefix;
}

// Wine's desktop process for a prefix's default desktop, the one every program of
// the prefix shares: the first program that needs a window starts it, on that
// program's display, and it ends at once when its X server goes, or about a second
// after the last program of the desktop has ended. One that came up without its
// X11 driver (its X server gone, or going, while it started) stays as long as
// programs keep coming, and every one of them fails to make a window. So a Wine
// start first waits, up to 5 s, for the desktop processes of earlier cases to
// have ended: those started before its X server (xserver, a pid; 0 for a start
// on no X server of the test's: all of them). A display's name tells nothing
// here: the next X server is often given the number the last one had.
void waitdesktops(const std::string &prefix, pid_t xserver)
{
    const long long after = xserver > 0 ? startticks(std::to_string(xserver)) : -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        bool earlier = false;
        for (const Wineproc &w : wineprocs(prefix))
            earlier = earlier || (w.prefix == prefix &&
                                  w.cmd == "C:\\windows\\system32\\explorer.exe /desktop" &&
                                  (after < 0 || w.since <= after));
        if (!earlier || std::chrono::steady_clock::now() > end)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::unique_ptr<xd::Proc> start(const std::string &display, pid_t xserver, const Launch &how)
{
    std::vector<std::string> env{display.empty() ? "DISPLAY" : "DISPLAY=" + display,
                                 "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "GDK_SCALE",
                                 "SDL_MOUSE_DOUBLE_CLICK_TIME", "SDL_MOUSE_DOUBLE_CLICK_RADIUS",
                                 // English, unless a case asks for a language
                                 "LANG=C.UTF-8", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    env.insert(env.end(), program().env.begin(), program().env.end());
    env.insert(env.end(), how.env.begin(), how.env.end());
    const std::string prefix = prefixof(env);
    if (!prefix.empty())
        waitdesktops(prefix, xserver);
    return std::make_unique<xd::Proc>(how.argv.empty() ? program().argv : how.argv, how.dir, env,
                                      how.out, how.outfile, how.closefds);
}

} // namespace

std::unique_ptr<xd::Proc> launch(const xd::Xvfb &x, const Launch &how)
{
    return start(x.display(), x.pid(), how);
}

std::unique_ptr<xd::Proc> launch(const std::string &display, const Launch &how)
{
    return start(display, 0, how);
}

std::string workdir(const std::vector<int> &present)
{
    const std::string dir = xd::tempdir();
    for (int v : present)
        xd::copyfile(std::string(ASSETS_DIR) + "/" + pics::FILES[v], dir + "/" + pics::FILES[v]);
    return dir;
}

std::string wineprocesses()
{
#ifdef HOPSWAP_WINEPREFIX
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    std::string out;
    for (const Wineproc &w : wineprocs(HOPSWAP_WINEPREFIX))
        out += "  " + w.pid + ", " +
               std::to_string(int(uptime - double(w.since) / double(sysconf(_SC_CLK_TCK)))) +
               " s, " + (w.display.empty() ? std::string("no DISPLAY") : "DISPLAY=" + w.display) +
               ", " + w.cmd + " (" + w.prefix + ")\n";
    return out;
#else
    return "";
#endif
}

#ifdef HOPSWAP_WINEPREFIX
void restartwineserver()
{
    for (const char *arg : {"-k", "-w", "-p120"})
        xd::Proc({"wineserver", arg}, "",
                 {"WINEPREFIX=" HOPSWAP_WINEPREFIX, "WINEDEBUG=-all", "DISPLAY"})
            .wait(60000);
}
#endif
