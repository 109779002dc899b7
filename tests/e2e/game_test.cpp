// game_test.cpp: Hop Swap played end to end. Each test starts its own X server
// (Xvfb) and runs the real hopswap in a fresh folder holding copies of its images;
// presses go through XTest, the trace is read from stdout and the window's pixels
// are read back and compared, pixel for pixel, with what the game must show.
//
// The same cases play the Windows build too: built with HOPSWAP_WINE_EXE naming
// its hopswap.exe (as game_wine_test), every game runs under Wine, in the prefix
// HOPSWAP_WINEPREFIX names; Wine shows the Win32 window's drawing area as an
// ordinary X11 window of its own. The Windows build's own cases are in
// windows_test.cpp; what both files share about the game is in game.h.
#include "catalogue.h"
#include "font.h"
#include "game.h"
#include "hostile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the game under test

// One run of hopswap in a fresh folder holding copies of the given images, and a
// model of what its window must show.
struct Game {
    xd::Display &d;
    std::string dir;
    std::unique_ptr<xd::Proc> p;
    xd::Window win = 0;
    // What drawing each cell value leaves in a cell; nullopt: its file is missing,
    // so the drawing changes nothing.
    std::array<std::optional<xd::Image>, 3> look;
    // A picture larger than its cell, as the reference decodes it whole: a cell
    // of that value may show it at a reduced scale, within the rule's tolerance
    // (pics::drawnfrom, src/gfx/decode.h), rather than exactly as look says.
    std::array<std::shared_ptr<const xd::Image>, 3> whole;
    std::array<std::shared_ptr<const xd::Image>, 7>
        cellwhole;   // the whole picture each cell was drawn from
    xd::Image first; // the first complete frame
    xd::Image frame; // what the window must show now, but the keyboard cursor
    int cursor = -1; // the cell the keyboard cursor's frame is around; -1: none
    std::string board = START;
    std::vector<std::string> out; // every stdout line read, in order
    Pt lastat{-100, -100};
    Clock::time_point lastt{};
    int scale;             // the window shows each picture pixel as a scale x scale block
    long long startms = 0; // from the window's showing to the start screen complete

