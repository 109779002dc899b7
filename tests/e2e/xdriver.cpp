/*
 * Gives end-to-end tests what they need to drive an X11 program: a throwaway Xvfb server, child
 * processes with captured output, and a client connection that finds windows, injects input
 * through XTEST and reads pixels back. A test normally starts the server, launches the program
 * against its display name, and then uses the connection to locate the window by pid or title.
 * Waiting is built on millisecond deadlines from a monotonic clock. Child output is read only
 * while a method of the process object runs, so buffers fill as the test asks questions. X errors
 * land in one process-wide variable, while a lost connection sets a flag that later calls turn
 * into an exception.
 */
#include "xdriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace xd {
namespace {

// Milliseconds on the steady clock, so a change of the wall clock cannot stretch or cut a
// deadline. Only differences between two values mean something.
long long now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clamped at 0 because the result goes straight to poll(), where a negative timeout means waiting
// forever.
int left(long long end)
{
    long long l = end - now();
    return l < 0 ? 0 : static_cast<int>(l);
}

[[noreturn]] void fail(const std::string &msg) { throw std::runtime_error("xdriver: " + msg); }

// Reads errno when called, so call it right after the failing function.
std::string errnostr(const std::string &what) { return what + ": " + strerror(errno); }

// Runs in the child between fork() and exec(): only async-signal-safe calls.
void childsetup()
{
    // A blocked signal mask and ignored signals survive exec, so without this reset the program
    // would start with whatever the test process had set up.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int s = 1; s < NSIG; ++s) {
        // The kernel refuses to change the disposition of these two.
        if (s != SIGKILL && s != SIGSTOP)
            signal(s, SIG_DFL);
    }
    // Keep no inherited descriptors of the test process (other children's
    // pipes, the X connection, ...) across exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Fallback for a kernel that refuses close_range; it marks descriptors 3 to 4095 one by
        // one.
        for (int fd = 3; fd < 4096; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Writes errno on the (close-on-exec) report pipe and exits.
[[noreturn]] void childfail(int reportfd, int stage)
{
    // Two ints are far below PIPE_BUF, so the parent gets them in one piece and can recognise a
    // report by its size.
    int msg[2] = {stage, errno};
    ssize_t r = write(reportfd, msg, sizeof msg);
    (void)r;
    // _exit rather than exit: atexit handlers and buffered stdio output copied from the parent
    // must not run here.
    _exit(127);
}

// Folds a wait status into one number the way shells do: exit code 3 stays 3, death by signal 9
// becomes 137. Anything else gives -1.
int encode(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

} // namespace

// ================================================================ Xvfb ===

Xvfb::Xvfb(int timeout_ms, const std::string &screen)
{
    // A writable array, because mkostemp replaces the X characters in place.
    char logname[] = "/tmp/xdriver-xvfb-log-XXXXXX";
    logfd_ = mkostemp(logname, O_CLOEXEC);
    if (logfd_ < 0)
        fail(errnostr("cannot create Xvfb log file"));
    // The file lives on through its descriptor, so nothing is left in /tmp even if the test
    // process crashes.
    unlink(logname);

    int dfd[2]; // Xvfb writes "<display number>\n" on dfd[1] once it is ready
    if (pipe2(dfd, O_CLOEXEC) != 0)
        fail(errnostr("pipe"));
    // fork keeps descriptor numbers, so the number written here is still right in the child.
    std::string fdarg = std::to_string(dfd[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdarg,       "-screen",
                                     "0",    screen,       "-nolisten", "tcp"};
    std::vector<char *> argv;
    // The pointers refer to the strings inside args, which must stay unchanged until exec.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before fork so that the child can compare it with its current parent.
    pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0)
        fail(errnostr("fork"));
    if (pid_ == 0) {
        // Die with the test process even if it crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent pid reveals that case.
        if (getppid() != parent)
            _exit(1);
        // Must come before the dup2 calls and the fcntl below: it marks descriptors from 3 up
        // close-on-exec, and the display descriptor is then exempted again.
        childsetup();
        int nul = open("/dev/null", O_RDWR);
        dup2(nul, 0);
        dup2(nul, 1);
        dup2(logfd_, 2);
        fcntl(dfd[1], F_SETFD, 0); // keep the display fd across exec
        execvp("Xvfb", argv.data());
        // Descriptor 2 is already the log file, so this text shows up in log() and in the
        // constructor's error message.
        dprintf(2, "xdriver: cannot exec Xvfb: %s\n", strerror(errno));
        _exit(127);
    }
    // The parent must drop its write end, or read() would never report EOF when Xvfb dies early.
    close(dfd[1]);

    std::string got;
    long long end = now() + timeout_ms;
    bool done = false, eof = false;
    // The number may arrive in pieces; only the newline proves it is complete. With "9" then "9\n"
    // the loop runs twice and got ends as "99\n".
    while (!done && !eof) {
        int l = left(end);
        if (l == 0)
            break;
        pollfd p{dfd[0], POLLIN, 0};
        int r = poll(&p, 1, l);
        if (r < 0 && errno == EINTR)
            continue;
        // On a timeout the next round finds no time left and leaves the loop.
        if (r <= 0)
            continue;
        char buf[64];
        ssize_t n = read(dfd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            eof = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        done = got.find('\n') != std::string::npos;
    }
    close(dfd[0]);
    if (!done) {
        std::string why =
            eof ? "Xvfb exited or closed -displayfd without a display number"
                : "Xvfb did not report a display within " + std::to_string(timeout_ms) + " ms";
        // Stop the child first: its stderr is then complete for log(), and a constructor that
        // throws gets no destructor call to do it later.
        kill();
        fail(why + "; its stderr:\n" + log());
    }
    // "99\n" becomes ":99", the form XOpenDisplay takes.
    display_ = ":" + got.substr(0, got.find('\n'));
}

Xvfb::~Xvfb()
{
    kill();
    if (logfd_ >= 0)
        close(logfd_);
}

// Asks with SIGTERM, checks every 5 ms, and falls back to SIGKILL once the timeout has passed. A
// second call does nothing, so the destructor may follow an explicit kill.
void Xvfb::kill(int timeout_ms)
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        long long end = now() + timeout_ms;
        int st = 0;
        for (;;) {
            pid_t r = waitpid(pid_, &st, WNOHANG);
            // An error other than EINTR means there is no child left to wait for.
            if (r == pid_ || (r < 0 && errno != EINTR))
                break;
            if (now() >= end) {
                ::kill(pid_, SIGKILL);
                // Blocking is fine here, since SIGKILL cannot be caught or ignored.
                while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Once reaped, the number may be given to an unrelated process, so it must not be
        // signalled again.
        pid_ = -1;
    }
}

std::string Xvfb::log() const
{
    std::string s;
    if (logfd_ < 0)
        return s;
    char buf[4096];
    off_t off = 0;
    for (;;) {
        // The descriptor shares its file offset with Xvfb's stderr. pread leaves that offset
        // alone, so the log can be read while the server is still writing.
        ssize_t n = pread(logfd_, buf, sizeof buf, off);
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return s;
}

// ================================================================ Proc ===

Proc::Proc(std::vector<std::string> argv, std::string cwd, std::vector<std::string> extraenv,
           Stdout mode, std::string stdoutfile, std::vector<int> closefds)
{
    if (argv.empty())
        fail("Proc: empty argv");

    // Build everything before fork(): the child must not allocate.
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const auto &x : extraenv) {
        // An entry "NAME=value" replaces the inherited variable, while a bare "NAME" only removes
        // it: find() gives npos, so the whole string is the name.
        std::string name = x.substr(0, x.find('='));
        for (auto it = env.begin(); it != env.end();) {
            // Comparing with the "=" included keeps "PATH" from also matching "PATHEXT=...".
            if (it->compare(0, name.size() + 1, name + "=") == 0)
                it = env.erase(it);
            else
                ++it;
        }
        if (x.find('=') != std::string::npos)
            env.push_back(x);
    }
    // Both arrays point into env and argv, so neither vector may change after this.
    std::vector<char *> envp, args;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    // -1 marks an end that was never opened, which the cleanup after fork relies on.
    int out[2] = {-1, -1}, err[2] = {-1, -1}, rep[2] = {-1, -1};
    int filefd = -1;
    if (mode == Stdout::file) {
        if (stdoutfile.empty())
            fail("Proc: Stdout::file needs a file name");
        // Opened in the parent so that a failure becomes an exception naming the file.
        filefd = open(stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (filefd < 0)
            fail(errnostr("Proc: cannot open " + stdoutfile));
    } else if (pipe2(out, O_CLOEXEC) != 0) {
        fail(errnostr("pipe"));
    }
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(rep, O_CLOEXEC) != 0)
        fail(errnostr("pipe"));
    int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int childout = mode == Stdout::file ? filefd : out[1];
    pid_t parent = getpid();

    // Taken before fork, so times measured from it include process startup.
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0)
        fail(errnostr("fork"));
    if (pid_ == 0) {
        // Linux ties this signal to the thread that forked, not to the whole process, so create a
        // Proc on a thread that outlives the child.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        childsetup();
        if (dup2(nul, 0) < 0 || dup2(childout, 1) < 0 || dup2(err[1], 2) < 0)
            childfail(rep[1], 0);
        // Done after the redirections, so a test can list 0, 1 or 2 to run the program with that
        // stream closed.
        for (int fd : closefds)
            close(fd);
        // A relative program path containing a slash is therefore resolved against cwd, not
        // against the test's own directory.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            childfail(rep[1], 1);
        // The lookup uses the PATH of the test process; a PATH given in extraenv reaches the
        // program but does not influence where it is found.
        execvpe(args[0], args.data(), envp.data());
        childfail(rep[1], 2);
    }
    close(nul);
    // While the parent held this end, the read of the report pipe below would never see EOF after
    // a successful exec.
    close(rep[1]);
    // Likewise, stderr reaches EOF only when the parent holds no write end.
    close(err[1]);
    if (filefd >= 0)
        close(filefd);
    if (out[1] >= 0)
        close(out[1]);
    errfd_ = err[0];
    // Non-blocking, because readfd() reads until the pipe is empty and would otherwise hang there.
    fcntl(errfd_, F_SETFL, O_NONBLOCK);
    if (mode == Stdout::pipe) {
        outfd_ = out[0];
        // Stays true after outfd_ is closed at EOF, so needpipe() can tell finished output from
        // output that was never captured.
        outpipe_ = true;
        fcntl(outfd_, F_SETFL, O_NONBLOCK);
    } else if (mode == Stdout::closedpipe) {
        // With no reader left, a write by the program raises SIGPIPE, whose default action
        // childsetup() restored.
        close(out[0]);
    }

    // Did exec succeed? The report pipe closes on exec, or carries an error.
    int msg[2];
    ssize_t n;
    // Blocks until the child has either run exec or given up, so a constructed Proc is already
    // running the requested program.
    do {
        n = read(rep[0], msg, sizeof msg);
    } while (n < 0 && errno == EINTR);
    close(rep[0]);
    if (n == static_cast<ssize_t>(sizeof msg)) {
        // The child exits right after sending its report, so this blocking wait is short and
        // leaves no zombie.
        reap(true);
        std::string what = msg[0] == 0   ? "cannot set up stdin/stdout/stderr for "
                           : msg[0] == 1 ? "cannot chdir to '" + cwd + "' for "
                                         : "cannot exec ";
        fail("Proc: " + what + "'" + argv[0] + "': " + strerror(msg[1]));
    }
}

Proc::~Proc()
{
    // An unset status_ means the child was not reaped, so its pid cannot have been reused and the
    // signal hits the right process.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (outfd_ >= 0)
        close(outfd_);
    if (errfd_ >= 0)
        close(errfd_);
}

// Drains one non-blocking stream into a buffer. fd is a reference to the member, so setting it to
// -1 at the end of the stream tells the other methods it is finished.
bool Proc::readfd(int &fd, std::string &into)
{
    bool any = false;
    char buf[8192];
    while (fd >= 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EOF or a real error: this stream is finished.
        close(fd);
        fd = -1;
        // Tells stdout from stderr by the member's address; only the end of stdout is recorded.
        if (&fd == &outfd_)
            outeof_ = true;
    }
    return any;
}

// One round of waiting and reading, shared by the methods that look at output. It may return early
// or empty-handed, so callers loop on their own deadline.
void Proc::pump(int timeout_ms)
{
    pollfd p[2];
    int n = 0;
    if (outfd_ >= 0)
        p[n++] = {outfd_, POLLIN, 0};
    if (errfd_ >= 0)
        p[n++] = {errfd_, POLLIN, 0};
    // With both streams finished there is nothing to poll; sleeping keeps loops such as the one in
    // wait() from spinning.
    if (n == 0) {
        if (timeout_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return;
    }
    int r = poll(p, static_cast<nfds_t>(n), timeout_ms);
    if (r <= 0)
        return;
    // Both streams are read whichever one woke the poll. Draining stderr too keeps the program
    // from blocking on it while a test waits for stdout.
    readfd(outfd_, out_);
    readfd(errfd_, err_);
}

void Proc::needpipe(const char *what) const
{
    // A logic_error, unlike the runtime errors from fail(), because the test itself asked for
    // something its mode cannot give.
    if (!outpipe_)
        throw std::logic_error(std::string("xdriver: Proc::") + what +
                               ": stdout is not captured (mode is not Stdout::pipe)");
}

// Returns the next line without its newline and leaves later text buffered: from "a\nb\nc" it
// returns "a" and keeps "b\nc".
std::optional<std::string> Proc::line(int timeout_ms)
{
    needpipe("line");
    long long end = now() + timeout_ms;
    for (;;) {
        size_t nl = out_.find('\n');
        if (nl != std::string::npos) {
            std::string l = out_.substr(0, nl);
            out_.erase(0, nl + 1);
            return l;
        }
        // An unfinished last line is not returned, but it stays available to partial() and rest().
        if (outeof_)
            return std::nullopt;
        int l = left(end);
        pump(l);
        // Checked after the pump, so a line that arrives in the last round is still returned by
        // the next pass. A timeout of 0 still reads once.
        if (l == 0 && out_.find('\n') == std::string::npos) {
            return std::nullopt;
        }
    }
}

// Returns what follows the last newline, such as a prompt, without consuming anything: "a\nb"
// gives "b", and line() can still fetch "a".
std::string Proc::partial()
{
    needpipe("partial");
    pump(0);
    size_t nl = out_.rfind('\n');
    return nl == std::string::npos ? out_ : out_.substr(nl + 1);
}

// Output buffered earlier also counts as noise, so consume expected lines first. EOF before the
// time is up counts as quiet. Nothing is consumed.
bool Proc::quiet(int ms)
{
    needpipe("quiet");
    pump(0);
    if (!out_.empty())
        return false;
    long long end = now() + ms;
    while (!outeof_) {
        int l = left(end);
        pump(l);
        if (!out_.empty())
            return false;
        if (l == 0)
            break;
    }
    return true;
}

std::string Proc::rest(int timeout_ms)
{
    needpipe("rest");
    long long end = now() + timeout_ms;
    while (!outeof_) {
        int l = left(end);
        if (l == 0) {
            fail("Proc::rest: stdout of pid " + std::to_string(pid_) +
                 " did not reach EOF within " + std::to_string(timeout_ms) +
                 " ms; read so far: \"" + out_ + "\"");
        }
        pump(l);
    }
    // The swap empties the buffer, so a second call returns an empty string.
    std::string s;
    s.swap(out_);
    return s;
}

// True once stdout has ended, even if out_ still holds text nobody has fetched.
bool Proc::eof()
{
    needpipe("eof");
    pump(0);
    return outeof_;
}

void Proc::pipesize(int bytes)
{
    needpipe("pipesize");
    // Linux may round the size up, so the pipe can hold more than was asked for.
    if (outfd_ < 0 || fcntl(outfd_, F_SETPIPE_SZ, bytes) < 0)
        fail(errnostr("Proc::pipesize(" + std::to_string(bytes) + ")"));
}

// Everything read from stderr so far; repeated calls return the same text plus whatever is new.
std::string Proc::err()
{
    pump(0);
    return err_;
}

// The one place that sets status_. Without block it returns at once and leaves status_ empty while
// the child runs; after the child is reaped, further calls do nothing.
void Proc::reap(bool block)
{
    if (status_ || pid_ <= 0)
        return;
    int st = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == pid_)
            status_ = encode(st);
        if (r < 0)
            status_ = -1; // not our child any more (should not happen)
        break;
    }
}

void Proc::drainerr(int timeout_ms)
{
    // After exit the pipes normally hit EOF at once; a grandchild that kept
    // them open must not make us hang.
    long long end = now() + timeout_ms;
    while ((errfd_ >= 0 || outfd_ >= 0) && left(end) > 0)
        pump(left(end));
    // A last non-blocking read picks up what arrived as the time ran out.
    readfd(errfd_, err_);
    readfd(outfd_, out_);
}

// Returns the encoded exit status, or nothing on timeout. A timeout of 0 is a plain check.
std::optional<int> Proc::wait(int timeout_ms)
{
    long long end = now() + timeout_ms;
    for (;;) {
        reap(false);
        if (status_) {
            // Text written just before the exit may still sit in the pipes; fetching it here lets
            // line() or err() see it afterwards.
            drainerr(200);
            return status_;
        }
        int l = left(end);
        if (l == 0)
            return std::nullopt;
        // Keep reading the pipes so a chatty child never blocks on a full pipe.
        pump(l < 5 ? l : 5);
    }
}

// Peak resident memory in kB as the kernel reports it, or -1 when unavailable. Ask before the
// child is reaped, since its /proc entry is gone after that.
long long Proc::peakkb()
{
    if (status_ || pid_ <= 0)
        return -1;
    std::string st;
    try {
        st = readfile("/proc/" + std::to_string(pid_) + "/status");
    } catch (const std::runtime_error &) {
        return -1;
    }
    // The leading newline ties the match to the start of a line. It makes the label 7 characters
    // long, so "\nVmHWM:  5120 kB" yields 5120: atoll skips the blanks and stops at the unit.
    const size_t at = st.find("\nVmHWM:");
    return at == std::string::npos ? -1 : std::atoll(st.c_str() + at + 7);
}

bool Proc::running()
{
    reap(false);
    return !status_;
}

void Proc::kill(int sig)
{
    // Reaping first avoids sending the signal to a pid whose process has already ended.
    reap(false);
    if (!status_ && pid_ > 0)
        ::kill(pid_, sig);
}

// =============================================================== Image ===

std::vector<std::pair<int, int>> diff(const Image &a, const Image &b, size_t cap)
{
    // Pixel indexes are computed from a's width, so unequal sizes cannot be compared at all.
    // samebut() treats the same case as a plain false.
    if (a.w != b.w || a.h != b.h)
        throw std::invalid_argument("xdriver: diff of images of different sizes " +
                                    std::to_string(a.w) + "x" + std::to_string(a.h) + " and " +
                                    std::to_string(b.w) + "x" + std::to_string(b.h));
    std::vector<std::pair<int, int>> d;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            size_t i = static_cast<size_t>(y) * static_cast<size_t>(a.w) + static_cast<size_t>(x);
            if (a.px[i] != b.px[i]) {
                // Stops at the first difference beyond cap, so a result of exactly cap entries
                // means at least that many pixels differ.
                if (d.size() >= cap)
                    return d;
                d.emplace_back(x, y);
            }
        }
    return d;
}

