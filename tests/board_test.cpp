// board_test.cpp: the move rules, the cell geometry and the whole game tree.
#include "board.h"
#include "puzzle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

using bd = std::array<std::int32_t, 7>;

void setboard(const bd &b)
{
    for (int k = 0; k < 7; k++)
        tab[k] = b[k];
}

bd board()
{
    bd b;
    for (int k = 0; k < 7; k++)
        b[k] = tab[k];
    return b;
}

std::string show(const bd &b)
{
    std::int32_t a[7];
    for (int k = 0; k < 7; k++)
        a[k] = b[k];
    return traceline(a);
}

bd parse(const std::string &s)
{
    bd b;
    for (int k = 0; k < 7; k++)
        b[k] = s[k] - '0';
    return b;
}

// The board written as the tests' model of the puzzle takes it (puzzle.h).
std::string cells(const bd &b)
{
    std::string s;
    for (std::int32_t v : b)
        s += char('0' + v);
    return s;
}

int midx(int k) { return (cellleft(k) + cellright(k)) / 2; }
const int midy = (CELLTOP + CELLBOTTOM) / 2;

// One table for the rules: every rule fires once (the comment names it), and
// presses that no rule takes leave the board alone. Points are anywhere in the
// cell, corners included, so a rule that looked at the wrong cell would show.
struct movecase {
    const char *before;
    int px, py;
    const char *after; // nullptr: no move
    int s, d, p;
};

const movecase movecases[] = {
    // each rule once, in table order
    {"1110222", 200, 140, "1101222", 2, 3, GREEN}, // green slides 2->3
    {"1110222", 290, 100, "1112022", 4, 3, RED},   // red slides 4->3
    {"1112022", 220, 180, "1102122", 2, 4, GREEN}, // green jumps 2->4
    {"1101222", 340, 100, "1121022", 4, 2, RED},   // red jumps 4->2
    {"1101222", 110, 150, "1011222", 1, 2, GREEN}, // green slides 1->2
    {"1112022", 350, 180, "1112202", 5, 4, RED},   // red slides 5->4
    {"1102122", 230, 120, "1120122", 3, 2, RED},   // red slides 3->2
    {"1121022", 280, 180, "1120122", 3, 4, GREEN}, // green slides 3->4
    {"1120122", 160, 100, "1021122", 1, 3, GREEN}, // green jumps 1->3
    {"1110222", 400, 130, "1112202", 5, 3, RED},   // red jumps 5->3
    {"1011222", 50, 100, "0111222", 0, 1, GREEN},  // green slides 0->1
    {"1112202", 460, 180, "1112220", 6, 5, RED},   // red slides 6->5
    {"1012122", 255, 140, "1210122", 3, 1, RED},   // red jumps 3->1
    {"1121202", 255, 140, "1120212", 3, 5, GREEN}, // green jumps 3->5
    {"1112022", 435, 140, "1112220", 6, 4, RED},   // red jumps 6->4
    {"2121120", 315, 140, "2121021", 4, 6, GREEN}, // green jumps 4->6
    {"2121102", 315, 140, "2121012", 4, 5, GREEN}, // green slides 4->5
    {"2021112", 195, 140, "2201112", 2, 1, RED},   // red slides 2->1
    {"2212110", 375, 140, "2212101", 5, 6, GREEN}, // green slides 5->6
    {"1201122", 75, 140, "0211122", 0, 2, GREEN},  // green jumps 0->2
    {"0211122", 135, 140, "2011122", 1, 0, RED},   // red slides 1->0
    {"0121122", 195, 140, "2101122", 2, 0, RED},   // red jumps 2->0
    // presses that move nothing
    {"1110222", 75, 140, nullptr, 0, 0, 0},  // cell 0: the empty cell is 3 ahead
    {"1110222", 255, 140, nullptr, 0, 0, 0}, // the empty cell itself
    {"1110222", 435, 140, nullptr, 0, 0, 0}, // cell 6: the empty cell is 3 ahead
    {"1011222", 195, 140, nullptr, 0, 0, 0}, // green with the empty cell behind it
    {"1112202", 315, 140, nullptr, 0, 0, 0}, // red with the empty cell behind it
    {"1112022", 135, 140, nullptr, 0, 0, 0}, // green, the empty cell 3 ahead
    {"1110222", 105, 140, nullptr, 0, 0, 0}, // gap between cells 0 and 1
    {"1110222", 225, 140, nullptr, 0, 0, 0}, // gap between cells 2 and 3
    {"1110222", 200, 99, nullptr, 0, 0, 0},  // just above cell 2
    {"1110222", 200, 181, nullptr, 0, 0, 0}, // just below cell 2
    {"1110222", -1, -1, nullptr, 0, 0, 0},   // no press was waiting
    {"0111222", 135, 140, nullptr, 0, 0, 0}, // dead end
    {"2220111", 195, 140, nullptr, 0, 0, 0}, // the win position
};

} // namespace