    // The game started with the given images and extra environment, drawing at
    // the given scale; returns once its start screen is complete, which must be
    // within startlimit ms of the window's showing. Before it starts, prepare may
    // put other files in its folder and say how they look.
    explicit Game(Screen &s, std::vector<int> present = {0, 1, 2},
                  std::vector<std::string> env = {}, int scale_ = 1,
                  const std::function<void(Game &)> &prepare = {}, int startlimit = 10000)
        : d(s.d), dir(workdir(present)), scale(scale_)
    {
        for (int v : present)
            look[v] = pics::cellpicture(v);
        if (prepare)
            prepare(*this);
        p = launch(s.x, {dir, env});
        try {
            win = d.findwindow(p->pid(),
                               program().wine ? 30000 : 10000); // Wine starts its services first
        } catch (const std::runtime_error &what) {
            // Every start must show the window: a start that shows none fails, with
            // what the program said and how it ended (under Wine, with the processes
            // of its prefixes, and the wineserver begun again for the cases after it).
            const std::optional<int> st = p->wait(1000);
            std::string why =
                what.what() + std::string("; the program ") +
                (st ? "had ended with status " + std::to_string(*st) : std::string("still ran")) +
                ", stderr: \"" + p->err() + "\"";
#ifdef HOPSWAP_WINEPREFIX
            why += "; the Wine processes:\n" + wineprocesses();
            restartwineserver();
#endif
            fail(why);
        }
        const Clock::time_point shown = Clock::now();
        frame = blank();
        for (int k = 0; k < 7; k++)
            draw(k, START[k] - '0');
        // Complete once the credit line is there and every cell shows what it must,
        // near enough: the tests themselves then compare pixel for pixel. (The
        // three images and black lie 18 or more apart in this measure.)
        auto complete = [&](const xd::Image &i) {
            if (i.w != AREAW || i.h != AREAH || countin(i, CREDIT, WHITE) == 0)
                return false;
            for (int k = 0; k < 7; k++)
                if (distance(i, cellrect(k), cellof(frame, k)) > 4)
                    return false;
            return true;
        };
        try {
            first = shrink(d.grabuntil(
                win, [&](const xd::Image &i) { return complete(shrink(i)); }, startlimit,
                failshot("start")));
            startms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown).count();
        } catch (const std::runtime_error &) {
            xd::Image i = shot();
            std::string why = "the start screen never completed within " +
                              std::to_string(startlimit) + " ms of the window: window " +
                              std::to_string(i.w) + "x" + std::to_string(i.h) +
                              ", credit white pixels " +
                              std::to_string(i.w == AREAW ? countin(i, CREDIT, WHITE) : 0);
            for (int k = 0; k < 7 && i.w == AREAW && i.h == AREAH; k++)
                why += ", cell " + std::to_string(k) + " off by " +
                       std::to_string(distance(i, cellrect(k), cellof(frame, k)));
            fail(why + "; stderr: \"" + p->err() + "\"");
        }
        for (int y = CREDIT.y; y < CREDIT.y + CREDIT.h; y++)
            for (int x = 0; x < AREAW; x++)
                frame.px[static_cast<size_t>(y) * AREAW + x] = first.at(x, y);
    }
    ~Game()
    {
        p.reset(); // kills it if still running
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The picture the window shows: at scale s, the top-left pixel of each s x s
    // block (a block of more than one colour shows as magenta, never in the game).
    xd::Image shrink(const xd::Image &i) const
    {
        if (scale == 1)
            return i;
        xd::Image o;
        o.w = i.w / scale;
        o.h = i.h / scale;
        for (int y = 0; y < o.h; y++)
            for (int x = 0; x < o.w; x++) {
                std::uint32_t v = i.at(x * scale, y * scale);
                for (int b = 0; b < scale * scale; b++)
                    if (i.at(x * scale + b % scale, y * scale + b / scale) != v)
                        v = 0xff00ff;
                o.px.push_back(v);
            }
        return o;
    }
    xd::Image shot() { return shrink(d.grab(win)); }

    static xd::Image cellof(const xd::Image &img, int k)
    {
        xd::Image c;
        c.w = CELLW;
        c.h = CELLH;
        for (int y = 0; y < CELLH; y++)
            for (int x = 0; x < CELLW; x++)
                c.px.push_back(img.at(cellleft(k) + x, CELLTOP + y));
        return c;
    }
    void draw(int k, int v)
    {
        if (look[v])
            blit(frame, *look[v], cellleft(k), CELLTOP), cellwhole[k] = whole[v];
    }

    // A left click; a second one at the same spot waits long enough not to make
    // a double-click with the one before.
    void click(Pt at)
    {
        if (std::abs(at.x - lastat.x) <= 4 && std::abs(at.y - lastat.y) <= 4)
            std::this_thread::sleep_until(lastt + std::chrono::milliseconds(800));
        d.click(win, at.x * scale, at.y * scale);
        lastat = at;
        lastt = Clock::now();
    }

    std::string line(const std::string &after)
    {
        auto l = p->line(5000);
        need(l.has_value(), "no stdout line within 5 s after " + after + " (partial: \"" +
                                p->partial() + "\", stderr: \"" + p->err() + "\")");
        out.push_back(*l);
        return *l;
    }

    // Whether i shows the model's frame, but for the rectangles in skip: exactly,
    // except that a cell of a picture drawn at a reduced scale (whole) shows it
    // as the rule lets a build. Those cells then take in the frame what i shows
    // in them, so that the later checks hold the window to what it showed.
    bool shows(const xd::Image &i, std::vector<xd::Rect> skip = {})
    {
        if (i.w != frame.w || i.h != frame.h)
            return false;
        std::vector<int> loose;
        for (int k = 0; k < 7; k++)
            if (cellwhole[k]) {
                if (!pics::drawnfrom(cellof(i, k), *cellwhole[k]).empty())
                    return false;
                loose.push_back(k);
                skip.push_back(cellrect(k));
            }
        if (!xd::samebut(i, withcursor(), skip))
            return false;
        for (int k : loose)
            blit(frame, cellof(i, k), cellleft(k), CELLTOP);
        return true;
    }

    // What the window must show: the frame, and the keyboard cursor's white
    // frame, two pixels wide, just outside its cell, where it shows.
    xd::Image withcursor() const
    {
        xd::Image i = frame;
        if (cursor < 0)
            return i;
        const xd::Rect c = cellrect(cursor);
        for (int y = c.y - 2; y < c.y + c.h + 2; y++)
            for (int x = c.x - 2; x < c.x + c.w + 2; x++)
                if (!c.contains(x, y))
                    i.px[static_cast<size_t>(y) * AREAW + x] = WHITE;
        return i;
    }

    // Waits until the window shows the model's frame (shows()).
    void expectframe(const std::string &what)
    {
        try {
            d.grabuntil(
                win, [&](const xd::Image &raw) { return shows(shrink(raw)); }, 5000,
                failshot(what));
        } catch (const std::runtime_error &) {
            std::string why = describe(shot(), frame);
            for (int k = 0; k < 7; k++)
                if (cellwhole[k])
                    why += "; cell " + std::to_string(k) + ": " +
                           pics::drawnfrom(cellof(shot(), k), *cellwhole[k]);
            fail(what + ": the window never showed what it must: " + why);
        }
    }

    // A press at `at` that makes the move leading to board `want`: the line, then
    // the two cells of the move redrawn and no other pixel changed.
    void play(Pt at, const std::string &want)
    {
        const std::string what = "press at " + str(at) + " on board " + board;
        moved(what, want, [&] { click(at); });
    }
    void play(int k, const std::string &want) { play(centre(k), want); }

    // A key (by keysym name) that makes the move leading to board `want`, as play() checks it.
    void playkey(const std::string &keysym, const std::string &want)
    {
        moved("key " + keysym + " on board " + board, want, [&] { d.key(win, keysym); });
    }

    template <class Input> void moved(const std::string &what, const std::string &want, Input input)
    {
        int changed = 0;
        for (int k = 0; k < 7; k++)
            changed += board[k] != want[k];
        need(changed == 2, "test data: " + board + " -> " + want + " is no move");
        changes(what, want, input); // destination gets the piece, source the empty cell
    }

    // An input that puts board `want` in place of the one shown (a move, an undo,
    // a start again): its line, then every cell that changed drawn again, the
    // banner taken off when the board was won, and no other pixel changed.
    template <class Input>
    void changes(const std::string &what, const std::string &want, Input input)
    {
        input();
        std::string got = line(what);
        need(got == want, what + " printed \"" + got + "\", expected \"" + want + "\"");
        for (int k = 0; k < 7; k++)
            if (board[k] != want[k])
                draw(k, want[k] - '0');
        if (board == WON)
            for (int y = BANNER.y; y < BANNER.y + BANNER.h; y++)
                for (int x = BANNER.x; x < BANNER.x + BANNER.w; x++)
                    frame.px[static_cast<size_t>(y) * AREAW + x] = BLACK;
        board = want;
        if (want != WON)
            expectframe(what); // the banner may follow at once: won() checks the frame
    }

    // A press that must print nothing and change no pixel.
    void nothing(Pt at, const std::string &what)
    {
        unmoved("press at " + str(at) + " (" + what + ") on board " + board, [&] { click(at); });
    }
    // A key that must print nothing and change no pixel.
    void nokey(const std::string &keysym)
    {
        unmoved("key " + keysym + " on board " + board, [&] { d.key(win, keysym); });
    }
    template <class Input> void unmoved(const std::string &w, Input input)
    {
        input();
        if (!p->quiet(300)) {
            auto l = p->line(1000);
            fail(w + " printed \"" + (l ? *l : p->partial()) + "\", expected nothing");
        }
        xd::Image now = shot();
        need(now.px == withcursor().px, w + " changed the window: " + describe(now, withcursor()));
    }

    // The win line right after the winning move, then the banner and nothing else.
    void won()
    {
        std::string l = line("the winning move");
        need(l == WINLINE,
             "after the winning move printed \"" + l + "\", expected \"" + WINLINE + "\"");
        xd::Image img;
        try {
            img = shrink(d.grabuntil(
                win,
                [&](const xd::Image &raw) {
                    xd::Image i = shrink(raw);
                    return i.w == AREAW && countin(i, BANNER, WHITE) > 0 && shows(i, {BANNER});
                },
                5000, failshot("banner")));
        } catch (const std::runtime_error &) {
            fail("the banner never showed alone in its place: " + describe(shot(), frame));
        }
        checkbanner(img);
        frame = img;
        need(p->quiet(300), "more output after the win line: \"" + p->partial() + "\"");
    }

    // "You win!" in 32x32 character cells: white on black, every glyph pixel a
    // 4x4 block, a blank cell for the space and ink in the other seven.
    static void checkbanner(const xd::Image &img)
    {
        need(others(img, BANNER, WHITE, BLACK) == 0,
             "the banner holds colours other than white and black");
        for (int y = 0; y < BANNER.h; y++)
            for (int x = 0; x < BANNER.w; x++)
                need(img.at(BANNER.x + x, BANNER.y + y) ==
                         img.at(BANNER.x + x / 4 * 4, BANNER.y + y / 4 * 4),
                     "the banner is not drawn in 4x4 blocks at " +
                         str({BANNER.x + x, BANNER.y + y}));
        for (int i = 0; i < 8; i++) {
            size_t ink = countin(img, {BANNER.x + 32 * i, BANNER.y, 32, 32}, WHITE);
            if (i == 3)
                need(ink == 0, "the banner's space (character 3) has white pixels");
            else
                need(ink > 0, "the banner's character " + std::to_string(i) + " is blank");
        }
    }

    // Closes the window as a window manager does; the exit status, and everything
    // on stdout not read yet.
    std::pair<std::optional<int>, std::string> close()
    {
        d.close(win);
        auto st = p->wait(10000);
        return {st, st ? p->rest(5000) : std::string("(still running)")};
    }
};

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &l : v)
        s += l + "\n";
    return s;
}

// ---- the winning games (puzzle.h)

const puzzle::Game &FIRST = puzzle::first();

// ============================================================== tests ===

TEST(GameScreen, StartShowsTheImagesTheCreditAndNothingElse)
{
    Screen s;
    Game g(s);
    EXPECT_EQ(s.d.title(g.win), "Hop Swap");
    EXPECT_EQ(s.d.size(g.win), std::make_pair(AREAW, AREAH));
    const xd::Image &img = g.first;
    ASSERT_EQ(img.w, AREAW);
    ASSERT_EQ(img.h, AREAH);
    ASSERT_TRUE(img.savepng(shotname("start")));

    for (int k = 0; k < 7; k++)
        EXPECT_EQ(mismatches(img, cellrect(k), pics::cellpicture(START[k] - '0')), 0u)
            << "cell " << k << " does not show " << FILES[START[k] - '0'] << " pixel for pixel";

    // Black outside the cells and the credit line, named region by region.
    struct Region {
        std::string name;
        xd::Rect r;
    };
    std::vector<Region> black{
        {"left of cell 0", {0, 8, 50, AREAH - 8}},
        {"right of cell 6", {cellleft(6) + CELLW, 8, AREAW - cellleft(6) - CELLW, AREAH - 8}},
        {"between the credit line and the cells", {0, 8, AREAW, CELLTOP - 8}},
        {"below the cells", {0, CELLTOP + CELLH, AREAW, AREAH - CELLTOP - CELLH}}};
    for (int k = 0; k < 6; k++)
        black.push_back({"gap " + std::to_string(k) + "|" + std::to_string(k + 1),
                         {cellleft(k) + CELLW, CELLTOP, 9, CELLH}});
    for (const auto &b : black)
        EXPECT_EQ(countin(img, b.r, BLACK), size_t(b.r.w) * b.r.h) << b.name << " is not all black";

    EXPECT_GT(countin(img, CREDIT, WHITE), 0u) << "the credit line has no white pixel";
    EXPECT_EQ(others(img, CREDIT, WHITE, BLACK), 0u)
        << "the credit line has colours other than white and black";

    // Together: the whole window is the credit line, the seven images and black.
    EXPECT_TRUE(img.px == g.frame.px) << describe(img, g.frame);
    EXPECT_EQ(g.p->err().find(".jpg"), std::string::npos) << g.p->err();

    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
}