// True if the images differ only inside the given rectangles, which may overlap. With no
// rectangles it demands equal pixels throughout.
bool samebut(const Image &a, const Image &b, const std::vector<Rect> &rects)
{
    if (a.w != b.w || a.h != b.h)
        return false;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            size_t i = static_cast<size_t>(y) * static_cast<size_t>(a.w) + static_cast<size_t>(x);
            if (a.px[i] == b.px[i])
                continue;
            bool inside = false;
            for (const auto &r : rects)
                inside = inside || r.contains(x, y);
            if (!inside)
                return false;
        }
    return true;
}

size_t count(const Image &img, uint32_t rgb)
{
    size_t n = 0;
    // Only the low 24 bits of the pixel are compared, so rgb must be a plain 0xRRGGBB value; with
    // higher bits set nothing matches.
    for (uint32_t p : img.px)
        n += (p & 0xffffffu) == rgb;
    return n;
}

// ============================================================= Display ===

namespace {
// Xlib error handlers are process-wide and receive no user pointer, so Display objects share this
// variable.
int g_lasterror = 0;

int onxioerror(::Display *) { return 0; } // Display::onlost does the rest

int onxerror(::Display *, XErrorEvent *e)
{
    // Expected when the program under test exits while we look at its
    // windows (BadWindow, BadMatch, BadDrawable). Record, never exit.
    g_lasterror = e->error_code;
    return 0;
}

std::string hexwin(Window w)
{
    char b[32];
    snprintf(b, sizeof b, "0x%lx", w);
    return b;
}

// Lists a window before its children, an order search() relies on for ties. If the query fails,
// the window itself stays in the list.
void collect(::Display *d, Window w, std::vector<Window> &all)
{
    all.push_back(w);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return;
    // Copied so that Xlib's array can be freed before the recursion.
    std::vector<Window> k(kids, kids + n);
    if (kids)
        XFree(kids);
    for (Window c : k)
        collect(d, c, all);
}

// Leaves pid untouched when it returns false, so callers preset it.
bool pidof(::Display *d, Window w, long &pid)
{
    Atom a = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = 0;
    int fmt = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, a, 0, 1, False, XA_CARDINAL, &type, &fmt, &n, &after, &data) !=
        Success)
        return false;
    bool ok = data && type == XA_CARDINAL && fmt == 32 && n == 1;
    if (ok)
        pid = reinterpret_cast<long *>(data)[0];
    // Xlib hands out format-32 properties as an array of long, even where long has 64 bits; that
    // is why the value above is read through a long pointer.
    if (data)
        XFree(data);
    return ok;
}

