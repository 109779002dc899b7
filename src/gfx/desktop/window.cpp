// window.cpp: the desktop back end: the window and the thread that serves it.
// That thread makes every SDL video and event call: it opens the window, copies
// the retained picture to the screen whenever asked or exposed, puts left-button
// presses and keys in the input record, and ends the process when the window
// is closed.
#include "atk.h"
#include "backend.h"
#include "graphics.h"
#include "picture.h"
#include "presses.h"
#include "windowthread.h"
#include "words.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <vector>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool closeends;   // closing the window ends the process (set before the thread starts)
int areaw, areah; // the drawing area
int scale = 1;    // each picture pixel is a scale x scale block of the window

// How the window thread shows the picture: through the window's surface (plain
// X11 shared memory, the light way), or, where that cannot serve the display
// (a 30-bit one, say), through an SDL renderer and a texture.
SDL_Renderer *renderer;
SDL_Texture *texture;
std::vector<std::uint32_t> scaled; // the picture at scale, for the surface path

volatile std::sig_atomic_t exitstatus;

extern "C" void exitnow(int) { _exit(exitstatus); }

// Flushes a stream unless another thread is writing to it right now: that
// thread may be stuck on a full pipe whose reader stopped reading.
void flushidle(std::FILE *f)
{
    if (ftrylockfile(f) != 0)
        return;
    std::fflush(f);
    funlockfile(f);
}

} // namespace

// Nothing here waits long on a standard stream: whatever is still writing after
// half a second is cut off by a timer, set before anything is written. A line
// the game writes goes out whole or not at all (it is one short write).
[[noreturn]] void exitprocess(int status, const std::string &line)
{
    exitstatus = status;
    struct sigaction sa {};
    sa.sa_handler = exitnow;
    sigaction(SIGALRM, &sa, nullptr);
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alrm, nullptr);
    itimerval deadline{};
    deadline.it_value.tv_usec = 500000;
    setitimer(ITIMER_REAL, &deadline, nullptr);
    std::fputs(line.c_str(), stderr);
    flushidle(stdout);
    flushidle(stderr);
    _exit(status);
}

namespace {

// Descriptors 0, 1 and 2 are open (on /dev/null where they were closed) before
// anything else is opened: otherwise the first socket to the X server could
// take the place of standard output, and trace lines would go into it.
__attribute__((constructor)) void openstandardfds()
{
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (n >= 0 && n != fd) {
                dup2(n, fd);
                close(n);
            }
        }
}

// SIGPIPE alone: a write to an X server that has gone away must end the game
// through xconnectionlost, with its message, not silently by the signal. (A
// write to a standard output nobody reads still ends it by the signal.)
sigset_t sigpipeonly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

const char *progname() { return program_invocation_short_name; }

// SDL wakes the window thread through the X server, so SIGPIPE is held back
// meanwhile.
// idle (windowthread.cpp) wakes at least every tenth of a second.
extern const int IDLEMS = 100;

void requestrepaint()
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_USEREVENT;
    sigset_t pipe = sigpipeonly(), old;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    SDL_PushEvent(&e);
    if (!sigismember(&old, SIGPIPE)) {
        timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

void alert(const char *title, const char *text)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

// Screen readers hear the game over AT-SPI2 (atk.h): SDL has no way to them.
void announcetext(const char *text) { atkannounce(text); }

void accessible(const std::vector<accesspart> &parts, int focus) { atkparts(parts, focus); }

// The installed pictures are found next to the program, as the package puts them.
bool wherepictures(const char *file, std::string &here, std::string &own, std::string &start)
{
    if (access(file, F_OK) == 0 || errno != ENOENT)
        return false;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return true;
    here = cwd;
#ifdef HOPSWAP_IMAGES_FROM_PROGRAM
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        std::string dir(self, std::strrchr(self, '/') - self);
        char installed[4096];
        if (realpath((dir + "/" HOPSWAP_IMAGES_FROM_PROGRAM).c_str(), installed) != nullptr &&
            here != installed && access((std::string(installed) + "/" + file).c_str(), R_OK) == 0) {
            // Started by a path, it is started there by its whole path; found
            // on the PATH, by its name.
            own = installed;
            start = "cd " + own + " && " +
                    (std::strchr(program_invocation_name, '/') ? self : program_invocation_name);
        }
    }
#endif
    return true;
}