struct WinRow {
    puzzle::Game game;
    bool corners; // press each cell at one of its corners, in turn, instead of its centre
};

void PrintTo(const WinRow &r, std::ostream *os)
{
    *os << r.game.name << (r.corners ? " at corners" : "");
}

class WinningGame : public ::testing::TestWithParam<WinRow> {};

TEST_P(WinningGame, TracesEveryMoveRedrawsItsTwoCellsAndShowsTheBanner)
{
    const WinRow &row = GetParam();
    Screen s;
    Game g(s);
    g.expectframe("the start");
    for (size_t i = 0; i < row.game.cells.size(); i++) {
        int k = row.game.cells[i];
        g.play(row.corners ? corner(k, static_cast<int>(i)) : centre(k), row.game.boards[i]);
    }
    g.won();
    if (row.game.name == "first" && !row.corners) {
        EXPECT_TRUE(g.frame.savepng(shotname("won")));
    }

    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    std::vector<std::string> want = row.game.boards;
    want.push_back(WINLINE);
    EXPECT_EQ(g.out, want);
}

INSTANTIATE_TEST_SUITE_P(Sequences, WinningGame,
                         ::testing::Values(WinRow{puzzle::first(), false},
                                           WinRow{puzzle::mirror(), false},
                                           WinRow{puzzle::first(), true}),
                         [](const ::testing::TestParamInfo<WinRow> &row) {
                             return row.param.game.name + (row.param.corners ? "_at_corners" : "");
                         });

TEST(GamePresses, ThoseThatMoveNothingPrintAndDrawNothing)
{
    struct Spot {
        const char *what;
        Pt at;
    };
    // From the board reached by `setup` (cells pressed from the start), presses that
    // must do nothing; then `next`, a press that moves, to see the game still listens
    // and that nothing was drawn behind the scenes.
    struct State {
        std::vector<std::pair<int, std::string>> setup;
        std::vector<Spot> spots;
        std::pair<int, std::string> next;
    };
    const int mid = CELLTOP + 40;
    const std::vector<State> states{
        {{},
         {{"blocked green, cell 0", centre(0)},
          {"blocked red, cell 6", centre(6)},
          {"the empty cell 3", centre(3)},
          {"gap right of movable cell 1", {cellleft(1) + CELLW, mid}},
          {"gap left of movable cell 2", {cellleft(2) - 1, mid}},
          {"gap right of movable cell 2", {cellleft(2) + CELLW, mid}},
          {"gap left of the empty cell", {cellleft(3) - 1, mid}},
          {"gap right of the empty cell", {cellleft(3) + CELLW, mid}},
          {"gap left of movable cell 4", {cellleft(4) - 1, mid}},
          {"gap right of movable cell 4", {cellleft(4) + CELLW, mid}},
          {"gap left of movable cell 5", {cellleft(5) - 1, mid}},
          {"just above movable cell 1", {cellleft(1) + 25, CELLTOP - 1}},
          {"just below movable cell 2", {cellleft(2) + 25, CELLTOP + CELLH}},
          {"just above movable cell 4", {cellleft(4), CELLTOP - 1}},
          {"just below movable cell 5", {cellleft(5) + CELLW - 1, CELLTOP + CELLH}},
          {"left margin", {10, mid}},
          {"right margin", {AREAW - 1, mid}},
          {"the credit line", {100, 3}},
          {"top left corner", {0, 0}},
          {"bottom right corner", {AREAW - 1, AREAH - 1}},
          {"where the banner goes", {200, 235}}},
         {2, "1101222"}},
        {{{2, "1101222"}},
         {{"green next to the empty cell on its left", centre(3)},
          {"blocked red, cell 6", centre(6)}},
         {1, "1011222"}},
        {{{2, "1101222"}, {4, "1121022"}},
         {{"red two left of the empty cell", centre(2)},
          {"green three left of the empty cell", centre(1)},
          {"green far from the empty cell", centre(0)}},
         {5, "1121202"}},
        {{{4, "1112022"}},
         {{"red next to the empty cell on its right", centre(3)},
          {"green two left of the empty cell, blocked", centre(1)}},
         {5, "1112202"}},
    };
    Screen s;
    for (const auto &st : states) {
        Game g(s);
        for (const auto &[k, b] : st.setup)
            g.play(k, b);
        for (const auto &sp : st.spots)
            g.nothing(sp.at, sp.what);
        g.play(st.next.first, st.next.second);
        auto [status, rest] = g.close();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rest, "") << "after board " << g.board;
    }
}

TEST(GamePresses, AfterTheWinEachPressPrintsTheWinLineOnce)
{
    Screen s;
    Game g(s);
    for (size_t i = 0; i < FIRST.cells.size(); i++)
        g.play(FIRST.cells[i], FIRST.boards[i]);
    g.won();
    struct Spot {
        const char *what;
        Pt at;
    };
    const std::vector<Spot> spots{{"a red piece, cell 0", centre(0)},
                                  {"a gap", {cellleft(2) + CELLW + 4, CELLTOP + 40}},
                                  {"below the board", {300, 200}},
                                  {"the empty cell", centre(3)},
                                  {"a green piece, cell 6", corner(6, 2)},
                                  {"the banner", {140, 230}},
                                  {"the credit line", {5, 5}}};
    for (const auto &sp : spots) {
        g.click(sp.at);
        std::string l = g.line(std::string("a press after the win on ") + sp.what);
        EXPECT_EQ(l, WINLINE) << sp.what;
        EXPECT_TRUE(g.p->quiet(300))
            << "a press on " << sp.what << " printed more: " << g.p->partial();
        xd::Image now = s.d.grab(g.win);
        EXPECT_TRUE(now.px == g.frame.px) << sp.what << ": " << describe(now, g.frame);
    }
    // A double-click is one press: one line, then a single press prints one more.
    g.d.doubleclick(g.win, 400, 150);
    g.lastat = {400, 150};
    g.lastt = Clock::now();
    EXPECT_EQ(g.line("a double-click after the win"), WINLINE);
    EXPECT_TRUE(g.p->quiet(800)) << "the double-click printed more: " << g.p->partial();
    g.click(centre(1));
    EXPECT_EQ(g.line("a press after the double-click"), WINLINE);
    EXPECT_TRUE(g.p->quiet(300)) << g.p->partial();
    // A triple-click is two presses: its first and its third.
    for (int i = 0; i < 3; i++) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g.d.click(g.win, 300, 150);
    }
    g.lastat = {300, 150};
    g.lastt = Clock::now();
    EXPECT_EQ(g.line("the first press of a triple-click after the win"), WINLINE);
    EXPECT_EQ(g.line("the third press of a triple-click after the win"), WINLINE);
    EXPECT_TRUE(g.p->quiet(800)) << "the triple-click printed more: " << g.p->partial();

    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
}

TEST(GamePresses, DeadEndTakesNoMoreMoves)
{
    Screen s;
    Game g(s);
    g.play(2, "1101222");
    g.play(1, "1011222");
    g.play(0, "0111222");
    for (int k : {6, 5, 4, 3, 2, 1, 0})
        g.nothing(centre(k), "cell " + std::to_string(k) + " in the dead end");
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(joined(g.out), "1101222\n1011222\n0111222\n");
}