TEST(rules, table)
{
    std::set<std::array<int, 3>> fired;
    for (const movecase &c : movecases) {
        setboard(parse(c.before));
        std::optional<move> m = applyclick(c.px, c.py);
        std::string what = std::string(c.before) + " press (" + std::to_string(c.px) + "," +
                           std::to_string(c.py) + ")";
        if (c.after == nullptr) {
            EXPECT_FALSE(m) << what << ": moved " << m->s << "->" << m->d;
            EXPECT_EQ(show(board()), c.before) << what;
            continue;
        }
        ASSERT_TRUE(m) << what << ": no move, expected " << c.after;
        EXPECT_EQ(show(board()), c.after) << what;
        EXPECT_EQ(m->s, c.s) << what;
        EXPECT_EQ(m->d, c.d) << what;
        EXPECT_EQ(m->p, c.p) << what;
        fired.insert({m->s, m->d, m->p});
    }
    EXPECT_EQ(fired.size(), 22u) << "every slide and jump appears once";
}

TEST(rules, startposition)
{
    startboard();
    EXPECT_EQ(traceline(tab), puzzle::START);
    EXPECT_FALSE(iswin());
}

// Points on and just off the cell edges.
TEST(geometry, cellat)
{
    struct {
        int px, py, cell;
    } cases[] = {
        {50, 100, 0},   {100, 180, 0},  {100, 100, 0},  {50, 180, 0},   {75, 140, 0},
        {110, 100, 1},  {160, 180, 1},  {170, 140, 2},  {220, 140, 2},  {230, 140, 3},
        {280, 140, 3},  {290, 140, 4},  {340, 140, 4},  {350, 140, 5},  {400, 140, 5},
        {410, 100, 6},  {460, 180, 6},  {49, 140, -1},  {101, 140, -1}, {105, 140, -1},
        {109, 140, -1}, {161, 140, -1}, {221, 140, -1}, {281, 140, -1}, {341, 140, -1},
        {401, 140, -1}, {409, 140, -1}, {461, 140, -1}, {75, 99, -1},   {75, 181, -1},
        {-1, -1, -1},   {0, 0, -1},     {519, 279, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cellat(c.px, c.py), c.cell) << "(" << c.px << "," << c.py << ")";
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(cellright(k) - cellleft(k) + 1, 51);
        EXPECT_EQ(cellat(midx(k), midy), k);
    }
}

// The whole game, walked with presses at the cell centres and checked against
// the tests' model of the rules, written from their description rather than
// their table (puzzle.h).
namespace {

std::vector<bd> modelmoves(const bd &b)
{
    std::vector<bd> out;
    for (int k = 0; k < 7; k++)
        if (std::optional<std::string> n = puzzle::pressed(cells(b), k))
            out.push_back(parse(*n));
    return out;
}

bool modelwin(const bd &b) { return cells(b) == puzzle::WON; }

// The cells of a game, as the search below writes a path.
std::string path(const puzzle::Game &g)
{
    std::string s;
    for (int k : g.cells)
        s += char('0' + k);
    return s;
}

} // namespace