// Largest viewable InputOutput window satisfying match(w); 0 if none.
template <class Match> Window search(::Display *d, Match match, std::string &seen)
{
    std::vector<Window> all;
    collect(d, DefaultRootWindow(d), all);
    Window best = 0;
    // Below zero so that the first viewable window wins whatever its size. The strict comparison
    // later keeps the earlier of two equal areas, so a parent beats a child that covers it
    // exactly.
    long bestarea = -1;
    seen.clear();
    for (Window w : all) {
        if (!match(w))
            continue;
        XWindowAttributes at;
        if (!XGetWindowAttributes(d, w, &at))
            continue;
        // Recorded before the filter below, so the timeout message can also name matching windows
        // that were not viewable.
        seen += " " + hexwin(w) + "(" + std::to_string(at.width) + "x" + std::to_string(at.height) +
                (at.map_state == IsViewable ? ",viewable" : ",not viewable") + ")";
        if (at.map_state != IsViewable || at.c_class != InputOutput)
            continue;
        long area = static_cast<long>(at.width) * at.height;
        if (area > bestarea) {
            best = w;
            bestarea = area;
        }
    }
    return best;
}

// Number of zero bits below the mask: 0xff00 gives 8. The test for zero keeps an empty mask from
// looping forever.
int shiftof(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint32_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    int s = shiftof(mask);
    unsigned long m = mask >> s;
    unsigned long v = (pixel & mask) >> s;
    // Scales narrower channels to 0..255 with rounding. For a 5-bit mask m is 31, so 16 becomes
    // (16 * 255 + 15) / 31 = 132 and 31 becomes 255.
    return static_cast<uint32_t>(m == 255 ? v : (v * 255 + m / 2) / m);
}

