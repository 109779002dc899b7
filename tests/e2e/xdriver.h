// xdriver: a small driver for end-to-end tests of a real X11 program, and for
// the benchmark that times the same program.
//
// It starts a private X server (Xvfb), starts the program under test with
// its stdout/stderr captured, finds the program's window, presses the mouse
// through the X server (XTest), reads back the window's pixels and sends the
// window manager's "close" request. For timing, it also tells when a child was
// started, sees a window being mapped as it happens, and reads small parts of
// a window cheaply.
//
// Every wait takes a timeout. Things that must not fail (starting Xvfb,
// starting a program, finding a window, grabbing pixels) throw
// std::runtime_error with a message saying what was expected and what was
// seen; waits whose outcome the test wants to check (line(), wait(), ...)
// return an empty optional / false instead.
//
// This header deliberately does not include <X11/Xlib.h>, so that its
// macros (None, Bool, Status, True, ...) stay out of the tests. A test that
// wants raw Xlib includes it itself and uses Display::raw().
#pragma once

#include "pictures.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace xd {

using Window = unsigned long; // same type as Xlib's Window (an XID)
using XDisplay = ::_XDisplay; // same type as Xlib's Display

// ---------------------------------------------------------------- Xvfb ---

// A private X server on a display number chosen by the server itself
// (-displayfd), so test binaries running in parallel never clash.
class Xvfb {
  public:
    // Starts `Xvfb -displayfd <fd> -screen 0 <screen> -nolisten tcp` and returns
    // once the server accepts connections. Throws (with Xvfb's own stderr in
    // the message) if it fails or takes longer than timeout_ms.
    explicit Xvfb(int timeout_ms = 10000, const std::string &screen = "1024x768x24");
    ~Xvfb(); // calls kill(), and lets go of the log
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;

    const std::string &display() const { return display_; } // e.g. ":5"
    pid_t pid() const { return pid_; }
    // "DISPLAY=:5", ready for Proc's extraenv.
    std::string env() const { return "DISPLAY=" + display_; }
    // SIGTERM, wait up to timeout_ms, then SIGKILL; reaps. Idempotent.
    void kill(int timeout_ms = 3000);
    // What the server wrote on its stderr so far.
    std::string log() const;

  private:
    pid_t pid_ = -1;
    int logfd_ = -1;
    std::string display_;
};

// ---------------------------------------------------------------- Proc ---

enum class Stdout {
    pipe,       // captured through a pipe the driver reads (line(), rest(), ...)
    file,       // redirected to a file (Proc's stdoutfile)
    closedpipe, // a pipe whose read end the driver closes at once (writes fail
                // with EPIPE / SIGPIPE in the child)
};

// A child process. stdin is /dev/null; stderr is always captured.
// The child starts with default signal dispositions and an empty signal mask.
class Proc {
  public:
    // argv[0] is looked up in PATH when it has no '/'. cwd "" = the current
    // directory. extraenv entries "NAME=value" are added to the inherited
    // environment or replace an inherited NAME; an entry "NAME" (no '=')
    // removes NAME. Throws if the program cannot be started (exec failure,
    // bad cwd, cannot open stdoutfile).
    // closefds: standard descriptors (0, 1, 2) the child starts with closed.
    Proc(std::vector<std::string> argv, std::string cwd = "",
         std::vector<std::string> extraenv = {}, Stdout mode = Stdout::pipe,
         std::string stdoutfile = "", std::vector<int> closefds = {});
    ~Proc(); // SIGKILLs and reaps a child that is still running
    Proc(const Proc &) = delete;
    Proc &operator=(const Proc &) = delete;

    pid_t pid() const { return pid_; }
    // The steady clock's time just before fork(): where a start-up time begins.
    std::chrono::steady_clock::time_point started() const { return started_; }

