// window.cpp: the desktop back end: the window and the thread that serves it.
// That thread makes every SDL video and event call: it opens the window, copies
// the retained picture to the screen whenever asked or exposed, puts left-button
// presses and keys in the input record, and ends the process when the window
// is closed.
#include "backend.h"
#include "graphics.h"
#include "picture.h"
#include "presses.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Start-up hand-over between initwindow and the window thread.
std::mutex startm;
std::condition_variable startcv;
enum { STARTING, UP, FAILED } startstate = STARTING;
std::string startwhy;
bool started; // initwindow has run (game thread only)

bool closeends;  // closing the window ends the process (set before the thread starts)
int areaw, areah; // the drawing area
std::atomic<bool> windowup{false};   // the window thread takes events
std::atomic<bool> repaintasked{false};


// Ends the process, after saying why on stderr when there is a why: the one way
// out, whichever thread gets here first. Only the first caller's why is printed.
[[noreturn]] void endprocess(int status, const std::string &why = "")
{
    static std::mutex once; // a second caller waits here until the first has ended it all
    once.lock();
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", progname(), why.c_str());
    std::fflush(nullptr); // takes each stream's lock, so no line goes out half-written
    _exit(status);
}

void startdone(bool ok, const std::string &why)
{
    std::lock_guard<std::mutex> hold(startm);
    startstate = ok ? UP : FAILED;
    windowup = ok;
    startwhy = why;
    startcv.notify_all();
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

// Asks the window thread to show the picture; asks again only once it has.
// SDL wakes that thread through the X server, so SIGPIPE is held back meanwhile.
void askrepaint()
{
    if (!windowup || repaintasked.exchange(true))
        return;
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

void idle(unsigned seen)
{
    waitarrival(seen, 100); // a press or key wakes it at once
}

void nomemory()
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", "Insufficient memory to read image",
                             nullptr);
}

namespace {

// The character a key types, for the input record; 0 for keys that type none.
// The keypad's digits type theirs whether or not Num Lock is on.
int keychar(const SDL_Keysym &k)
{
    if (k.sym >= SDLK_KP_1 && k.sym <= SDLK_KP_9)
        return '1' + (k.sym - SDLK_KP_1);
    if (k.sym == SDLK_KP_0)
        return '0';
    if (k.sym >= 32 && k.sym < 127 && (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0)
        return k.sym;
    return 0;
}

// Window thread: copies the picture to the window.
bool repaint(SDL_Window *win)
{
    SDL_Surface *s = SDL_GetWindowSurface(win);
    if (s == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> hold(picmutex);
        SDL_ConvertPixels(areaw, areah, SDL_PIXELFORMAT_RGB888, pic, sizeof pic[0],
                          s->format->format, s->pixels, s->pitch);
    }
    return SDL_UpdateWindowSurface(win) == 0;
}

// The X connection broke (the display went away). Every thread that talks to
// the X server may land here: the window thread, and the game thread through
// SDL's wake-up of the window thread.
int xconnectionlost(Display *)
{
    endprocess(1, "lost the connection to the display");
}

void serve(std::string title, int left, int top)
{
    sigset_t pipe = sigpipeonly(); // this thread writes only to the X server
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const char *display = std::getenv("DISPLAY");
        if (display == nullptr || *display == 0)
            return startdone(false, "no X display to open it on (DISPLAY is not set)");
        return startdone(false, std::string("cannot reach the X display ") + display + " (" +
                                    SDL_GetError() + ")");
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0)
        return startdone(false, std::string("no display to open it on (SDL's video driver is ") +
                                    (driver ? driver : "none") + ")");
    SDL_Window *win = SDL_CreateWindow(title.c_str(), left, top, areaw, areah, 0);
    if (win == nullptr)
        return startdone(false, SDL_GetError());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    bool x11 = SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11;
    if (x11) {
        XSetIOErrorHandler(xconnectionlost);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // for the X server's press times
    }
    const char *ms = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
    const char *px = SDL_GetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS);
    setclickrules(ms ? unsigned(std::atoi(ms)) : 500, px ? std::atoi(px) : 4);
    if (SDL_GetWindowSurface(win) == nullptr)
        return startdone(false, SDL_GetError());
    // The window is on the screen: the game may draw while the first frame goes out.
    startdone(true, "");
    repaint(win);

    // The X server stamps each press with its own time; SDL would stamp it with
    // the time it got round to it, which turns two slow presses into a
    // double-click whenever this thread falls behind.
    bool stamped = false;
    unsigned long stamp = 0;
    for (;;) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e))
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
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                repaint(win);
                break;
            }
            break;
        case SDL_SYSWMEVENT: {
            const XEvent &xe = e.syswm.msg->msg.x11.event;
            if (xe.type == ButtonPress && xe.xbutton.button == Button1) {
                stamp = xe.xbutton.time;
                stamped = true;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID &&
                e.button.x >= 0 && e.button.x < areaw && e.button.y >= 0 &&
                e.button.y < areah)
                recordpress(stamped ? stamp : e.button.timestamp, e.button.x, e.button.y);
            stamped = false;
            break;
        case SDL_KEYDOWN:
            if (e.key.repeat == 0) // a key held down counts once
                if (int c = keychar(e.key.keysym))
                    recordkey(c);
            break;
        case SDL_USEREVENT:
            repaintasked = false;
            repaint(win);
            break;
        }
    }
}

} // namespace

int initwindow(int width, int height, const char *title, int left, int top, bool, bool closeflag)
{
    if (started)
        return 0;
    started = true;
    // X11, also on a Wayland desktop (through XWayland), unless the user asks
    // SDL for another video driver: only X11 draws a window surface without OpenGL.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // Plain X11 shared-memory drawing: probing OpenGL would cost ~90 MB and ~160 ms.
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
    closeends = closeflag;
    areaw = width < PICW ? width : PICW;
    areah = height < PICH ? height : PICH;
    std::thread(serve, std::string(title ? title : ""), left, top).detach();
    {
        // Meanwhile, give the picture its memory, off the way to the first frame.
        std::lock_guard<std::mutex> hold(picmutex);
        for (auto &row : pic)
            *static_cast<volatile std::uint32_t *>(row) = row[0];
    }
    std::unique_lock<std::mutex> hold(startm);
    startcv.wait(hold, [] { return startstate != STARTING; });
    if (startstate == FAILED)
        endprocess(1, "cannot open the window: " + startwhy);
    return 0;
}
