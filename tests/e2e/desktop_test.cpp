// desktop_test.cpp: Hop Swap on the Linux desktops people have: scaled as the
// desktop asks (GDK_SCALE, Xft.dpi), on 16-, 24- and 30-bit displays, and started
// with a standard descriptor closed. Each case runs the real
// game under its own Xvfb and drives it through XTest.
#include "launch.h"
#include "pictures.h"
#include "puzzle.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pics::AREAH;
using pics::AREAW;
using pics::CELLH;
using pics::cellleft;
using pics::CELLTOP;
using pics::CELLW;
using puzzle::START;

// Largest difference of one colour channel between cell k of a shot taken at
// scale s and the picture of value v, each picture pixel an s x s block.
int celldiff(const xd::Image &shot, int k, int v, int s = 1)
{
    const xd::Image &want = pics::cellpicture(v);
    int worst = 0;
    for (int y = 0; y < CELLH * s; y++)
        for (int x = 0; x < CELLW * s; x++) {
            uint32_t a = shot.at(cellleft(k) * s + x, CELLTOP * s + y), b = want.at(x / s, y / s);
            for (int sh = 0; sh < 24; sh += 8)
                worst = std::max(worst, std::abs(int(a >> sh & 255) - int(b >> sh & 255)));
        }
    return worst;
}

// The game in a fresh folder on a server of its own.
struct Game {
    xd::Xvfb x;
    xd::Display d{x.display()};
    std::string dir = workdir();
    std::unique_ptr<xd::Proc> p;
    xd::Window win = 0;

    explicit Game(const std::string &screen = "1024x768x24") : x(10000, screen) {}
    ~Game()
    {
        p.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void start(const std::vector<std::string> &env = {}, std::vector<int> closefds = {})
    {
        Launch how{dir, env};
        how.closefds = std::move(closefds);
        p = launch(x, how);
        win = d.findwindow(p->pid(), 10000);
    }
    // Waits until every cell shows its start picture within tol per channel.
    xd::Image startscreen(int s = 1, int tol = 0)
    {
        return d.grabuntil(
            win,
            [&](const xd::Image &i) {
                if (i.w != AREAW * s || i.h != AREAH * s)
                    return false;
                for (int k = 0; k < 7; k++)
                    if (celldiff(i, k, START[k] - '0', s) > tol)
                        return false;
                return true;
            },
            10000);
    }
    std::string line() { return p->line(5000).value_or("<no line within 5 s>"); }
    std::optional<int> close()
    {
        d.close(win);
        return p->wait(5000);
    }
};

// The root window's X resources, as a desktop publishes them.
void setresources(xd::Display &d, const std::string &text)
{
    XChangeProperty(d.raw(), d.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text.data()),
                    static_cast<int>(text.size()));
    d.sync();
}

// ---- HiDPI: a whole-number scale when the desktop asks for one

struct ScaleRow {
    const char *name;
    std::string resources; // the root window's RESOURCE_MANAGER, "" for none
    std::string gdkscale;  // GDK_SCALE, "" for unset
    int scale;
};
void PrintTo(const ScaleRow &r, std::ostream *os) { *os << r.name; }