    // Next complete stdout line, without its '\n'. nullopt on timeout or when
    // stdout reached EOF with no complete line left (see partial()).
    std::optional<std::string> line(int timeout_ms);
    // Bytes after the last '\n' that line() has not returned (the start of an
    // unfinished line, or an unterminated last line after EOF).
    std::string partial();
    // True when no stdout byte is pending and none arrives within ms. Returns
    // true early when stdout reaches EOF (nothing can arrive any more).
    bool quiet(int ms);
    // Everything not yet returned by line(), up to EOF. Throws if EOF does not
    // come within timeout_ms (the message contains what was read).
    std::string rest(int timeout_ms);
    // True once stdout reached EOF (pipe mode only).
    bool eof();
    // Makes the stdout pipe hold about this many bytes (F_SETPIPE_SZ; Linux rounds
    // up to a page), so that a reader that stops reading stalls the writer soon.
    // Throws when the pipe refuses it.
    void pipesize(int bytes);

    // Everything the child wrote on stderr so far (after wait() succeeded: all of it).
    std::string err();

    // Exit status: the exit code if the child exited, 128+signal if a signal
    // killed it, nullopt if it is still running after timeout_ms. Once the
    // child is reaped, the status is kept and returned again.
    std::optional<int> wait(int timeout_ms);
    bool running();         // not yet exited (reaps if it has)
    void kill(int sig = 9); // no-op once reaped
    // The child's peak resident memory so far, in kB (VmHWM in /proc/PID/status);
    // -1 once it is reaped or when the kernel does not say.
    long long peakkb();

  private:
    void pump(int timeout_ms);               // one poll() round over the pipes
    bool readfd(int &fd, std::string &into); // true if read something
    void reap(bool block);
    void drainerr(int timeout_ms);
    void needpipe(const char *what) const;

    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    int outfd_ = -1;
    int errfd_ = -1;
    bool outpipe_ = false;
    bool outeof_ = false;
    std::string out_; // unconsumed stdout
    std::string err_;
    std::optional<int> status_;
};

// --------------------------------------------------------------- Image ---

// Row-major 0xRRGGBB pixels, as every test holds a picture (pictures.h).
using Image = pics::Image;

struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Pixels (x,y) where a and b differ, in row order, at most cap of them.
// Throws std::invalid_argument if the sizes differ.
std::vector<std::pair<int, int>> diff(const Image &a, const Image &b, size_t cap = 1000);
// True when every pixel outside the given rectangles is the same in a and b.
bool samebut(const Image &a, const Image &b, const std::vector<Rect> &rects = {});
// Number of pixels of exactly this colour.
size_t count(const Image &img, uint32_t rgb);

// ------------------------------------------------------------- Display ---

// An Xlib connection. Installs a process-wide X error handler that records
// errors instead of exiting, so e.g. BadWindow after the program exited does
// not kill the test.
class Display {
  public:
    explicit Display(const std::string &name); // throws if it cannot connect
    ~Display();
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // The viewable InputOutput window whose _NET_WM_PID is pid (the largest, if
    // several). Waits until it exists and is mapped; throws on timeout.
    Window findwindow(pid_t pid, int timeout_ms);
    // Same, by title (_NET_WM_NAME or WM_NAME, exact match).
    Window findwindow(const std::string &title, int timeout_ms);
    std::string title(Window w);        // _NET_WM_NAME, else WM_NAME, else ""
    std::pair<int, int> size(Window w); // {0,0} if the window is gone
    // Where the window's top-left pixel is, in its parent's coordinates; {0,0} if it is gone.
    std::pair<int, int> origin(Window w);
    bool viewable(Window w); // false also if the window is gone

