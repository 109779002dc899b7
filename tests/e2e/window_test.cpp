// The graphics layer's window in a real X server (Xvfb): which presses reach the
// record and where, how the window looks and behaves, and how the process ends.
// The program under test is pressprobe, which prints each press it takes as "x y".
#include <gtest/gtest.h>

#include "launch.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int W = 520, H = 280;
constexpr int LINE_MS = 5000; // generous: others load the machine too

long long nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string xy(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// pressprobe, with these arguments, started as the game is (launch()).
Launch probe(std::vector<std::string> args = {})
{
    args.insert(args.begin(), PRESSPROBE_BIN);
    return {"", {}, args};
}

// A private X server with pressprobe running on it and its window found.
struct Probe {
    xd::Xvfb x;
    xd::Display d{x.display()};
    std::unique_ptr<xd::Proc> p;
    xd::Window w;

    explicit Probe(std::vector<std::string> args = {})
        : p(launch(x, probe(std::move(args)))), w(d.findwindow(p->pid(), 10000))
    {
    }

    // Reads and drops whatever the program prints until it stays quiet.
    void drain()
    {
        while (p->line(400)) {
        }
    }
};

// A plain X window of the test's own, mapped on top and viewable.
struct OwnWindow {
    xd::Display &d;
    ::Window w;

    OwnWindow(xd::Display &on, int x, int y, int width, int height, unsigned long bg) : d(on)
    {
        Display *dpy = d.raw();
        w = XCreateSimpleWindow(dpy, d.root(), x, y, unsigned(width), unsigned(height), 0, 0, bg);
        XMapRaised(dpy, w);
        d.sync();
        for (long long end = nowms() + LINE_MS; !d.viewable(w);) {
            if (nowms() > end)
                throw std::runtime_error("the test's own window did not become viewable");
            sleepms(10);
        }
    }
    ~OwnWindow()
    {
        XDestroyWindow(d.raw(), w);
        d.sync();
    }
};

// The window's top-left corner in root coordinates.
std::pair<int, int> onroot(xd::Display &d, xd::Window w)
{
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(d.raw(), w, d.root(), 0, 0, &rx, &ry, &child);
    return {rx, ry};
}

// Some checks depend on the test keeping to a timing (two presses within the
// double-click time, presses made while the program sleeps). On a loaded
// machine the test itself is sometimes too late; it sees that from its own
// clock (never from what the program printed) and makes the attempt again.
enum class Attempt { done, late };

void upto3(Probe &pr, const std::function<Attempt()> &attempt)
{
    for (int i = 0; i < 3; ++i) {
        if (attempt() == Attempt::done)
            return;
        sleepms(700); // no press of this attempt continues a run into the next
        pr.drain();
    }
    // Not the program's fault: the check could not be made.
    GTEST_SKIP() << "the test could not keep to its timing in 3 attempts (machine too loaded)";
}

// ------------------------------------------------------------ presses ---

TEST(Window, PressesReachTheRecordWithDrawingAreaCoordinates)
{
    Probe pr;
    // Far apart from one another, so that no two make a double-click.
    const std::pair<int, int> points[] = {{0, 0},   {519, 279}, {260, 140}, {75, 140},
                                          {519, 0}, {0, 279},   {300, 1},   {1, 278}};
    for (auto [x, y] : points) {
        SCOPED_TRACE("press at " + xy(x, y));
        pr.d.click(pr.w, x, y);
        EXPECT_EQ(pr.p->line(LINE_MS), xy(x, y));
    }
    EXPECT_TRUE(pr.p->quiet(300)) << "unexpected output: " << pr.p->partial();
}

TEST(Window, OtherButtonsAreNotRecorded)
{
    Probe pr;
    // 2 middle, 3 right, 4/5 wheel up/down, 6/7 wheel left/right, 8/9 back/forward.
    for (int b : {2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE("button " + std::to_string(b));
        pr.d.button(b, pr.w, 200 + 10 * b, 100);
        EXPECT_TRUE(pr.p->quiet(300)) << "printed: " << pr.p->partial();
    }
    // Still listening: a left press right after is recorded, with its own place.
    pr.d.click(pr.w, 30, 250);
    EXPECT_EQ(pr.p->line(LINE_MS), xy(30, 250));
    EXPECT_TRUE(pr.p->quiet(300));
}

TEST(Window, TheFocusingPressCounts)
{
    Probe pr;
    OwnWindow other(pr.d, 700, 500, 60, 40, 0);
    Display *dpy = pr.d.raw();
    struct Case {
        const char *name;
        bool handover; // focus moves to the probe just before the press, as a
                       // click-to-focus window manager does on that press
    };
    const Case cases[] = {{"focus stays elsewhere", false}, {"focus moves with the press", true}};
    int x = 100, y = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XSetInputFocus(dpy, other.w, RevertToParent, CurrentTime);
        pr.d.sync();
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        ASSERT_EQ(focus, other.w);
        sleepms(700); // the probe has seen the focus go, and no run continues
        x += 150;     // far from the previous press
        y += 80;
        if (c.handover) {
            XSetInputFocus(dpy, pr.w, RevertToParent, CurrentTime);
            pr.d.click(pr.w, x, y); // sends both in one go, then syncs
        } else {
            pr.d.click(pr.w, x, y);
        }
        EXPECT_EQ(pr.p->line(LINE_MS), xy(x, y));
    }
    EXPECT_TRUE(pr.p->quiet(300));
}

TEST(Window, SecondPressOfADoubleClickIsNotRecorded)
{
    struct Step {
        int after; // ms after the previous click (0: at once)
        int x, y;
        bool printed;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    // The layer's rules: a press continues a run when it comes within 500 ms
    // of the previous one and within 4 px of it on each axis; the even presses
    // of a run are not recorded. "Quick" gaps below are 60 ms.
    const Case cases[] = {
        {"four quick presses at one spot, then one after a pause",
         {{0, 100, 100, true},
          {60, 100, 100, false},
          {60, 100, 100, true},
          {60, 100, 100, false},
          {700, 100, 100, true}}},
        {"quick presses drifting 4 px on each axis are one run",
         {{0, 200, 100, true},
          {60, 204, 104, false},
          {60, 200, 100, true},
          {60, 196, 96, false},
          {700, 196, 96, true}}},
        {"quick presses 5 px apart on one axis are not",
         {{0, 300, 200, true}, {60, 305, 200, true}, {60, 305, 205, true}}},
        {"quick presses 10 px apart are not", {{0, 400, 100, true}, {60, 410, 100, true}}},
        {"two presses 700 ms apart at one spot are not",
         {{0, 50, 220, true}, {700, 50, 220, true}}},
    };
    Probe pr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        upto3(pr, [&] {
            sleepms(700); // starts a fresh run
            long long prevstart = 0;
            for (size_t i = 0; i < c.steps.size(); ++i) {
                const Step &s = c.steps[i];
                sleepms(s.after);
                long long start = nowms();
                pr.d.click(pr.w, s.x, s.y);
                // The X server stamps both presses between the start of the
                // previous click and the end of this one: a quick gap must
                // stay well inside 500 ms there. A 700 ms pause always
                // exceeds 500 ms.
                if (i > 0 && s.after < 500 && nowms() - prevstart > 400)
                    return Attempt::late;
                prevstart = start;
                if (s.printed) { // waits for it, so the next one cannot replace it
                    auto got = pr.p->line(LINE_MS);
                    EXPECT_EQ(got, xy(s.x, s.y)) << "press " << i + 1;
                    if (got != xy(s.x, s.y))
                        return Attempt::done;
                }
            }
            EXPECT_TRUE(pr.p->quiet(400)) << "printed a press it should not have: "
                                          << pr.p->line(0).value_or(pr.p->partial());
            return Attempt::done;
        });
    }
}

TEST(Window, PressesWhileBusyCollapseToTheLast)
{
    Probe pr({"--slow"}); // sleeps 300 ms after taking each press
    upto3(pr, [&] {
        pr.d.click(pr.w, 50, 50); // A
        EXPECT_EQ(pr.p->line(LINE_MS), xy(50, 50));
        long long asleep = nowms(); // it has printed A and is sleeping now
        pr.d.click(pr.w, 250, 150); // B
        pr.d.click(pr.w, 450, 250); // C
        if (nowms() - asleep > 150) // B and C might not both have come in its sleep
            return Attempt::late;
        EXPECT_EQ(pr.p->line(LINE_MS), xy(450, 250)) << "C replaces B";
        EXPECT_TRUE(pr.p->quiet(600)) << "printed: " << pr.p->partial();
        return Attempt::done;
    });
}

// ------------------------------------------------------------- ending ---

TEST(Window, ClosingEndsWithStatus0AndCompleteOutput)
{
    Probe pr;
    for (auto [x, y] : {std::pair{10, 10}, {300, 200}, {500, 30}}) {
        pr.d.click(pr.w, x, y);
        ASSERT_EQ(pr.p->line(LINE_MS), xy(x, y));
    }
    pr.d.close(pr.w);
    EXPECT_EQ(pr.p->wait(LINE_MS * 2), 0) << pr.p->err();
    EXPECT_EQ(pr.p->rest(LINE_MS), "");
    EXPECT_EQ(pr.p->partial(), "");
    EXPECT_TRUE(pr.p->eof());
}

TEST(Window, SignalsKeepTheirDefaultEffect)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        Probe pr;
        pr.d.click(pr.w, 20, 20); // in its loop, taking presses
        ASSERT_EQ(pr.p->line(LINE_MS), xy(20, 20));
        pr.p->kill(sig);
        EXPECT_EQ(pr.p->wait(LINE_MS * 2), 128 + sig) << pr.p->err();
    }
}

