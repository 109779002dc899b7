// hint_test.cpp: the hint, against the whole game worked out from presses: every
// position a game can reach, how far each is from the win, and every game played
// (every sequence of moves from the start), with the hint checked after each move;
// then each kind of hint as the game shows it and says it, on the headless back end.
#include "board.h"
#include "display.h"
#include "headless.h"
#include "hint.h"
#include "history.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using bd = std::array<std::int32_t, 7>;

bd board()
{
    bd b;
    for (int k = 0; k < 7; k++)
        b[k] = tab[k];
    return b;
}

void setboard(const bd &b)
{
    for (int k = 0; k < 7; k++)
        tab[k] = b[k];
}

std::string show(const bd &b)
{
    std::int32_t a[7];
    for (int k = 0; k < 7; k++)
        a[k] = b[k];
    return traceline(a);
}

const bd WON{RED, RED, RED, EMPTY, GREEN, GREEN, GREEN};

// The game as presses play it: each position reachable from the start, with the
// positions a press in the middle of each cell leads to, and each position's
// distance from the win (moves in a shortest way there), found backwards from
// the win; a position missing from far cannot reach it.
struct tree {
    std::map<bd, std::map<int, bd>> next; // position -> cell pressed -> position
    std::map<bd, int> far;
};

tree wholegame()
{
    tree t;
    startboard();
    std::vector<bd> todo{board()};
    t.next[board()];
    while (!todo.empty()) {
        const bd b = todo.back();
        todo.pop_back();
        for (int k = 0; k < 7; k++) {
            setboard(b);
            if (!applyclick(cellmidx(k), cellmidy()))
                continue;
            t.next[b][k] = board();
            if (t.next.emplace(board(), std::map<int, bd>{}).second)
                todo.push_back(board());
        }
    }
    std::deque<bd> wave{WON};
    t.far[WON] = 0;
    while (!wave.empty()) {
        const bd b = wave.front();
        wave.pop_front();
        for (const auto &[from, ns] : t.next)
            for (const auto &n : ns)
                if (n.second == b && t.far.emplace(from, t.far[b] + 1).second)
                    wave.push_back(from);
    }
    return t;
}

const tree &game()
{
    static const tree t = wholegame();
    return t;
}

} // namespace

// Which positions can reach the win, and how far they are from it.
TEST(hint, towinovereveryposition)
{
    const tree &t = game();
    ASSERT_EQ(t.next.size(), 72u);
    int lost = 0, dead = 0;
    for (const auto &[b, ns] : t.next) {
        std::int32_t a[7];
        for (int k = 0; k < 7; k++)
            a[k] = b[k];
        const auto f = t.far.find(b);
        EXPECT_EQ(towin(a), f == t.far.end() ? -1 : f->second) << show(b);
        lost += f == t.far.end();
        dead += ns.empty() && b != WON;
    }
    EXPECT_EQ(lost, 42);
    EXPECT_EQ(dead, 13);
    EXPECT_EQ(t.far.at(WON), 0);
    startboard();
    EXPECT_EQ(towin(tab), 15);
}