    // Pointer actions, (x,y) in the window's coordinates. Each ends with XSync.
    void move(Window w, int x, int y);
    void click(Window w, int x, int y); // button 1 press+release
    void doubleclick(Window w, int x, int y, int gap_ms = 50);
    void press(Window w, int x, int y);              // button 1 down
    void release(int button = 1);                    // at the current position
    void button(int button, Window w, int x, int y); // press+release of any button
    // Keys by keysym name ("1", "KP_3", "a", ...), to the window under the pointer
    // (the pointer is first moved into w, at its top-left corner). Each ends with XSync.
    void key(Window w, const std::string &keysym); // down+up
    void keydown(Window w, const std::string &keysym);
    void keyup(const std::string &keysym);

    // The window's pixels (its whole size), read from the X server.
    Image grab(Window w);
    // The pixels of rectangle r of the window, in one request (no other round
    // trip, so it suits a tight polling loop). An empty Image when the X server
    // cannot give them: the window is gone or not viewable, or r is not inside it.
    Image peek(Window w, const Rect &r);
    // Grabs until ok(image) holds; throws on timeout (saving the last image
    // to failpng if that is not empty).
    template <class Pred>
    Image grabuntil(Window w, Pred ok, int timeout_ms, const std::string &failpng = "");

    // Sends WM_PROTOCOLS / WM_DELETE_WINDOW, as a window manager does.
    void close(Window w);
    // Destroys the window from this connection, as `xdotool windowclose` does.
    void destroy(Window w);
    // Unmaps the window from this connection, as `xdotool windowunmap` does;
    // with iconic, first sets its WM_STATE to IconicState, as a window manager
    // does when it minimises a window. map() maps it again.
    void unmap(Window w, bool iconic = false);
    void map(Window w);

    // Seeing a window mapped the moment it happens, rather than by searching the
    // window tree now and then. watchmaps() starts listening to the root window's
    // children being mapped (top-level windows, with no window manager running)
    // and forgets the maps it saw before. mapped(pid, ...) then returns the
    // first window mapped since, whose _NET_WM_PID is pid, waiting up to
    // timeout_ms for it; 0 when none came. Call watchmaps() before starting the
    // program, so its map cannot be missed.
    void watchmaps();
    Window mapped(pid_t pid, int timeout_ms);

    // Paints the root window in this colour (0xRRGGBB), so a window not yet drawn
    // shows it rather than Xvfb's black-and-white weave.
    void rootcolor(uint32_t rgb);

    void sync();
    Window root();
    XDisplay *raw() { return dpy_; }
    // Last X error code seen by the error handler (0 = none), and reset it.
    static int takeerror();
    // False once the connection to the X server broke (e.g. Xvfb died); every
    // method then throws instead of the default Xlib behaviour of exit(1).
    bool connected() const { return !lost_; }

  private:
    void alive(const char *what);
    static void onlost(XDisplay *, void *self);
    void pointerto(Window w, int x, int y);
    static void sleepms(int ms);
    static long long nowms();
    [[noreturn]] void grabtimeout(Window w, const Image &last, int timeout_ms,
                                  const std::string &failpng);
    XDisplay *dpy_ = nullptr;
    std::string name_;
    bool lost_ = false;
};

template <class Pred>
Image Display::grabuntil(Window w, Pred ok, int timeout_ms, const std::string &failpng)
{
    long long end = nowms() + timeout_ms;
    Image img;
    for (;;) {
        img = grab(w);
        if (ok(static_cast<const Image &>(img)))
            return img;
        if (nowms() >= end)
            grabtimeout(w, img, timeout_ms, failpng);
        sleepms(20);
    }
}

// ------------------------------------------------------------- helpers ---

// A fresh empty directory under $TMPDIR (or /tmp). Throws on failure.
std::string tempdir();
// Copies a file (contents and permission bits), replacing `to`. Throws on failure.
void copyfile(const std::string &from, const std::string &to);
// A display name with no X server behind it (":97" or the next free one).
// Throws if every one up to ":199" answers.
std::string deaddisplay();
// Whole file contents; throws if it cannot be read.
using pics::readfile;
// Writes a file whole, replacing it; throws if it cannot be written.
using pics::writefile;

} // namespace xd