namespace {

// The character a key types, for the input record; 0 for keys that type none.
// The keypad's digits type theirs whether or not Num Lock is on; Backspace
// types '\b', Enter '\r'; the arrows Left and Right are the keyboard cursor's.
// (What a modifier held does is the core's business: keymods.)
int keychar(const SDL_Keysym &k)
{
    if (k.sym >= SDLK_KP_1 && k.sym <= SDLK_KP_9)
        return '1' + (k.sym - SDLK_KP_1);
    if (k.sym == SDLK_KP_0)
        return '0';
    if (k.sym >= 32 && k.sym < 127)
        return k.sym;
    switch (k.sym) {
    case SDLK_BACKSPACE: return '\b';
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return '\r';
    case SDLK_LEFT: return KEYLEFT;
    case SDLK_RIGHT: return KEYRIGHT;
    }
    return 0;
}

// The modifier keys held with a key, for recordkey: the system key is Super.
int keymods(const SDL_Keysym &k)
{
    return ((k.mod & KMOD_CTRL) ? KEYCTRL : 0) | ((k.mod & KMOD_ALT) ? KEYALT : 0) |
           ((k.mod & KMOD_GUI) ? KEYSYSTEM : 0);
}

// The whole-number scale the desktop asks for: GDK_SCALE when it is a whole
// number from 1, otherwise the X resource Xft.dpi (what GNOME, KDE and Xfce
// set), made a scale as every build makes a dpi one (dpiscale).
int desktopscale(Display *dpy)
{
    if (const char *g = std::getenv("GDK_SCALE")) {
        char *end;
        long v = std::strtol(g, &end, 10);
        if (*g != 0 && *end == 0 && v >= 1)
            return dpiscale(96.0 * static_cast<double>(v < 1000 ? v : 1000));
    }
    const char *resources = dpy ? XResourceManagerString(dpy) : nullptr;
    if (resources == nullptr)
        return 1;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    char *type = nullptr;
    XrmValue v{};
    double dpi = 96;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr != nullptr)
        dpi = std::strtod(v.addr, nullptr);
    XrmDestroyDatabase(db);
    return dpiscale(dpi);
}

// Window thread: copies the picture to the window, each pixel a scale x scale block.
bool repaint(SDL_Window *win)
{
    if (renderer != nullptr) {
        {
            std::lock_guard<std::mutex> hold(picmutex);
            SDL_UpdateTexture(texture, nullptr, pic, sizeof pic[0]);
        }
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        return true;
    }
    SDL_Surface *s = SDL_GetWindowSurface(win);
    if (s == nullptr)
        return false;
    if (scale == 1) {
        std::lock_guard<std::mutex> hold(picmutex);
        SDL_ConvertPixels(areaw, areah, SDL_PIXELFORMAT_RGB888, pic, sizeof pic[0],
                          s->format->format, s->pixels, s->pitch);
    } else {
        const int w = areaw * scale;
        {
            std::lock_guard<std::mutex> hold(picmutex);
            for (int y = 0; y < areah; y++) {
                std::uint32_t *row = &scaled[std::size_t(y) * scale * w];
                for (int x = 0; x < areaw; x++)
                    std::fill_n(row + x * scale, scale, pic[y][x]);
                for (int r = 1; r < scale; r++)
                    std::copy_n(row, w, row + std::size_t(r) * w);
            }
        }
        SDL_ConvertPixels(w, areah * scale, SDL_PIXELFORMAT_RGB888, scaled.data(),
                          w * int(sizeof(std::uint32_t)), s->format->format, s->pixels, s->pitch);
    }
    return SDL_UpdateWindowSurface(win) == 0;
}