// An XImage's pixels as 0xRRGGBB, whatever the visual's layout.
Image fromximage(XImage *xi, int w, int h)
{
    Image img;
    img.w = w;
    img.h = h;
    img.px.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // True when the server's layout already is 0xRRGGBB in 32 bits; this skips a call to XGetPixel
    // per pixel.
    bool fast = xi->bits_per_pixel == 32 && xi->red_mask == 0xff0000 && xi->green_mask == 0xff00 &&
                xi->blue_mask == 0xff && xi->byte_order == LSBFirst;
    for (int y = 0; y < h; ++y) {
        uint32_t *dst = &img.px[static_cast<size_t>(y) * static_cast<size_t>(w)];
        if (fast) {
            // Rows are located by bytes_per_line, since they may carry padding.
            const char *src = xi->data + static_cast<ptrdiff_t>(y) * xi->bytes_per_line;
            for (int x = 0; x < w; ++x) {
                uint32_t p;
                memcpy(&p, src + 4 * x, 4);
                // The top byte carries no colour; clearing it lets images be compared as whole
                // numbers.
                dst[x] = p & 0xffffffu;
            }
        } else {
            for (int x = 0; x < w; ++x) {
                unsigned long p = XGetPixel(xi, x, y);
                dst[x] = channel(p, xi->red_mask) << 16 | channel(p, xi->green_mask) << 8 |
                         channel(p, xi->blue_mask);
            }
        }
    }
    return img;
}
} // namespace

