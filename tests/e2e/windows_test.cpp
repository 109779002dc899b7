// windows_test.cpp: Hop Swap's Windows build alone, end to end under Wine: what
// only Windows does. Built into game_wine_test beside the cases every build
// plays (game_test.cpp), in the same X server set-up and Wine prefix.
#include "game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#ifndef HOPSWAP_WINE_EXE
#error "windows_test.cpp plays the Windows build: build it with HOPSWAP_WINE_EXE"
#endif

namespace {

namespace fs = std::filesystem;

// The Windows build in a desktop of Wine's own, where Wine draws the window's
// frame as Windows does (the tests' X server has no window manager to draw one):
// the outer window at the desktop's top-left corner with the drawing area inside
// it, the press that brings it to the front plays, a drag at the window's corner
// and a double-click on its caption change nothing (it cannot be resized), and
// Alt+F4 closes it.
TEST(GameFrame, AtTheTopLeftCornerFocusingPressPlaysNotResizableAltF4Closes)
{
    Screen s;
    const std::string dir = workdir();
    const std::unique_ptr<xd::Proc> desktop =
        launch(s.x, {dir, {}, {"wine", "explorer", "/desktop=HopSwap,640x360", HOPSWAP_WINE_EXE}});
    xd::Window win = 0;
    try {
        win = s.d.findwindow("Hop Swap", 30000);
    } catch (const std::runtime_error &e) {
        const std::string why = e.what() + std::string("; the Wine processes:\n") + wineprocesses();
        restartwineserver(); // for the cases after this one
        FAIL() << why;
    }
    const auto [w, h] = s.d.size(win);
    EXPECT_EQ(s.d.origin(win), std::make_pair(0, 0))
        << "the outer window is not at the desktop's top-left corner";
    const int border = (w - AREAW) / 2, top = h - border - AREAH; // where the drawing area is in it
    ASSERT_GE(border, 0) << "the window is " << w << "x" << h;
    ASSERT_GT(top, border) << "no caption above the drawing area: the window is " << w << "x" << h;
    auto area = [&](const xd::Image &i) {
        xd::Image a;
        a.w = AREAW;
        a.h = AREAH;
        for (int y = 0; y < AREAH; y++)
            for (int x = 0; x < AREAW; x++)
                a.px.push_back(i.at(border + x, top + y));
        return a;
    };
    auto shows = [&](const std::string &board) {
        return [&, board](const xd::Image &raw) {
            xd::Image i = area(raw);
            for (int k = 0; k < 7; k++)
                if (mismatches(i, cellrect(k), pics::cellpicture(board[k] - '0')) != 0)
                    return false;
            return countin(i, CREDIT, WHITE) > 0;
        };
    };
    const xd::Image framed = s.d.grabuntil(win, shows(START), 10000, failshot("start"));
    EXPECT_TRUE(framed.savepng(shotname("frame")));

    // A press on the desktop beside it makes another window the active one; the
    // press that brings the game back to the front is a press like any other.
    s.d.click(win, w + 50, h + 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.d.click(win, border + centre(2).x, top + centre(2).y);
    EXPECT_NO_THROW(s.d.grabuntil(win, shows("1101222"), 5000, failshot("move")))
        << "the press in cell 2 that brought the window to the front did not move its piece";

    s.d.press(win, w - 1, h - 1); // the bottom-right corner, dragged outwards
    s.d.move(win, w + 30, h + 20);
    s.d.move(win, w + 60, h + 40);
    s.d.release();
    s.d.doubleclick(win, w / 2, top / 2); // the caption: maximises a window that can be
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(s.d.size(win), std::make_pair(w, h)) << "the window's size changed";
    EXPECT_EQ(s.d.origin(win), std::make_pair(0, 0)) << "the window moved";

    s.d.keydown(win, "Alt_L");
    s.d.key(win, "F4");
    s.d.keyup("Alt_L");
    bool closed = false;
    for (int i = 0; i < 100 && !closed; i++) {
        closed = !s.d.viewable(win);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(closed) << "Alt+F4 did not close the window";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- Read by a screen reader: MSAA

// Runs the small MSAA client (tests/windows/msaaclient.cpp) under Wine, as a
// Windows screen reader would be run beside the game.
std::unique_ptr<xd::Proc> reader(const Screen &s, const std::vector<std::string> &args)
{
    std::vector<std::string> argv{"wine", HOPSWAP_MSAACLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    return launch(s.x, {workdir({}), {}, argv});
}

std::vector<std::string> linesof(xd::Proc &p)
{
    std::vector<std::string> out;
    while (auto l = p.line(30000))
        out.push_back(*l);
    return out;
}

// What the client reads for each cell of a board (seven digits): its line.
std::vector<std::string> cellsread(const std::string &board, std::pair<int, int> origin)
{
    const char *const what[3] = {"empty", "green piece", "red piece"};
    std::vector<std::string> out;
    for (int k = 0; k < 7; k++)
        out.push_back("child " + std::to_string(k + 1) + ": push button | cell " +
                      std::to_string(k + 1) + ", " + what[board[k] - '0'] + " | " +
                      std::to_string(origin.first + cellleft(k)) + "," +
                      std::to_string(origin.second + CELLTOP) + " " + std::to_string(CELLW) + "x" +
                      std::to_string(CELLH) + " | Press");
    return out;
}

// A Windows screen reader's view of the game: the client area's children, each
// cell a push button named by what it holds, in its place on the screen, its
// default action "Press", and the credit line as text; the events of a move
// (the cells' new names, the focus on the cell pressed); a cell's default
// action plays it as a press there does.
TEST(GameReader, AnMsaaClientReadsTheCellsHearsAMoveAndPressesACell)
{
    Screen s;
    const std::string dir = workdir();
    const std::unique_ptr<xd::Proc> game = launch(s.x, {dir});
    const xd::Window win = s.d.findwindow(game->pid(), 30000);
    const std::pair<int, int> at = s.d.origin(win); // no frame: the drawing area's corner
    auto read = [&](const std::string &board) {
        const std::unique_ptr<xd::Proc> r = reader(s, {"read"});
        const std::vector<std::string> got = linesof(*r);
        ASSERT_EQ(r->wait(10000), 0) << r->err();
        std::vector<std::string> want{"client: Hop Swap | 8 children"};
        for (const std::string &l : cellsread(board, at))
            want.push_back(l);
        want.push_back("child 8: static text | "
                       "Hop Swap - move every red piece left, every green piece right | " +
                       std::to_string(at.first) + "," + std::to_string(at.second) + " 488x8 | ");
        EXPECT_EQ(got, want);
    };
    read(START);
    const std::unique_ptr<xd::Proc> watch = reader(s, {"watch", "5"});
    ASSERT_EQ(watch->line(30000), std::optional<std::string>("watching")) << watch->err();
    s.d.click(win, centre(2).x, centre(2).y);
    ASSERT_EQ(game->line(5000), std::optional<std::string>("1101222"));
    const std::unique_ptr<xd::Proc> press = reader(s, {"press", "5"});
    ASSERT_EQ(press->wait(30000), 0) << press->err();
    ASSERT_EQ(game->line(5000), std::optional<std::string>("1121022"));
    const std::vector<std::string> heard = linesof(*watch);
    std::string all;
    for (const std::string &l : heard)
        all += "  " + l + "\n";
    for (const char *want :
         {"name 3: cell 3, empty", "name 4: cell 4, green piece", "focus 3: cell 3, empty",
          "name 5: cell 5, empty", "name 3: cell 3, red piece", "focus 5: cell 5, empty"})
        EXPECT_NE(std::find(heard.begin(), heard.end(), want), heard.end())
            << "never heard \"" << want << "\"; heard:\n"
            << all;
    read("1121022");
    s.d.close(win);
    EXPECT_EQ(game->wait(10000), 0);
}

// ---- By hand: how often a start shows no window

// HOPSWAP_WINE_STARTS starts of the game (1,000 when unset), one at a time, each
// on a fresh X server as each case has it and with one wineserver for them all as
// a test run has it: each must show its window, which is then closed. A start
// that shows none is told, with its status, its stderr and the Wine processes,
// and the wineserver is begun again, so that each such start counts once. Wine's
// own messages are left out, as in the cases; HOPSWAP_WINEDEBUG sets WINEDEBUG
// instead ("fixme-all": its errors). With HOPSWAP_WINE_CUT=1, each start follows
// one cut short: its X server ended 0 to 800 ms after the game was started, while
// Wine's desktop process starts (the way to leave a desktop process without its
// X11 driver). Not run by ctest (disabled); by hand, 15 to 30 minutes:
//   build-test/tests/e2e/game_wine_test --gtest_also_run_disabled_tests
//   --gtest_filter='WineStarts.*'
TEST(WineStarts, DISABLED_EachOnAFreshXServerShowsAWindow)
{
    const char *n = std::getenv("HOPSWAP_WINE_STARTS");
    const int starts = n && *n ? std::atoi(n) : 1000;
    const char *debug = std::getenv("HOPSWAP_WINEDEBUG");
    const std::vector<std::string> env{debug ? "WINEDEBUG=" + std::string(debug)
                                             : "WINEDEBUG=-all"};
    const char *cut = std::getenv("HOPSWAP_WINE_CUT");
    std::mt19937 rng(1);
    restartwineserver();
    int failed = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 1; i <= starts; i++) {
        std::string why;
        if (cut && std::string(cut) == "1") {
            Screen c;
            const std::string dir = workdir();
            const std::unique_ptr<xd::Proc> p = launch(c.x, Launch(dir, env));
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 800));
            c.x.kill();
            if (!p->wait(5000))
                p->kill();
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        try {
            Screen s;
            const std::string dir = workdir();
            const std::unique_ptr<xd::Proc> p = launch(s.x, Launch(dir, env));
            try {
                // Looked for while the program runs, for up to 30 s.
                xd::Window win = 0;
                for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                     !win;) {
                    try {
                        win = s.d.findwindow(p->pid(), 250);
                    } catch (const std::runtime_error &) {
                        if (!p->running() || std::chrono::steady_clock::now() > end)
                            throw;
                    }
                }
                s.d.close(win);
                const std::optional<int> st = p->wait(10000);
                if (st != 0)
                    why = "closed, it ended with " +
                          (st ? std::to_string(*st) : std::string("nothing in 10 s"));
            } catch (const std::runtime_error &e) {
                const std::optional<int> st = p->wait(1000);
                why = e.what() + std::string("; status ") +
                      (st ? std::to_string(*st) : std::string("none (still ran)"));
            }
            if (!why.empty())
                why += "; stderr:\n" + p->err() + "the Wine processes:\n" + wineprocesses();
            std::error_code ec;
            fs::remove_all(dir, ec);
        } catch (const std::runtime_error &e) {
            why = std::string("the start itself failed: ") + e.what();
        }
        if (!why.empty()) {
            failed++;
            ADD_FAILURE() << "start " << i << " showed no window: " << why;
            restartwineserver();
        }
        if (i % 50 == 0 || i == starts)
            std::cout << "[ starts   ] " << i << " of " << starts << ", " << failed
                      << " without a window, "
                      << std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - began)
                             .count()
                      << " s" << std::endl;
    }
    xd::Proc({"wineserver", "-k"}, "", {"WINEPREFIX=" HOPSWAP_WINEPREFIX}).wait(60000);
}

} // namespace