// Window thread: sets up the way the picture is shown (see renderer above).
// False, with SDL's reasons in why, when neither way works.
bool drawingpath(SDL_Window *win, std::string &why)
{
    if (SDL_GetWindowSurface(win) != nullptr) {
        if (scale > 1)
            scaled.resize(std::size_t(areaw) * scale * areah * scale);
        return true;
    }
    why = SDL_GetError();
    renderer = SDL_CreateRenderer(win, -1, 0);
    if (renderer != nullptr)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    areaw, areah);
    if (texture == nullptr) {
        why += std::string("; then, through a renderer: ") + SDL_GetError();
        return false;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest); // crisp blocks at any scale
    return true;
}

// The X connection broke (the display went away). Every thread that talks to
// the X server may land here: the window thread, and the game thread through
// SDL's wake-up of the window thread.
int xconnectionlost(Display *) { endprocess(1, _("lost the connection to the display")); }

// The X window of the game's window, once there is one (window thread only).
::Window xwin;

// The X server refused a request. Xlib's own handler would print the request and
// call exit() on whichever thread made it, running the process's clean-up while
// the game thread runs on; the game ends here instead, by the one way out. The
// one refusal it can meet in play is a request for its own window after another
// program destroyed it.
int xrequestrefused(Display *d, XErrorEvent *e)
{
    if (e->error_code == BadWindow && xwin != 0 && e->resourceid == xwin)
        endprocess(1, _("another program destroyed the window"));
    char text[256] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    // TRANSLATORS: the X server's own words, then the request's numbers.
    endprocess(1, format(_("the X server refused a request (%s, request %d.%d)"), text,
                         int(e->request_code), int(e->minor_code)));
}

// Whether the window manager keeps the window minimised (WM_STATE Iconic, or
// _NET_WM_STATE_HIDDEN): a window unmapped otherwise was taken off the screen by
// another program, and no user can bring it back.
bool minimised(Display *d, ::Window w)
{
    auto property = [&](const char *name, Atom type, long n, std::vector<unsigned long> &out) {
        Atom got;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        out.clear();
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, n, False, type, &got, &format,
                               &items, &after, &data) == Success &&
            data != nullptr && format == 32)
            out.assign(reinterpret_cast<unsigned long *>(data),
                       reinterpret_cast<unsigned long *>(data) + items);
        if (data != nullptr)
            XFree(data);
    };
    std::vector<unsigned long> v;
    property("WM_STATE", XInternAtom(d, "WM_STATE", False), 2, v);
    if (!v.empty() && v[0] == IconicState)
        return true;
    property("_NET_WM_STATE", XA_ATOM, 32, v);
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    return std::find(v.begin(), v.end(), hidden) != v.end();
}

// How long after its window is unmapped the game looks whether a window manager
// minimised it: a window manager may say so just after it unmaps the window.
constexpr Uint32 UNMAPPEDMS = 250;