Display::Display(const std::string &name) : name_(name)
{
    XSetErrorHandler(onxerror);
    XSetIOErrorHandler(onxioerror);
    dpy_ = XOpenDisplay(name.c_str());
    if (!dpy_)
        fail("cannot open X display '" + name + "'");
    // By default Xlib ends the process after a lost connection; this handler replaces that step.
    // It stores the object's address, so the Display must stay in place while the connection is
    // open.
    XSetIOErrorExitHandler(dpy_, onlost, this);
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy_, &ev, &er, &maj, &min)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        fail("X display '" + name + "' has no XTEST extension");
    }
}

Display::~Display()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

// Called from inside Xlib, so it only sets a flag; alive() throws later from ordinary code.
void Display::onlost(XDisplay *, void *self) { static_cast<Display *>(self)->lost_ = true; }

// Called before requests and again after round trips, because a loss shows only when Xlib talks to
// the server.
void Display::alive(const char *what)
{
    if (lost_)
        fail(std::string(what) + ": lost the connection to X server " + name_ +
             " (did Xvfb exit?)");
}

long long Display::nowms() { return now(); }

void Display::sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads and clears the recorded error. Errors arrive asynchronously, so the result covers a
// request only after a round trip.
int Display::takeerror()
{
    int e = g_lasterror;
    g_lasterror = 0;
    return e;
}