TEST(GamePresses, OtherButtonsDoNothing)
{
    // On a piece that a left press moves; then a left press moves it, to see the
    // game still listens and no other button left a press behind.
    const struct {
        int button;
        const char *what;
    } buttons[] = {{2, "middle button"}, {3, "right button"}, {4, "wheel up"}, {5, "wheel down"}};
    Screen s;
    Game g(s);
    for (const auto &b : buttons)
        g.unmoved(std::string(b.what) + " on movable cell 2",
                  [&] { s.d.button(b.button, g.win, centre(2).x, centre(2).y); });
    g.play(2, "1101222");
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
}

TEST(GameClose, EndsWithStatusZeroAndOnlyWholeLines)
{
    struct Row {
        const char *what;
        std::vector<std::pair<int, std::string>> awaited;  // presses whose line is read first
        std::optional<std::pair<int, std::string>> unread; // a last press, closed right after
    };
    const std::vector<Row> rows{
        {"at the start", {}, std::nullopt},
        {"after two moves", {{2, "1101222"}, {4, "1121022"}}, std::nullopt},
        {"right after a press",
         {{2, "1101222"}, {4, "1121022"}},
         std::make_pair(5, std::string("1121202"))},
    };
    Screen s;
    for (const auto &r : rows) {
        Game g(s);
        std::string all;
        for (const auto &[k, b] : r.awaited) {
            g.play(k, b);
            all += b + "\n";
        }
        if (r.unread)
            g.click(centre(r.unread->first));
        auto [st, rest] = g.close();
        EXPECT_EQ(st, 0) << r.what;
        EXPECT_EQ(joined(g.out), all) << r.what;
        if (r.unread) { // the press may or may not have been taken before the close
            EXPECT_TRUE(rest == "" || rest == r.unread->second + "\n")
                << r.what << ": \"" << rest << "\"";
        } else {
            EXPECT_EQ(rest, "") << r.what;
        }
    }
}

TEST(GameClose, NeverWaitsOnAReaderThatStoppedReading)
{
    // A won game and a 4 KiB pipe nobody reads: win lines for presses after the win
    // fill it, and the game stalls writing the next. Closing the window ends it all
    // the same, with status 0; the lines that reached the pipe are whole.
    Screen s;
    Game g(s);
    g.p->pipesize(4096);
    for (size_t i = 0; i < FIRST.cells.size(); i++)
        g.play(FIRST.cells[i], FIRST.boards[i]);
    g.won();
    // 6 KiB of lines: more than fit. (Paced: presses made faster than the game
    // takes them collapse into the newest.)
    for (int i = 0; i < 300; i++) {
        g.d.click(g.win, 300 + 150 * (i % 2), 250);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g.d.close(g.win);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; i++) { // without reading: wait() would read
        ended = !g.p->running();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ended)
        << "the game was still running 5 s after the close, its standard output stalled";
    EXPECT_EQ(g.p->wait(0), 0);
    const std::string rest = g.p->rest(5000);
    EXPECT_GT(rest.size(), 4000u) << "the pipe never filled: the case shows nothing";
    for (size_t a = 0, b; a < rest.size(); a = b + 1) {
        b = rest.find('\n', a);
        ASSERT_NE(b, std::string::npos) << "a cut line at the end: \"" << rest.substr(a) << "\"";
        ASSERT_EQ(rest.substr(a, b - a), WINLINE);
    }
}

TEST(GameClose, AWindowDestroyedByAnotherProgramEndsTheGameWithinASecond)
{
    // As `xdotool windowclose` does it: the X11 window destroyed by another
    // client. The game says so in one line and ends with status 1, every time,
    // whatever it was doing (here: waiting, or just after a move).
    Screen s;
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE("start " + std::to_string(i + 1) + " of 20");
        Game g(s);
        if (i % 2)
            g.play(2, "1101222");
        const Clock::time_point destroyed = Clock::now();
        g.d.destroy(g.win);
        const std::optional<int> st = g.p->wait(5000);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - destroyed).count();
        ASSERT_EQ(st, 1) << "stderr: \"" << g.p->err() << "\"";
#ifdef HOPSWAP_SANITIZED
        const long long limit =
            2000; // ThreadSanitizer waits a second at every end (atexit_sleep_ms)
#else
        const long long limit = 1000;
#endif
        EXPECT_LT(ms, limit) << "the game ended " << ms << " ms after its window was destroyed";
        EXPECT_EQ(g.p->err(), "hopswap: another program destroyed the window\n");
        EXPECT_EQ(g.p->rest(1000), "");
        EXPECT_EQ(g.p->partial(), "");
    }
}

TEST(GameKeys, KeysOneToSevenPlayLikePressesInTheirCellsAndOtherKeysDoNothing)
{
    // The first winning game from the keyboard, top row and keypad taking turns.
    Screen s;
    Game g(s);
    for (const char *k : {"1", "4", "7", "KP_1", "KP_4", "KP_7", "8", "9", "0", "KP_8", "KP_0", "a",
                          "space", "Return", "F1", "Shift_L"})
        g.nokey(k);
    for (size_t i = 0; i < FIRST.cells.size(); i++) {
        const std::string digit = std::to_string(FIRST.cells[i] + 1);
        g.playkey(i % 2 ? "KP_" + digit : digit, FIRST.boards[i]);
    }
    g.won();
    for (const char *k : {"4", "KP_7", "1"}) {
        g.d.key(g.win, k);
        EXPECT_EQ(g.line(std::string("key ") + k + " after the win"), WINLINE);
        EXPECT_TRUE(g.p->quiet(300))
            << "key " << k << " after the win printed more: " << g.p->partial();
    }
    for (const char *k : {"8", "a", "Escape"})
        g.nokey(k);
    // A key held down well past the X server's auto-repeat delay acts once: after
    // the win every repeat taken for a key would print the win line again.
    g.d.keydown(g.win, "5");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    g.d.keyup("5");
    EXPECT_EQ(g.line("key 5 held after the win"), WINLINE);
    EXPECT_TRUE(g.p->quiet(500)) << "a key held down acted more than once: " << g.p->partial();
    // Presses still count between keys.
    g.click(centre(3));
    EXPECT_EQ(g.line("a press after the keys"), WINLINE);
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
}

TEST(GameKeys, WithCtrlAltOrTheSystemKeyHeldDigitsDoNothingKeypadIncluded)
{
    // The desktop's shortcuts: a digit with a modifier held, on the top row or the
    // keypad, plays no move (the same rule on every build, in the layer's core);
    // then the same keys alone play.
    Screen s;
    Game g(s);
    auto with = [&](const char *mod, const char *k) {
        g.unmoved(std::string("key ") + mod + "+" + k + " on board " + g.board, [&] {
            g.d.keydown(g.win, mod);
            g.d.key(g.win, k);
            g.d.keyup(mod);
        });
    };
    // The keys on either side of the space bar.
    const char *const mods[] = {"Control_L", "Alt_L", "Super_L", "Control_R", "Alt_R", "Super_R"};
    for (const char *mod : mods)
        for (const char *k : {"3", "KP_3", "5", "KP_5"})
            with(mod, k);
    g.playkey("3", FIRST.boards[0]);
    for (const char *mod : mods)
        with(mod, "KP_5");
    g.playkey("KP_5", FIRST.boards[1]);
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(g.p->err(), "");
}