void serve(std::string title, int left, int top)
{
    sigset_t pipe = sigpipeonly(); // this thread writes only to the X server
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Before SDL opens the display: every way it can go wrong ends the game here.
    XSetErrorHandler(xrequestrefused);
    XSetIOErrorHandler(xconnectionlost);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            return windowstarted(false, _("no X display to open it on (DISPLAY is not set)"));
        // TRANSLATORS: the display's name, and SDL's words.
        return windowstarted(
            false, format(_("cannot reach the X display %s (%s)"), display, SDL_GetError()));
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0)
        return windowstarted(false, format(_("no display to open it on (SDL's video driver is %s)"),
                                           driver ? driver : "none"));
    // Made hidden, and shown once its size and drawing path are settled.
    SDL_Window *win = SDL_CreateWindow(title.c_str(), left, top, areaw, areah, SDL_WINDOW_HIDDEN);
    if (win == nullptr)
        return windowstarted(false, SDL_GetError());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    bool x11 = SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11;
    if (x11) // for the X server's press times, and its word that the window went
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    scale = desktopscale(x11 ? info.info.x11.display : nullptr);
    if (scale > 1)
        SDL_SetWindowSize(win, areaw * scale, areah * scale);
    const char *ms = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
    const char *px = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS);
    setclickrules(ms ? unsigned(std::atoi(ms)) : 500, px ? std::atoi(px) : 4);
    std::string why;
    if (!drawingpath(win, why))
        return windowstarted(false, why);
    // The X11 window, now that the drawing path is set up: SDL makes the
    // window anew for a renderer that needs another visual.
    if (x11 && SDL_GetWindowWMInfo(win, &info))
        xwin = info.info.x11.window;
    SDL_ShowWindow(win);
    // The window is on the screen: the game may draw while the first frame goes out.
    windowstarted(true, "");
    repaint(win);
    // Where screen readers find it: the drawing area's place on the screen.
    auto placed = [&] {
        int x = 0, y = 0;
        SDL_GetWindowPosition(win, &x, &y);
        atkwindow(x, y, scale);
    };
    placed();
    atkstart(progname(), title, x11 ? info.info.x11.display : nullptr);

    // The X server stamps each press with its own time; SDL would stamp it with
    // the time it got round to it, which turns two slow presses into a
    // double-click whenever this thread falls behind.
    bool stamped = false;
    unsigned long stamp = 0;
    Uint32 unmapped = 0; // when the window was last unmapped; 0: it is on the screen
    for (;;) {
        SDL_Event e;
        if (unmapped != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), unmapped + UNMAPPEDMS)) {
            unmapped = 0;
            XWindowAttributes a;
            Display *d = info.info.x11.display;
            if (XGetWindowAttributes(d, xwin, &a) && a.map_state == IsUnmapped &&
                !minimised(d, xwin))
                endprocess(1, _("another program took the window off the screen"));
        }
        if (!(unmapped != 0 ? SDL_WaitEventTimeout(&e, int(UNMAPPEDMS)) : SDL_WaitEvent(&e)))
            continue;
        switch (e.type) {
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                if (closeends)
                    endprocess(0);
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: repaint(win); break;
            case SDL_WINDOWEVENT_MOVED: placed(); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: atkactive(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: atkactive(false); break;
            }
            break;
        case SDL_SYSWMEVENT: {
            const XEvent &xe = e.syswm.msg->msg.x11.event;
            if (xe.type == ButtonPress && xe.xbutton.button == Button1) {
                stamp = xe.xbutton.time;
                stamped = true;
            } else if (xe.type == DestroyNotify && xe.xdestroywindow.window == xwin) {
                endprocess(1, _("another program destroyed the window"));
            } else if (xe.type == UnmapNotify && xe.xunmap.window == xwin) {
                unmapped = SDL_GetTicks() | 1;
            } else if (xe.type == MapNotify && xe.xmap.window == xwin) {
                unmapped = 0;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            // Window pixels back to picture pixels: the block a press lands in.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                const int x = pressat(e.button.x, areaw * scale, areaw);
                const int y = pressat(e.button.y, areah * scale, areah);
                if (x >= 0 && y >= 0)
                    recordpress(stamped ? stamp : e.button.timestamp, x, y);
            }
            stamped = false;
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat == 0) // a key held down counts once
                if (int c = keychar(e.key.keysym))
                    recordkey(c, keymods(e.key.keysym));
            break;
        case SDL_USEREVENT:
            takerepaint();
            repaint(win);
            break;
        }
    }
}

} // namespace

bool openwindow(const windowspec &w, std::string &why)
{
    // X11, also on a Wayland desktop (through XWayland), unless the user asks
    // SDL for another video driver: only X11 draws a window surface without OpenGL.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Plain X11 shared-memory drawing: probing OpenGL would load its libraries,
    // many times the game's memory and start-up, to draw one small picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The press that brings the window to the front is a press like any other.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Ctrl+C and kill end the process the usual way, not through the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Double-click rules, unless the user's environment sets others.
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "500");
    SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "4");
    // Keys are read one at a time, never composed, so no table of compose
    // sequences is needed; without this Xlib parses the locale's (~500 kB, a
    // character at a time) at start-up.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    closeends = w.closeends;
    areaw = w.width;
    areah = w.height;
    std::thread(serve, w.title, w.left, w.top).detach();
    {
        // Meanwhile, give the picture its memory, off the way to the first frame.
        std::lock_guard<std::mutex> hold(picmutex);
        for (auto &row : pic)
            *static_cast<volatile std::uint32_t *>(row) = row[0];
    }
    return awaitwindow(why);
}