Window Display::root()
{
    alive("root");
    return DefaultRootWindow(dpy_);
}

void Display::sync()
{
    alive("sync");
    // Waits until the server has handled the requests sent so far, so their errors have been
    // recorded. False keeps queued events.
    XSync(dpy_, False);
    alive("sync");
}

Window Display::findwindow(pid_t pid, int timeout_ms)
{
    alive("findwindow");
    long long end = now() + timeout_ms;
    std::string seen;
    for (;;) {
        XGrabServer(dpy_); // a stable tree while we walk it
        Window w = search(
            dpy_,
            [&](Window c) {
                long p = 0;
                return pidof(dpy_, c, p) && p == pid;
            },
            seen);
        XUngrabServer(dpy_);
        // The ungrab sits in Xlib's buffer until flushed; without this, other clients would stay
        // frozen during the sleep.
        XSync(dpy_, False);
        alive("findwindow");
        if (w)
            return w;
        // Tested after the search, so even a timeout of 0 makes one attempt.
        if (now() >= end)
            fail("no viewable window with _NET_WM_PID=" + std::to_string(pid) + " on " + name_ +
                 " within " + std::to_string(timeout_ms) +
                 " ms (windows of that pid:" + (seen.empty() ? std::string(" none") : seen) + ")");
        sleepms(20);
    }
}

Window Display::findwindow(const std::string &t, int timeout_ms)
{
    alive("findwindow");
    long long end = now() + timeout_ms;
    std::string seen;
    for (;;) {
        XGrabServer(dpy_);
        // The title must match exactly, not just contain t.
        Window w = search(
            dpy_, [&](Window c) { return title(c) == t; }, seen);
        XUngrabServer(dpy_);
        XSync(dpy_, False);
        alive("findwindow");
        if (w)
            return w;
        if (now() >= end)
            fail("no viewable window titled \"" + t + "\" on " + name_ + " within " +
                 std::to_string(timeout_ms) + " ms (windows with that title:" +
                 (seen.empty() ? std::string(" none") : seen) + ")");
        sleepms(20);
    }
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME if that is missing, empty or
// of another type. A window without either gives an empty string.
std::string Display::title(Window w)
{
    alive("title");
    Atom net = XInternAtom(dpy_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    Atom type = 0;
    int fmt = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // The length counts 32-bit units, so up to 4096 bytes of the title are read.
    if (XGetWindowProperty(dpy_, w, net, 0, 1024, False, utf8, &type, &fmt, &n, &after, &data) ==
            Success &&
        data) {
        std::string s;
        if (type == utf8 && fmt == 8)
            s.assign(reinterpret_cast<char *>(data), n);
        XFree(data);
        if (!s.empty())
            return s;
    }
    char *name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
        std::string s = name;
        XFree(name);
        return s;
    }
    return "";
}

std::pair<int, int> Display::size(Window w)
{
    alive("size");
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy_, w, &at))
        return {0, 0};
    return {at.width, at.height};
}