// ------------------------------------------------------------- window ---

TEST(Window, TitleSizeAndBlackAtStart)
{
    Probe pr;
    std::filesystem::create_directories(SHOTS_DIR);
    EXPECT_EQ(pr.d.title(pr.w), "Press probe");
    EXPECT_EQ(pr.d.size(pr.w), std::make_pair(W, H));
    xd::Image img = pr.d.grabuntil(
        pr.w, [](const xd::Image &i) { return xd::count(i, 0) == i.px.size(); }, LINE_MS,
        SHOTS_DIR "/window_black.png");
    EXPECT_EQ(img.w, W);
    EXPECT_EQ(img.h, H);
    sleepms(300);
    xd::Image later = pr.d.grab(pr.w);
    EXPECT_EQ(xd::count(later, 0), later.px.size()) << "something appeared on the black";
}

TEST(Window, CannotBeResized)
{
    Probe pr;
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(pr.d.raw(), pr.w, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(W, H));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(W, H));
}

TEST(Window, PictureSurvivesBeingCovered)
{
    Probe pr({"--draw"}); // "probe" in white, 16x16 cells, at (10,10)
    const xd::Rect text{10, 10, 5 * 16, 16};
    auto drawn = [&](const xd::Image &i) {
        size_t white = 0;
        for (int y = 0; y < i.h; ++y)
            for (int x = 0; x < i.w; ++x) {
                uint32_t c = i.at(x, y);
                if (c == 0xffffff && text.contains(x, y))
                    ++white;
                else if (c != 0)
                    return false;
            }
        return white > 50;
    };
    std::filesystem::create_directories(SHOTS_DIR);
    xd::Image before = pr.d.grabuntil(pr.w, drawn, LINE_MS, SHOTS_DIR "/window_drawn.png");

    auto [ox, oy] = onroot(pr.d, pr.w);
    {
        // Mid-grey, over the text and more.
        OwnWindow cover(pr.d, ox + 5, oy + 5, 200, 100, 0x808080);
        sleepms(100);
        xd::Image root = pr.d.grab(pr.d.root());
        ASSERT_EQ(root.at(ox + 20, oy + 20), 0x808080u) << "the cover is not on the screen";
    }
    pr.d.sync();
    xd::Image after = pr.d.grabuntil(
        pr.w, [&](const xd::Image &i) { return xd::samebut(i, before); }, LINE_MS,
        SHOTS_DIR "/window_uncovered.png");
    EXPECT_TRUE(xd::samebut(after, before));
}

} // namespace