TEST(GameKeys, TheArrowsMoveAFramedCursorEnterPlaysItsCellAndThePlayersMouseTakesItAway)
{
    // The first arrow shows the cursor's frame on cell 1, the arrows move it,
    // Enter (the keypad's too) or Space plays the cell it is on as a press in
    // its middle would; a press of the mouse plays and takes the frame away,
    // and the cursor is then on the cell pressed.
    Screen s;
    Game g(s);
    auto cursorkey = [&](const std::string &k, int to) {
        g.cursor = to;
        g.unmoved("key " + k + " (the cursor to cell " + std::to_string(to + 1) + ")", [&] {
            g.d.key(g.win, k);
            g.expectframe("after key " + k);
        });
    };
    g.nokey("Return"); // no cursor yet: Enter does nothing
    cursorkey("Right", 0);
    cursorkey("Right", 1);
    cursorkey("Right", 2);
    g.playkey("Return", "1101222");
    cursorkey("Left", 1);
    cursorkey("Left", 0);
    cursorkey("Left", 0); // at the first cell it stays
    for (int k = 1; k <= 4; k++)
        cursorkey("Right", k);
    g.playkey("KP_Enter", "1121022");
    cursorkey("Right", 5);
    g.playkey("space", "1121202");
    cursorkey("Left", 4);
    g.cursor = -1; // the mouse: a press on cell 6 plays it, and the frame goes
    g.play(6, "1121220");
    cursorkey("Right", 6); // the cursor is where the mouse pressed
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(g.p->err(), "");
}

// ---- taking moves back and starting again

// One thing the player does, and what must follow: want is the board it puts in
// place, whose line is printed and whose changed cells are drawn again (the
// banner going when the board was won); WON is the winning move, followed
// by the win line and the banner; "" is nothing printed and nothing drawn.
struct Step {
    std::string what;
    std::function<void(Game &)> input;
    std::string want;
};

Step press(int k, const std::string &want)
{
    return {"press on cell " + std::to_string(k), [k](Game &g) { g.click(centre(k)); }, want};
}
Step key(const std::string &keysym, const std::string &want)
{
    return {"key " + keysym, [keysym](Game &g) { g.d.key(g.win, keysym); }, want};
}
// The key with Shift held: an upper-case letter.
Step shifted(const std::string &keysym, const std::string &want)
{
    return {"key Shift+" + keysym,
            [keysym](Game &g) {
                g.d.keydown(g.win, "Shift_L");
                g.d.key(g.win, keysym);
                g.d.keyup("Shift_L");
            },
            want};
}
// The key held down well past the X server's auto-repeat delay: it acts once.
Step held(const std::string &keysym, const std::string &want)
{
    return {"key " + keysym + " held",
            [keysym](Game &g) {
                g.d.keydown(g.win, keysym);
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                g.d.keyup(keysym);
            },
            want};
}
// The first winning game's first n presses.
std::vector<Step> first(size_t n)
{
    std::vector<Step> v;
    for (size_t i = 0; i < n; i++)
        v.push_back(press(FIRST.cells[i], FIRST.boards[i]));
    return v;
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct UndoRow {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const UndoRow &r, std::ostream *os) { *os << r.name; }

class GameUndo : public ::testing::TestWithParam<UndoRow> {};

TEST_P(GameUndo, PutsBackTheBoardItsPixelsAndItsLine)
{
    Screen s;
    Game g(s);
    std::vector<std::string> lines;
    for (const Step &st : GetParam().steps) {
        const std::string what = st.what + " on board " + g.board;
        auto input = [&] { st.input(g); };
        if (st.want.empty()) {
            g.unmoved(what, input);
            continue;
        }
        g.changes(what, st.want, input);
        lines.push_back(st.want);
        if (st.want == WON) {
            g.won();
            lines.push_back(WINLINE);
        }
    }
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(g.out, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, GameUndo,
    ::testing::Values(
        // At the start there is nothing to take back: the keys print and draw
        // nothing, and the game plays on.
        UndoRow{"AtTheStart",
                {key("u", ""), shifted("u", ""), key("BackSpace", ""), key("r", ""),
                 shifted("r", ""), press(4, "1112022"), key("u", START), key("BackSpace", "")}},
        // Three moves taken back one at a time by each of the keys (one held
        // down takes back one), back to the start and no further; then the
        // game plays on.
        UndoRow{"AfterMoves",
                first(3) + std::vector<Step>{held("BackSpace", "1121022"), key("u", "1101222"),
                                             shifted("u", START), key("u", ""),
                                             key("BackSpace", ""), press(2, "1101222"),
                                             press(1, "1011222"), key("BackSpace", "1101222")}},
        // Start again in the middle of a game: every cell that changed drawn
        // again; then nothing is left to take back until a move is made.
        UndoRow{"StartAgainInTheMiddle",
                first(6) + std::vector<Step>{key("r", START), key("u", ""), key("r", ""),
                                             press(2, "1101222"), press(4, "1121022"),
                                             key("u", "1101222"), shifted("r", START),
                                             key("BackSpace", "")}},
        // After the win: undo takes the banner off, and a press then prints no
        // win line; winning again shows it again; start again takes it off too.
        UndoRow{"AfterTheWin",
                first(15) + std::vector<Step>{key("u", "2221011"), press(0, ""), key("4", WON),
                                              key("BackSpace", "2221011"),
                                              key("BackSpace", "2201211"), press(4, "2221011"),
                                              press(3, WON), key("r", START), key("u", ""),
                                              press(2, "1101222")}}),
    [](const ::testing::TestParamInfo<UndoRow> &row) { return std::string(row.param.name); });

struct MissingRow {
    const char *name;
    std::vector<int> present; // cell values whose image file is there
};

void PrintTo(const MissingRow &r, std::ostream *os) { *os << r.name; }

class MissingImages : public ::testing::TestWithParam<MissingRow> {};

TEST_P(MissingImages, CellsKeepWhatTheyShowedAndTheGameStillPlays)
{
    const MissingRow &row = GetParam();
    Screen s;
    Game g(s, row.present);
    g.expectframe("the start");
    // The first move, green 2 -> 3: the source cell shows the empty cell's image,
    // or, without it, still the piece.
    g.play(FIRST.cells[0], FIRST.boards[0]);
    const xd::Image now = s.d.grab(g.win);
    const xd::Image none = Game::cellof(blank(), 0);
    const int source = 2, dest = 3;
    const xd::Image &destwant = g.look[1] ? *g.look[1] : g.look[0] ? *g.look[0] : none;
    const xd::Image &sourcewant = g.look[0] ? *g.look[0] : g.look[1] ? *g.look[1] : none;
    EXPECT_EQ(mismatches(now, cellrect(dest), destwant), 0u) << "destination cell";
    EXPECT_EQ(mismatches(now, cellrect(source), sourcewant), 0u) << "source cell";

    for (size_t i = 1; i < FIRST.cells.size(); i++)
        g.play(FIRST.cells[i], FIRST.boards[i]);
    g.won();
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    std::vector<std::string> want = FIRST.boards;
    want.push_back(WINLINE);
    EXPECT_EQ(g.out, want);

    // One stderr line for each missing file, none for the others, and one naming
    // the folder the pictures were looked for in.
    const std::string err = g.p->err();
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < err.size(); a = b + 1) {
        b = err.find('\n', a);
        if (b == std::string::npos)
            b = err.size();
        lines.push_back(err.substr(a, b - a));
    }
    for (int v = 0; v < 3; v++) {
        bool missing = !g.look[v];
        int n = 0;
        for (const auto &l : lines)
            n += l.find(FILES[v]) != std::string::npos;
        EXPECT_EQ(n, missing ? 1 : 0) << FILES[v] << " in stderr:\n" << err;
    }
    const bool any = row.present.size() < 3;
    EXPECT_EQ(lines.size(), 3 - row.present.size() + any) << "stderr:\n" << err;
    std::string folder = fs::canonical(g.dir).string();
    if (program().wine) { // Wine shows the Unix root as drive Z:
        for (char &c : folder)
            if (c == '/')
                c = '\\';
        folder = "Z:" + folder;
    }
    const std::string looked =
        "hopswap: looked for the pictures in " + folder + " (the working folder)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), looked), any ? 1 : 0) << "stderr:\n" << err;
}

INSTANTIATE_TEST_SUITE_P(Files, MissingImages,
                         ::testing::Values(MissingRow{"none", {}}, MissingRow{"no_czarny", {1, 2}},
                                           MissingRow{"no_ziel", {0, 2}}),
                         [](const ::testing::TestParamInfo<MissingRow> &row) {
                             return std::string(row.param.name);
                         });

struct FileRow {
    const char *name;
    std::function<std::string()> data; // what ziel.jpg holds; "" for the sparse file of 3 GiB
    const char *why;                   // the refusal's reason on stderr; null: the file draws
    std::function<xd::Image()> look;   // then what it draws in a 51x81 cell
};

void PrintTo(const FileRow &r, std::ostream *os) { *os << r.name; }

class OddFiles : public ::testing::TestWithParam<FileRow> {};

// A green piece's file of another kind, or one the game refuses: the game plays
// on, the file draws as it must or not at all, and a refusal is told once.
TEST_P(OddFiles, DrawAsTheyMustOrAreRefusedOnceAndTheGamePlaysOn)
{
    const FileRow &row = GetParam();
    Screen s;
    Game g(s, {0, 2}, {}, 1, [&](Game &game) {
        const std::string path = game.dir + "/" + FILES[1];
        const std::string data = row.data();
        if (data.empty()) { // a JPEG's start, grown to 3 GiB without using the disk
            xd::writefile(path,
                          xd::readfile(std::string(ASSETS_DIR) + "/" + FILES[1]).substr(0, 2000));
            need(::truncate(path.c_str(), 3LL << 30) == 0, "cannot grow " + path);
        } else {
            xd::writefile(path, data);
        }
        if (!row.why)
            game.look[1] = row.look();
    });
    g.expectframe("the start");
    for (size_t i = 0; i < 3; i++)
        g.play(FIRST.cells[i], FIRST.boards[i]);
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    const std::string err = g.p->err();
    if (row.why) {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::string("cannot draw ") + FILES[1] + ": "), std::string::npos)
            << err;
        EXPECT_NE(err.find(row.why), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

const xd::Image &ziel() { return pics::cellpicture(1); }
std::string zielfile() { return xd::readfile(std::string(ASSETS_DIR) + "/" + FILES[1]); }

// The green piece whose lower half is transparent, over black.
xd::Image halfclear()
{
    xd::Image i = ziel();
    for (size_t k = i.px.size() / 2; k < i.px.size(); k++)
        i.px[k] = BLACK;
    return i;
}
std::vector<unsigned char> halfalpha()
{
    std::vector<unsigned char> a(ziel().px.size(), 255);
    std::fill(a.begin() + static_cast<long>(a.size() / 2), a.end(), 0);
    return a;
}

// The green piece as a CMYK JPEG as print workflows save it (Adobe's marker,
// inverted inks), holding its red, green and blue as C, M and Y, and K at 255:
// any sound conversion shows it as its decoded C, M and Y.
std::string cmykziel()
{
    xd::Image inks = ziel();
    for (std::uint32_t &v : inks.px)
        v = v << 8 | 0xff;
    return pics::makecmykjpeg(inks, 95, false, true);
}

std::string be32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The green piece's PNG with a zTXt chunk before its pixels whose text, about
// 1 MB, inflates to 1 GiB of zeros: one deflate block of 1 MiB of zeros made
// once, ending in a full flush so that it stands alone, then repeated.
std::string pngwithbigtext()
{
    std::string raw(1 << 20, '\0'), piece(1 << 16, '\0');
    z_stream z{};
    need(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK, "zlib: deflateInit2");
    z.next_in = reinterpret_cast<Bytef *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    need(deflate(&z, Z_FULL_FLUSH) == Z_OK && z.avail_in == 0, "zlib: deflate");
    piece.resize(piece.size() - z.avail_out);
    deflateEnd(&z);
    std::string text("Comment\0\0\x78\xda", 11); // keyword, its end, deflate, zlib's header
    for (int i = 0; i < 1024; i++)
        text += piece;
    text += std::string("\x01\x00\x00\xff\xff", 5); // the last block: stored, empty
    text += be32(static_cast<std::uint32_t>((1u << 30) % 65521) << 16 | 1); // Adler-32 of the zeros
    const std::string body = "zTXt" + text;
    auto crc =
        crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()));
    const std::string png = pics::makepng(ziel(), {});
    return png.substr(0, 33) + be32(static_cast<std::uint32_t>(text.size())) + body +
           be32(static_cast<std::uint32_t>(crc)) + png.substr(33);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddFiles,
    ::testing::Values(
        // The PNGs have an alpha channel: all opaque, then half transparent.
        FileRow{"png", [] { return pics::makepng(ziel(), {}); }, nullptr, [] { return ziel(); }},
        FileRow{"png_half_transparent", [] { return pics::makepng(ziel(), halfalpha()); }, nullptr,
                halfclear},
        // The transparency fixture every build draws: nine opacities (64 and
        // 191 among them) over black, exactly as pics::overblack() says.
        FileRow{"png_partial_alpha", [] { return pics::readfile(pics::ALPHAPNG); }, nullptr,
                [] { return pics::overblackpng(pics::ALPHAPNG); }},
        FileRow{"bmp", [] { return pics::makebmp(ziel()); }, nullptr, [] { return ziel(); }},
        FileRow{"png_with_text_inflating_to_1_GiB", pngwithbigtext, nullptr, [] { return ziel(); }},
        FileRow{"cmyk_jpeg", cmykziel, nullptr,
                [] { return pics::jpegbytes(cmykziel(), "the CMYK JPEG"); }},
        FileRow{"jpeg_of_20000x20000",
                [] { return pics::jpegdeclaring(zielfile(), 20000, 20000); },
                "16 megapixels",
                {}},
        FileRow{"png_of_100000x100000",
                [] { return pics::pngdeclaring(pics::makepng(ziel(), {}), 100000, 100000); },
                "16 megapixels",
                {}},
        FileRow{"bmp_of_20000x20000",
                [] { return pics::bmpdeclaring(pics::makebmp(ziel()), 20000, 20000); },
                "16 megapixels",
                {}},
        FileRow{"jpeg_cut_short",
                [] { return zielfile().substr(0, zielfile().size() / 2); },
                "the JPEG data ends too early",
                {}},
        FileRow{"file_of_3_GiB", [] { return std::string(); }, "larger than any picture", {}},
        FileRow{"not_a_picture",
                [] { return std::string("GIF89a, or so it says"); },
                "not a JPEG, PNG or BMP",
                {}}),
    [](const ::testing::TestParamInfo<FileRow> &row) { return std::string(row.param.name); });