TEST(game, wholetree)
{
    startboard();
    const bd start = board();
    std::map<bd, std::vector<std::pair<int, bd>>> next; // position -> (cell, position)
    std::vector<bd> todo{start};
    next[start];
    while (!todo.empty()) {
        bd b = todo.back();
        todo.pop_back();
        std::set<bd> got;
        for (int k = 0; k < 7; k++) {
            setboard(b);
            std::optional<move> m = applyclick(midx(k), midy);
            bd a = board();
            if (!m) {
                EXPECT_EQ(a, b) << show(b) << " cell " << k;
                continue;
            }
            EXPECT_EQ(m->s, k);
            EXPECT_EQ(a[m->d], m->p);
            EXPECT_EQ(a[m->s], EMPTY);
            got.insert(a);
            next[b].push_back({k, a});
            if (!next.count(a)) {
                next[a];
                todo.push_back(a);
            }
        }
        std::vector<bd> want = modelmoves(b);
        EXPECT_EQ(got, std::set<bd>(want.begin(), want.end())) << show(b);
        setboard(b);
        EXPECT_EQ(iswin(), modelwin(b)) << show(b);
    }
    EXPECT_EQ(next.size(), 72u);

    // Which positions can still reach the win: iterate to a fixed point.
    std::set<bd> good;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[b, ns] : next) {
            if (good.count(b))
                continue;
            bool ok = modelwin(b);
            for (const auto &n : ns)
                ok = ok || good.count(n.second);
            if (ok) {
                good.insert(b);
                grew = true;
            }
        }
    }
    int dead = 0;
    for (const auto &[b, ns] : next)
        dead += ns.empty() && !modelwin(b);
    EXPECT_EQ(good.size(), 30u);
    EXPECT_EQ(next.size() - good.size(), 42u);
    EXPECT_EQ(dead, 13);
    EXPECT_TRUE(good.count(parse(puzzle::WON)));

    // Every click sequence from the start to the win: the tests' two winning games.
    std::vector<std::string> wins;
    std::vector<std::pair<bd, std::string>> stack{{start, ""}};
    while (!stack.empty()) {
        auto [b, path] = stack.back();
        stack.pop_back();
        if (modelwin(b))
            wins.push_back(path);
        if (path.size() > 30) {
            ADD_FAILURE() << "a game longer than 30 moves: " << path;
            break;
        }
        for (const auto &n : next[b])
            stack.push_back({n.second, path + char('0' + n.first)});
    }
    std::sort(wins.begin(), wins.end());
    std::vector<std::string> games{path(puzzle::first()), path(puzzle::mirror())};
    std::sort(games.begin(), games.end());
    EXPECT_EQ(wins, games);
}

TEST(game, firstwinningline)
{
    const puzzle::Game &g = puzzle::first();
    ASSERT_EQ(g.cells.size(), 15u);
    startboard();
    for (size_t i = 0; i < g.cells.size(); i++) {
        EXPECT_FALSE(iswin()) << "before press " << i + 1;
        ASSERT_TRUE(applyclick(midx(g.cells[i]), midy)) << "press " << i + 1;
        EXPECT_EQ(traceline(tab), g.boards[i]) << "press " << i + 1;
    }
    EXPECT_TRUE(iswin());
    // Nothing moves in the win position, wherever the press lands.
    for (int px = 0; px < 520; px += 7)
        for (int py = 90; py < 190; py += 9)
            EXPECT_FALSE(applyclick(px, py)) << px << "," << py;
    EXPECT_TRUE(iswin());
}

TEST(game, iswinonlyatwin)
{
    // Win needs the six outer cells; cell 3 is the empty one by the invariant.
    const char *notwins[] = {"1110222", "2221011", "2220110", "0221211", "2212011", "1220211"};
    for (const char *b : notwins) {
        setboard(parse(b));
        EXPECT_FALSE(iswin()) << b;
    }
    setboard(parse(puzzle::WON));
    EXPECT_TRUE(iswin());
}