class Scale : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(Scale, EveryPicturePixelIsABlockAndPressesLandInTheSameCells)
{
    const ScaleRow &row = GetParam();
    const int s = row.scale;
    Game r("1920x1080x24"); // a HiDPI screen's worth of pixels
    if (!row.resources.empty())
        setresources(r.d, row.resources);
    std::vector<std::string> env;
    if (!row.gdkscale.empty())
        env.push_back("GDK_SCALE=" + row.gdkscale);
    r.start(env);
    EXPECT_EQ(r.d.size(r.win), std::make_pair(AREAW * s, AREAH * s));
    xd::Image shot = r.startscreen(s); // exact: each block is its picture pixel
    if (s == 2) {
        fs::create_directories(SHOTS_DIR);
        EXPECT_TRUE(shot.savepng(std::string(SHOTS_DIR) + "/scale2.png"));
    }
    // Each side of cell 2's left edge (column 170), then of cell 4's right edge
    // (column 340), in window pixels: the last of column 169's block is a gap.
    const int midy = 140 * s;
    r.d.click(r.win, 170 * s - 1, midy);
    EXPECT_TRUE(r.p->quiet(700)) << "a press left of cell 2 printed " << r.p->partial();
    r.d.click(r.win, 170 * s, midy);
    EXPECT_EQ(r.line(), "1101222");
    r.d.click(r.win, 341 * s, midy + 3 * s);
    EXPECT_TRUE(r.p->quiet(700)) << "a press right of cell 4 printed " << r.p->partial();
    r.d.click(r.win, 341 * s - 1, midy + 6 * s);
    EXPECT_EQ(r.line(), "1121022");
    shot = r.d.grabuntil(
        r.win, [&](const xd::Image &i) { return celldiff(i, 4, 0, s) == 0; }, 5000);
    EXPECT_EQ(celldiff(shot, 2, 2, s), 0) << "cell 2 does not show the red piece block for block";
    EXPECT_EQ(r.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, Scale,
    ::testing::Values(ScaleRow{"none", "", "", 1}, ScaleRow{"XftDpi96", "Xft.dpi:\t96\n", "", 1},
                      ScaleRow{"XftDpi192", "Xft.antialias:\t1\nXft.dpi:\t192\n", "", 2},
                      ScaleRow{"XftDpi144RoundsTo2", "Xft.dpi:\t144\n", "", 2},
                      ScaleRow{"GdkScale3", "", "3", 3},
                      ScaleRow{"GdkScale1BeatsXftDpi192", "Xft.dpi:\t192\n", "1", 1},
                      ScaleRow{"GdkScaleNotAWholeNumber", "Xft.dpi:\t192\n", "1.5", 2}),
    [](const ::testing::TestParamInfo<ScaleRow> &i) { return std::string(i.param.name); });

// ---- Every common display depth

struct DepthRow {
    int depth;
    int tolerance; // per colour channel: what the display's own precision loses
};
void PrintTo(const DepthRow &r, std::ostream *os) { *os << r.depth << "-bit"; }

class Depth : public ::testing::TestWithParam<DepthRow> {};

TEST_P(Depth, TheGameDrawsAndPlays)
{
    const DepthRow &row = GetParam();
    Game r("1024x768x" + std::to_string(row.depth));
    r.start();
    r.startscreen(1, row.tolerance);
    r.d.click(r.win, cellleft(2) + 25, 140);
    ASSERT_EQ(r.line(), "1101222") << r.p->err();
    r.d.grabuntil(
        r.win,
        [&](const xd::Image &i) {
            return celldiff(i, 2, 0) <= row.tolerance && celldiff(i, 3, 1) <= row.tolerance;
        },
        5000);
    EXPECT_EQ(r.close(), 0);
    EXPECT_EQ(r.p->err(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktop, Depth,
                         ::testing::Values(DepthRow{16, 8}, DepthRow{24, 0}, DepthRow{30, 1}),
                         [](const ::testing::TestParamInfo<DepthRow> &i) {
                             return std::to_string(i.param.depth) + "bit";
                         });

// ---- Taken off the screen

// A window unmapped by another program (`xdotool windowunmap`) is gone for good:
// no user can bring it back, so the game says so and ends with status 1. One a
// window manager minimises (its WM_STATE Iconic, then unmapped) plays on.
TEST(Desktop, AWindowUnmappedByAnotherProgramEndsTheGameAMinimisedOneNot)
{
    {
        Game g;
        g.start();
        g.startscreen();
        g.d.unmap(g.win, true);
        EXPECT_FALSE(g.p->wait(1500)) << "a minimised game ended: " << g.p->err();
        g.d.map(g.win);
        g.startscreen();
        g.d.click(g.win, 195, 140); // cell 2
        EXPECT_EQ(g.line(), "1101222");
        EXPECT_EQ(g.close(), 0);
        EXPECT_EQ(g.p->err(), "");
    }
    {
        Game g;
        g.start();
        g.startscreen();
        g.d.unmap(g.win);
        // 250 ms off the screen, then stdout's half second before the exit: 3 s
        // leaves room for a sanitizer's build on a busy machine.
        EXPECT_EQ(g.p->wait(3000), 1) << g.p->err();
        EXPECT_EQ(g.p->err(), "hopswap: another program took the window off the screen\n");
        EXPECT_EQ(g.p->rest(1000), "");
    }
}

// ---- Started with a standard descriptor closed

class ClosedAtStart : public ::testing::TestWithParam<int> {};

TEST_P(ClosedAtStart, TheGamePlaysAndClosesAsUsual)
{
    const int fd = GetParam();
    Game r;
    r.start({}, {fd});
    r.startscreen();
    // Each move is drawn whole, and the window goes on repainting.
    r.d.click(r.win, cellleft(2) + 25, 140);
    r.d.grabuntil(
        r.win, [&](const xd::Image &i) { return celldiff(i, 2, 0) == 0 && celldiff(i, 3, 1) == 0; },
        5000);
    r.d.click(r.win, cellleft(4) + 25, 140);
    r.d.grabuntil(
        r.win, [&](const xd::Image &i) { return celldiff(i, 2, 2) == 0 && celldiff(i, 4, 0) == 0; },
        5000);
    if (fd != 1) {
        EXPECT_EQ(r.line(), "1101222");
        EXPECT_EQ(r.line(), "1121022");
    }
    EXPECT_EQ(r.close(), 0) << "still running 5 s after the window was closed";
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, ClosedAtStart, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int> &i) {
        return std::string(i.param == 0 ? "stdin" : i.param == 1 ? "stdout" : "stderr");
    });

} // namespace