// ---- pictures of any size

// The picture grown to w x h, each of its pixels a block.
xd::Image grown(const xd::Image &i, int w, int h)
{
    xd::Image o;
    o.w = w;
    o.h = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            o.px.push_back(i.at(x * i.w / w, y * i.h / h));
    return o;
}

// A phone photo's size (12 megapixels) as the green piece: the moves draw and
// trace as with the game's own picture; replaced mid-game (by another of about
// that size, odd on both sides, whose reduced sides round up), it shows from the
// next move that draws a green piece. Its cells are held to the reduced-scale
// rule's tolerance (decode.h), every other pixel exactly.
TEST(GameFiles, A12MegapixelPictureDrawsAsTheGamesOwnAndAReplacedOneShowsAtTheNextMove)
{
    xd::Image upside = ziel();
    for (int y = 0; y < upside.h / 2; y++)
        for (int x = 0; x < upside.w; x++)
            std::swap(upside.px[static_cast<size_t>(y) * upside.w + x],
                      upside.px[static_cast<size_t>(upside.h - 1 - y) * upside.w + x]);
    const std::string first = pics::makejpeg(grown(ziel(), 3000, 4000), 90);
    const std::string second = pics::makejpeg(grown(upside, 3001, 4001), 90);
    Screen s;
    Game g(s, {0, 2}, {}, 1, [&](Game &game) {
        xd::writefile(game.dir + "/" + FILES[1], first);
        game.whole[1] =
            std::make_shared<const xd::Image>(pics::jpegbytes(first, "the 12-megapixel picture"));
        game.look[1] = pics::stretched(*game.whole[1], CELLW, CELLH);
    });
    g.expectframe("the start");
    for (size_t i = 0; i < FIRST.cells.size(); i++) {
        if (i == 9) { // the next move takes a green piece from cell 5 to cell 6
            const std::string now = g.dir + "/" + FILES[1], next = now + ".new";
            xd::writefile(next, second);
            need(std::rename(next.c_str(), now.c_str()) == 0, "cannot replace " + now);
            g.whole[1] = std::make_shared<const xd::Image>(
                pics::jpegbytes(second, "the picture put in its place"));
            g.look[1] = pics::stretched(*g.whole[1], CELLW, CELLH);
        }
        g.play(FIRST.cells[i], FIRST.boards[i]);
    }
    g.won();
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(g.p->err(), "");
    std::vector<std::string> want = FIRST.boards;
    want.push_back(WINLINE);
    EXPECT_EQ(g.out, want);
}