// Every game, played by presses from the start, each move remembered and taken
// back again to try the next: after each move (and at the start) the hint is
// checked against the whole game. Where the win can be reached: the piece hinted
// moves where the hint says, and that brings the win one move closer; of the
// moves that do, the hint names the first in the rules' order. Where it cannot:
// the hint counts the moves back to the nearest board in this game from which it
// can. On the won board: no hint.
TEST(hint, aftereverymoveofeverygame)
{
    const tree &t = game();
    startagain();
    startboard();
    std::vector<bd> path{board()}; // the boards of the game so far, the start first
    std::set<bd> hinted, counted;
    auto check = [&] {
        const bd b = board();
        const std::string where = show(b) + " after " + std::to_string(path.size() - 1) + " moves";
        const std::optional<hint> h = gethint();
        EXPECT_EQ(board(), b) << where << ": the hint changed the board";
        if (b == WON) {
            EXPECT_FALSE(h) << where;
            return;
        }
        ASSERT_TRUE(h) << where;
        if (t.far.count(b)) {
            ASSERT_EQ(h->back, 0) << where;
            const auto n = t.next.at(b).find(h->m.s);
            ASSERT_NE(n, t.next.at(b).end()) << where << ": cell " << h->m.s << " moves nothing";
            EXPECT_EQ(n->second[h->m.d], h->m.p) << where;
            EXPECT_EQ(n->second[h->m.s], EMPTY) << where;
            EXPECT_EQ(t.far.at(n->second), t.far.at(b) - 1)
                << where << ": " << h->m.s << "->" << h->m.d;
            for (const move &m : movesfrom(tab)) {
                if (m.s == h->m.s && m.d == h->m.d)
                    break;
                const bd &a = t.next.at(b).at(m.s);
                EXPECT_FALSE(t.far.count(a) && t.far.at(a) == t.far.at(b) - 1)
                    << where << ": " << m.s << "->" << m.d << " comes first in the rules' order";
            }
            hinted.insert(b);
            return;
        }
        int back = 1;
        while (!t.far.count(path[path.size() - 1 - static_cast<std::size_t>(back)]))
            back++;
        EXPECT_EQ(h->back, back) << where;
        counted.insert(b);
    };
    // Depth first: each press that moves goes one deeper, takeback comes back.
    auto play = [&](auto &&self) -> void {
        check();
        for (int k = 0; k < 7; k++) {
            std::int32_t was[7];
            for (int c = 0; c < 7; c++)
                was[c] = tab[c];
            if (!applyclick(cellmidx(k), cellmidy()))
                continue;
            remember(was);
            path.push_back(board());
            self(self);
            path.pop_back();
            ASSERT_TRUE(takeback());
        }
    };
    play(play);
    EXPECT_EQ(hinted.size(), 29u) << "every position that can reach the win, but the win itself";
    EXPECT_EQ(counted.size(), 42u) << "every position that cannot";
}

// Where two moves are equally short, the first in the rules' order: at the start
// both the green piece from cell 2 and the red one from cell 4 can open one of
// the two 15-move wins; the rules try cell 2 first.
TEST(hint, startnamesthefirstrule)
{
    startagain();
    startboard();
    const std::optional<hint> h = gethint();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->back, 0);
    EXPECT_EQ(h->m.s, 2);
    EXPECT_EQ(h->m.d, 3);
    EXPECT_EQ(h->m.p, GREEN);
}

// Presses 2, 1, 0 lead into a dead end; the nearest board that can still win is
// the one after the first move, two back; a third move back is the start.
TEST(hint, deadendcountsbacktothenearestwinnableboard)
{
    startagain();
    startboard();
    for (int k : {2, 1, 0}) {
        std::int32_t was[7];
        for (int c = 0; c < 7; c++)
            was[c] = tab[c];
        ASSERT_TRUE(applyclick(cellmidx(k), cellmidy()));
        remember(was);
    }
    EXPECT_EQ(traceline(tab), "0111222");
    std::optional<hint> h = gethint();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->back, 2);
    ASSERT_TRUE(takeback());
    h = gethint();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->back, 1);
    ASSERT_TRUE(takeback());
    h = gethint();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->back, 0);
    EXPECT_EQ(h->m.s, 4); // the red piece jumps 4 -> 2, as in the first winning game
    EXPECT_EQ(h->m.d, 2);
}

// A board that cannot win with no move remembered (set by hand: a game always
// has the start behind it) gets no hint rather than a count of nothing.
TEST(hint, lostwithnothingremembered)
{
    startagain();
    const bd dead{EMPTY, GREEN, GREEN, GREEN, RED, RED, RED};
    setboard(dead);
    EXPECT_FALSE(gethint());
    std::int32_t b[7] = {};
    EXPECT_FALSE(boardago(1, b));
    EXPECT_FALSE(boardago(0, b));
}