// Relative to the parent window, which is the root only for a top-level window that nothing has
// reparented. A vanished window gives 0,0.
std::pair<int, int> Display::origin(Window w)
{
    alive("origin");
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy_, w, &at))
        return {0, 0};
    return {at.x, at.y};
}

bool Display::viewable(Window w)
{
    alive("viewable");
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy_, w, &at))
        return false;
    return at.map_state == IsViewable;
}

void Display::pointerto(Window w, int x, int y)
{
    alive("pointer");
    int rx = 0, ry = 0;
    Window child = 0;
    // Drops an older error so that the check below sees only this request's failure.
    takeerror();
    if (!XTranslateCoordinates(dpy_, w, root(), x, y, &rx, &ry, &child) || takeerror())
        fail("cannot translate (" + std::to_string(x) + "," + std::to_string(y) + ") of window " +
             hexwin(w) + " to the root (window gone?)");
    // XTEST takes root coordinates, hence the translation. The request is only queued; callers
    // flush it together with what follows.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
}

void Display::move(Window w, int x, int y)
{
    pointerto(w, x, y);
    XSync(dpy_, False);
    alive("X request");
}

// Leaves button 1 held down. move() calls before release(1) then act as a drag.
void Display::press(Window w, int x, int y)
{
    pointerto(w, x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XSync(dpy_, False);
    alive("X request");
}

void Display::release(int b)
{
    alive("release");
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), False, CurrentTime);
    XSync(dpy_, False);
    alive("X request");
}

void Display::button(int b, Window w, int x, int y)
{
    pointerto(w, x, y);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), True, CurrentTime);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), False, CurrentTime);
    XSync(dpy_, False);
    alive("X request");
}

void Display::click(Window w, int x, int y) { button(1, w, x, y); }

namespace {
unsigned keycodeof(XDisplay *d, const std::string &name)
{
    KeySym ks = XStringToKeysym(name.c_str());
    // Keycode 0 is never valid, so it stands for "not found". A keycode carries no modifiers: on
    // usual layouts "a" and "A" share one key, and Shift must be held with its own keydown().
    KeyCode kc = ks == NoSymbol ? 0 : XKeysymToKeycode(d, ks);
    if (kc == 0)
        throw std::runtime_error("no key for keysym \"" + name + "\" on this X server");
    return kc;
}
} // namespace

void Display::keydown(Window w, const std::string &keysym)
{
    // Looked up first, so an unknown name throws before the pointer has moved.
    unsigned kc = keycodeof(dpy_, keysym);
    // Under the server's default PointerRoot focus, keys go to the window under the pointer.
    pointerto(w, 0, 0);
    XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
    sync();
}

void Display::keyup(const std::string &keysym)
{
    alive("key");
    XTestFakeKeyEvent(dpy_, keycodeof(dpy_, keysym), False, CurrentTime);
    sync();
}

void Display::key(Window w, const std::string &keysym)
{
    keydown(w, keysym);
    keyup(keysym);
}

void Display::doubleclick(Window w, int x, int y, int gap_ms)
{
    click(w, x, y);
    // click() waits for the server each time, so the real gap is slightly longer than gap_ms.
    sleepms(gap_ms);
    click(w, x, y);
}