// ---- files whose headers lie

class HostileFiles : public ::testing::TestWithParam<hostile::Refusal> {};

// A file whose header lies, each of which once cost a build its life, its
// memory or its time (tests/fixtures/hostile/README.md), as the green piece:
// refused once, at once, with the reason its row in refusals.tsv gives, in
// little memory: the other pictures draw within 2 s of the window, a move
// plays, the game closes normally.
TEST_P(HostileFiles, AreRefusedAtOnceInLittleMemoryAndTheGamePlaysOn)
{
    const hostile::Refusal &row = GetParam();
    Screen s;
    const std::string from = std::string(hostile::DIR) + "/" + row.file;
    Game g(
        s, {0, 2}, {}, 1, [&](Game &game) { xd::copyfile(from, game.dir + "/" + FILES[1]); }, 2000);
    g.expectframe("the start");
    g.play(FIRST.cells[0], FIRST.boards[0]);
    const long long peak = g.p->peakkb();
    std::cout << "[ note     ] " << row.file << ": start screen " << g.startms
              << " ms after the window, peak "
              << (peak < 0 ? std::string("unknown") : std::to_string(peak / 1024) + " MB")
              << std::endl;
    // The Windows program's memory is Wine's too; a sanitized program's is mostly
    // its sanitizer's.
#ifndef HOPSWAP_SANITIZED
    if (!program().wine) {
        EXPECT_GE(peak, 0) << "cannot read the game's VmHWM";
        EXPECT_LT(peak, 300 * 1024) << "peak memory of " << peak / 1024 << " MB";
    }
#endif
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    EXPECT_EQ(g.p->err(),
              std::string("hopswap: cannot draw ") + FILES[1] + ": " + row.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFiles, ::testing::ValuesIn(hostile::refusals()),
                         [](const ::testing::TestParamInfo<hostile::Refusal> &row) {
                             std::string n = row.param.file.substr(0, row.param.file.rfind('.'));
                             for (char &c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A file put in tests/fixtures/hostile without its row in refusals.tsv would be
// played by no case: every file has a row, and every row a file.
TEST(HostileTable, EveryFileHasARowAndEveryRowAFile)
{
    EXPECT_EQ(hostile::mismatch(), "");
    EXPECT_FALSE(hostile::refusals().empty());
}

// ---- the hint

// What outtextxy draws: text in the game's own font (src/gfx/font.cpp), white
// glyphs on black character cells of 8*size pixels, the first at (x, y).
xd::Image withtext(xd::Image img, int x, int y, const std::string &text, int size)
{
    int i = 0;
    for (const char *p = text.c_str(); *p; i++) {
        const unsigned char *rows = glyph(nextcodepoint(p));
        for (int r = 0; r < 8 * size; r++)
            for (int c = 0; c < 8 * size; c++)
                img.px[static_cast<size_t>(y + r) * AREAW + x + i * 8 * size + c] =
                    rows[r / size] & (0x80 >> (c / size)) ? WHITE : BLACK;
    }
    return img;
}

// A hint's mark: a V at size 3 (its ink 21 pixels wide) centred on cell k's
// columns, its ink ending 5 rows above the cell.
xd::Image marked(const xd::Image &img, int k)
{
    return withtext(img, cellleft(k) + 15, CELLTOP - 26, "V", 3);
}
// A hint's words: at size 2, centred across the window on the banner's rows.
xd::Image worded(const xd::Image &img, const std::string &words)
{
    return withtext(img, AREAW / 2 - 8 * textlength(words.c_str()), BANNER.y + 8, words, 2);
}

// A key that asks for a hint: nothing printed, and the window shows want (the
// frame with the hint), pixel for pixel. The model's frame stays without it:
// the next press or key must take it away.
xd::Image hinted(Game &g, const std::string &keysym, const xd::Image &want, const std::string &what)
{
    g.d.key(g.win, keysym);
    xd::Image got;
    try {
        got = g.shrink(g.d.grabuntil(
            g.win, [&](const xd::Image &raw) { return g.shrink(raw).px == want.px; }, 5000,
            failshot(what)));
    } catch (const std::runtime_error &) {
        fail("key " + keysym + " on board " + g.board + ": never showed " + what + ": " +
             describe(g.shot(), want));
    }
    need(g.p->quiet(300),
         "key " + keysym + " on board " + g.board + " printed \"" + g.p->partial() + "\"");
    return got;
}

// H marks the piece whose move starts a shortest way to the win (the first in
// the rules' order of equally short ones) and says nothing on stdout; the next
// press or key takes the mark away, whether it moves a piece or not. Once the
// win cannot be reached, H says how many moves to take back, and taking back as
// many brings a board that H marks a piece on again. On the won board H does
// nothing. Standard output holds only the trace and the win line.
TEST(GameHint, MarksTheNextMoveOrCountsTheMovesBackUntilTheNextPressOrKey)
{
    Screen s;
    Game g(s);
    g.expectframe("the start");
    // At the start two moves open a shortest win, green 2->3 and red 4->3: the rules try cell 2
    // first.
    const xd::Image first = hinted(g, "h", marked(g.frame, 2), "the mark above cell 2");
    EXPECT_TRUE(first.savepng(shotname("hint")));
    g.nothing(centre(0), "a blocked piece, with the mark shown"); // the mark goes, nothing else
    hinted(g, "h", marked(g.frame, 2), "the mark above cell 2 again");
    g.nokey("a");
    g.d.keydown(g.win, "Shift_L");
    hinted(g, "h", marked(g.frame, 2), "the mark above cell 2 for Shift+H");
    g.d.keyup("Shift_L");
    g.play(2, "1101222"); // the move hinted; the mark goes with it
    // Moves 2, 1, 0: a dead end, two moves past the last board that could win.
    g.playkey("2", "1011222");
    g.playkey("1", "0111222");
    const xd::Image words =
        hinted(g, "h", worded(g.frame, "Take back 2 moves"), "the words \"Take back 2 moves\"");
    EXPECT_TRUE(words.savepng(shotname("hint-take-back")));
    g.changes("key u", "1011222",
              [&] { g.d.key(g.win, "u"); }); // the words go as the move goes back
    hinted(g, "h", worded(g.frame, "Take back 1 move"), "the words \"Take back 1 move\"");
    g.changes("key u", "1101222", [&] { g.d.key(g.win, "u"); });
    hinted(g, "h", marked(g.frame, 4),
           "the mark above cell 4"); // red 4->2, as the first winning game
    for (size_t i = 1; i < FIRST.cells.size(); i++)
        g.play(FIRST.cells[i], FIRST.boards[i]);
    g.won();
    g.nokey("h");
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
    std::vector<std::string> want{"1101222", "1011222", "0111222", "1011222", "1101222"};
    want.insert(want.end(), FIRST.boards.begin() + 1, FIRST.boards.end());
    want.push_back(WINLINE);
    EXPECT_EQ(g.out, want);
}

// ---- the player's language

// A language's locale, made for a test in a folder of its own (localedef,
// package locales), and the environment that asks the game for it: LANG, and
// none of the variables that would come before it.
struct Locale {
    std::string dir;
    std::vector<std::string> env;
    explicit Locale(const std::string &name)
    {
        char tmpl[] = "/tmp/hopswap-locale-XXXXXX";
        need(mkdtemp(tmpl) != nullptr, "no folder for the locale");
        dir = tmpl;
        const std::string cmd =
            "localedef -i " + name + " -f UTF-8 " + dir + "/" + name + ".UTF-8 >/dev/null 2>&1";
        need(std::system(cmd.c_str()) == 0, "localedef could not make " + name + ".UTF-8");
        env = {"LANG=" + name + ".UTF-8", "LOCPATH=" + dir, "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    }
    ~Locale()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The catalogue the build made for a language, as the game under test finds it.
catalogue builtcatalogue(const std::string &lang)
{
    catalogue c;
    std::string why;
    const std::string path =
        std::string(HOPSWAP_CATALOGUES) + "/" + lang + "/LC_MESSAGES/hopswap.mo";
    const std::string bytes = pics::readfile(path);
    need(readcatalogue(std::vector<unsigned char>(bytes.begin(), bytes.end()), c, why),
         path + ": " + why);
    return c;
}

// The languages the build makes (po/LINGUAS), and the locale of each: its own
// country's (pl_PL), or the one it names (pt_BR).
std::vector<std::string> languages()
{
    std::vector<std::string> out;
    std::istringstream in(pics::readfile(HOPSWAP_LINGUAS));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            out.push_back(l);
    return out;
}
std::string localeof(const std::string &lang)
{
    if (lang.find('_') != std::string::npos)
        return lang;
    std::string country = lang;
    for (char &c : country)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return lang + "_" + country;
}

// In each language's locale the game draws its credit line in that language,
// as the catalogue has it (a screenshot of each: language-<lang>.png).
TEST(GameLanguage, EachLanguageDrawsItsOwnCreditLine)
{
    for (const std::string &lang : languages()) {
        SCOPED_TRACE(lang);
        const catalogue c = builtcatalogue(lang);
        const char *credit =
            lookup(c, nullptr, "Hop Swap - move every red piece left, every green piece right",
                   nullptr, 1);
        ASSERT_NE(credit, nullptr);
        const Locale locale(localeof(lang));
        Screen s;
        Game g(s, {0, 1, 2}, locale.env);
        xd::Image want = withtext(blank(), 0, 0, credit, 1);
        want.h = CREDIT.h; // the credit line's rows, the first ones
        want.px.resize(static_cast<size_t>(AREAW) * CREDIT.h);
        EXPECT_EQ(mismatches(g.first, CREDIT, want), 0u) << credit;
        EXPECT_TRUE(g.first.savepng(shotname("language-" + lang)));
        EXPECT_EQ(g.close().first, 0);
    }
}

// Under a Polish locale the game draws a hint's words in Polish, as the
// catalogue has them (a plural of Polish's three), and says why a picture
// cannot be drawn in Polish; its standard output is byte for byte what
// it is in English, the trace and the win line alike.
TEST(GameLanguage, InPolishItsWordsArePolishAndItsTraceIsTheSame)
{
    const catalogue pl = builtcatalogue("pl");
    const char *credit = lookup(
        pl, nullptr, "Hop Swap - move every red piece left, every green piece right", nullptr, 1);
    const char *back = lookup(pl, nullptr, "Take back %d move", "Take back %d moves", 2);
    need(credit && back, "the catalogue lacks the credit line or the hint's words");
    const std::string words = std::string(back).replace(std::string(back).find("%d"), 2, "2");
    EXPECT_EQ(words, "Cofnij 2 ruchy");
    const Locale polish("pl_PL");
    std::map<std::string, std::string> outs;
    for (const std::string lang : {"C", "pl"}) {
        SCOPED_TRACE(lang);
        Screen s;
        const std::vector<std::string> env =
            lang == "C" ? std::vector<std::string>{} : polish.env; // English by default
        Game g(s, {1, 2}, env); // no czarny.jpg: a line on stderr
        g.play(2, "1101222");
        g.playkey("2", "1011222");
        g.playkey("1", "0111222");
        const std::string said = lang == "pl" ? words : "Take back 2 moves";
        const xd::Image hint = hinted(g, "h", worded(g.frame, said), "the words " + said);
        if (lang == "pl") {
            EXPECT_TRUE(hint.savepng(shotname("language-pl-hint")));
        }
        for (const char *board : {"1011222", "1101222", "1110222"}) // back to the start
            g.changes("key u", board, [&] { g.d.key(g.win, "u"); });
        auto [st, rest] = g.close();
        EXPECT_EQ(st, 0);
        outs[lang] = joined(g.out) + rest;
        const std::string err = g.p->err();
        const std::string line = lang == "pl" ? "hopswap: nie można narysować czarny.jpg: "
                                              : "hopswap: cannot draw czarny.jpg: ";
        EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    }
    EXPECT_EQ(outs["pl"], outs["C"]);
}

// What the program is given to draw at scale 2. The Windows build reads the
// screen's dpi from the system: a Wine prefix set to 192; the Linux build asks
// GDK_SCALE (and Xft.dpi, which desktop_test tries).
std::vector<std::string> twice()
{
#ifdef HOPSWAP_WINEPREFIX
    return winevariant("192dpi");
#else
    return {"GDK_SCALE=2"};
#endif
}

TEST(GameScale, At192DpiEveryPixelIsA2x2BlockAndPressesMapBack)
{
    Screen s("1280x1024x24");
    Game g(s, {0, 1, 2}, twice(), 2); // the start screen, pixel for pixel, in blocks of 2x2
    const xd::Image raw = s.d.grab(g.win);
    EXPECT_EQ(std::make_pair(raw.w, raw.h), std::make_pair(2 * AREAW, 2 * AREAH));
    EXPECT_EQ(xd::count(g.shot(), 0xff00ff), 0u) << "some 2x2 blocks hold two colours: not crisp";
    EXPECT_TRUE(raw.savepng(shotname("start-x2")));
    // The screen pixels on each side of a cell's edge: the last in the gap does
    // nothing, the first in the cell moves its piece. (Presses far enough apart
    // in time never make a double-click.)
    auto press = [&](int x, int y) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        s.d.click(g.win, x, y);
    };
    const int y = 2 * (CELLTOP + 40);
    const int left = 2 * cellleft(2);                // cell 2: green, moves into 3
    const int right = 2 * (cellleft(4) + CELLW) - 1; // cell 4's last column: red, then moves into 2
    g.unmoved("a press at screen x " + std::to_string(left - 1) + ", just left of cell 2",
              [&] { press(left - 1, y); });
    g.moved("a press at screen x " + std::to_string(left) + ", cell 2's first column", "1101222",
            [&] { press(left, y); });
    g.unmoved("a press at screen x " + std::to_string(right + 1) + ", just right of cell 4",
              [&] { press(right + 1, y); });
    g.moved("a press at screen x " + std::to_string(right) + ", cell 4's last column", "1121022",
            [&] { press(right, y); });
    auto [st, rest] = g.close();
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rest, "");
}

// Without a display (none named, or one with no server behind it) the game says
// so in one line on stderr, prints nothing and ends with status 1.
TEST(GameStart, WithoutADisplayItSaysSoAndExitsWith1)
{
    struct Case {
        const char *name;
        std::string display; // "": none
    };
    std::vector<Case> cases = {{"DISPLAY unset", ""}};
#ifdef HOPSWAP_WINEPREFIX
    const std::vector<std::string> env = winevariant("nodisplay");
#else
    const std::vector<std::string> env;
    cases.push_back({"DISPLAY names no server", xd::deaddisplay()});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = workdir();
        std::unique_ptr<xd::Proc> p = launch(c.display, {dir, env});
        EXPECT_EQ(p->wait(20000), 1);
        EXPECT_EQ(p->rest(5000), "");
        const std::string err = p->err();
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n') << err;
        EXPECT_EQ(err.rfind("hopswap: cannot open the window: ", 0), 0u) << err;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

} // namespace