// ---- the hint shown (display.cpp on the headless back end)

namespace {

using picture = std::vector<std::uint32_t>;

picture now()
{
    std::lock_guard<std::mutex> hold(picmutex);
    return picture(&pic[0][0], &pic[0][0] + PICW * PICH);
}

// The box holding every pixel that differs between a and b, as {left, top,
// right, bottom} (both ends included); {-1, -1, -1, -1} when none does. And
// whether every pixel of b in it is black or white.
std::array<int, 4> changed(const picture &a, const picture &b, bool &greyless)
{
    std::array<int, 4> box{-1, -1, -1, -1};
    greyless = true;
    for (int y = 0; y < PICH; y++)
        for (int x = 0; x < PICW; x++) {
            const std::uint32_t v = b[static_cast<std::size_t>(y) * PICW + x];
            if (a[static_cast<std::size_t>(y) * PICW + x] == v)
                continue;
            greyless = greyless && (v == 0 || v == 0xffffff);
            if (box[0] < 0)
                box = {x, y, x, y};
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                   std::max(box[3], y)};
        }
    return box;
}

void press(int k)
{
    std::int32_t was[7];
    for (int c = 0; c < 7; c++)
        was[c] = tab[c];
    ASSERT_TRUE(applyclick(cellmidx(k), cellmidy())) << "cell " << k;
    remember(was);
}

} // namespace

// Each kind of hint as the window shows it and the words a screen reader is
// given: the mark above the piece's own columns (between the credit line and
// the cells), the words within the banner's rows and half its height; black and
// white only; taken down to the picture as it was before.
TEST(hint, shownandsaid)
{
    struct row {
        std::vector<int> cells; // pressed from the start
        int takebacks;          // then taken back
        std::array<int, 4> within;
        const char *said;
    };
    const row rows[] = {
        {{},
         0,
         {cellleft(2), 8, cellright(2), CELLTOP - 1},
         "Hint: green piece from cell 3 to cell 4."},
        {{2},
         0,
         {cellleft(4), 8, cellright(4), CELLTOP - 1},
         "Hint: red piece from cell 5 to cell 3."},
        {{2, 1, 0}, 0, {0, 220, PICW - 1, 251}, "No way to win from here: take back 2 moves."},
        {{2, 1, 0}, 1, {0, 220, PICW - 1, 251}, "No way to win from here: take back 1 move."},
        {{2, 1, 0},
         2,
         {cellleft(4), 8, cellright(4), CELLTOP - 1},
         "Hint: red piece from cell 5 to cell 3."},
    };
    for (const row &r : rows) {
        startagain();
        startboard();
        for (int k : r.cells)
            press(k);
        for (int i = 0; i < r.takebacks; i++)
            ASSERT_TRUE(takeback());
        const picture before = now();
        const std::size_t said = headlessannounced().size();
        const std::optional<hint> h = gethint();
        ASSERT_TRUE(h) << r.said;
        drawhint(*h);
        bool greyless;
        const std::array<int, 4> box = changed(before, now(), greyless);
        EXPECT_TRUE(greyless) << r.said;
        EXPECT_GE(box[0], r.within[0]) << r.said;
        EXPECT_GE(box[1], r.within[1]) << r.said;
        EXPECT_LE(box[2], r.within[2]) << r.said;
        EXPECT_LE(box[3], r.within[3]) << r.said;
        if (r.within[1] == 220) { // the banner's ink is 28 rows tall
            EXPECT_LT(box[3] - box[1], 16) << r.said << ": not smaller than the banner";
        }
        const std::vector<std::string> words = headlessannounced();
        ASSERT_EQ(words.size(), said + 1) << r.said;
        EXPECT_EQ(words.back(), r.said);
        drophint();
        EXPECT_TRUE(now() == before) << r.said << ": not taken down";
        drophint();
        EXPECT_TRUE(now() == before) << r.said;
    }
}