Image Display::grab(Window w)
{
    alive("grab");
    XWindowAttributes at;
    takeerror();
    if (!XGetWindowAttributes(dpy_, w, &at))
        fail("grab: window " + hexwin(w) + " does not exist (any more)");
    // X refuses this for a window that is not viewable or lies partly off screen, and the result
    // is then null.
    XImage *xi = XGetImage(dpy_, w, 0, 0, static_cast<unsigned>(at.width),
                           static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
    alive("grab");
    if (!xi)
        fail("grab: XGetImage of window " + hexwin(w) + " (" + std::to_string(at.width) + "x" +
             std::to_string(at.height) + ") failed, X error " + std::to_string(takeerror()));
    Image img = fromximage(xi, at.width, at.height);
    // Also frees the pixel data, which fromximage() has already copied.
    XDestroyImage(xi);
    return img;
}

// Like grab() for a part of the window, but a refused request gives an empty Image instead of an
// exception, so callers must check the size.
Image Display::peek(Window w, const Rect &r)
{
    alive("peek");
    // Sizes are converted to unsigned below, where a negative one would turn into a huge request.
    if (r.w <= 0 || r.h <= 0)
        return {};
    // A refused request (BadMatch: not viewable, or r outside the window) is
    // recorded by the error handler, and XGetImage returns null.
    XImage *xi = XGetImage(dpy_, w, r.x, r.y, static_cast<unsigned>(r.w),
                           static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    alive("peek");
    if (!xi)
        return {};
    Image img = fromximage(xi, r.w, r.h);
    XDestroyImage(xi);
    return img;
}

// Ends in an exception in every case; a failed save only changes its text.
void Display::grabtimeout(Window w, const Image &last, int timeout_ms, const std::string &failpng)
{
    std::string extra;
    if (!failpng.empty())
        extra = last.savepng(failpng) ? "; last image saved to " + failpng
                                      : "; could not save " + failpng;
    fail("grabuntil: window " + hexwin(w) + " did not show the expected picture within " +
         std::to_string(timeout_ms) + " ms" + extra);
}

// Sends the message a window manager sends for its close button. The program decides how to react,
// so the window may still exist on return.
void Display::close(Window w)
{
    alive("close");
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib transmit the data.l members.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
    alive("X request");
}

// Removes the window from outside, without asking the program. If it is already gone, the error is
// recorded rather than thrown.
void Display::destroy(Window w)
{
    alive("destroy");
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
    alive("X request");
}

void Display::unmap(Window w, bool iconic)
{
    alive("unmap");
    // Does a window manager's part: WM_STATE is set before the unmap, so a program reacting to the
    // unmap already finds the iconic state.
    if (iconic) {
        const Atom state = XInternAtom(dpy_, "WM_STATE", False);
        // Format 32 requires long elements; the second one is the icon window, here none.
        const long value[2] = {IconicState, 0};
        XChangeProperty(dpy_, w, state, state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(value), 2);
    }
    XUnmapWindow(dpy_, w);
    XSync(dpy_, False);
    alive("X request");
}

void Display::map(Window w)
{
    alive("map");
    const Atom state = XInternAtom(dpy_, "WM_STATE", False);
    const long value[2] = {NormalState, 0};
    XChangeProperty(dpy_, w, state, state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(value), 2);
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    alive("X request");
}

// Call this before the action that should open a window; mapped() sees only events that arrive
// after the selection.
void Display::watchmaps()
{
    alive("watchmaps");
    Window r = root();
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy_, r, &at))
        fail("watchmaps: cannot read the root window");
    // XSelectInput replaces this client's whole mask, so the bits already selected are kept.
    XSelectInput(dpy_, r, at.your_event_mask | SubstructureNotifyMask);
    XSync(dpy_, False);
    alive("watchmaps");
    // Forget what came before; only the root's structure events, which are ours.
    XEvent e;
    while (XCheckWindowEvent(dpy_, r, SubstructureNotifyMask, &e)) {
    }
}

// Waits for a window of pid to be mapped directly under the root and returns 0 on timeout. Events
// are consumed on the way, including those of other pids.
Window Display::mapped(pid_t pid, int timeout_ms)
{
    alive("mapped");
    Window r = root();
    long long end = now() + timeout_ms;
    for (;;) {
        // Takes the root's structure events, from the queue and from the connection.
        XEvent e;
        while (XCheckWindowEvent(dpy_, r, SubstructureNotifyMask, &e)) {
            long p = 0;
            if (e.type == MapNotify && pidof(dpy_, e.xmap.window, p) && p == pid)
                return e.xmap.window;
        }
        alive("mapped");
        int l = left(end);
        if (l == 0)
            return 0;
        pollfd pf{ConnectionNumber(dpy_), POLLIN, 0};
        // Reached only when Xlib's queue holds no more such events, so sleeping on the socket
        // cannot overlook one already read.
        poll(&pf, 1, l);
    }
}

void Display::rootcolor(uint32_t rgb)
{
    alive("rootcolor");
    XColor c{};
    // Times 257 repeats the byte in both halves of the 16-bit value: 0x80 becomes 0x8080 and 0xff
    // becomes 0xffff.
    c.red = static_cast<unsigned short>((rgb >> 16 & 0xff) * 257);
    c.green = static_cast<unsigned short>((rgb >> 8 & 0xff) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c))
        fail("rootcolor: cannot allocate the colour");
    XSetWindowBackground(dpy_, root(), c.pixel);
    // A new background is not painted by itself; clearing the window makes it visible.
    XClearWindow(dpy_, root());
    XSync(dpy_, False);
    alive("rootcolor");
}

// ============================================================= helpers ===

std::string tempdir()
{
    const char *t = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Nothing here deletes the directory afterwards.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/xdriver-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        fail(errnostr("mkdtemp " + tmpl));
    return buf.data();
}

// Returns the first display name in the range that cannot be opened, for tests of a failing
// connection. It reserves nothing, so a server started later could take the name.
std::string deaddisplay()
{
    for (int n = 97; n < 200; n++) {
        const std::string name = ":" + std::to_string(n);
        try {
            Display probe(name);
        } catch (const std::exception &) {
            return name;
        }
    }
    fail("every display from :97 to :199 answers");
}

void copyfile(const std::string &from, const std::string &to)
{
    std::error_code ec;
    // Replaces an existing target. The error_code form does not throw filesystem errors, so
    // failures are reported in this library's own style.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        fail("copyfile " + from + " -> " + to + ": " + ec.message());
}

} // namespace xd
