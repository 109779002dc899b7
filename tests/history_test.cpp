// history_test.cpp: taking moves back and starting again, without a window:
// games of presses, undos and starts again, the board after each step, and
// whether the step did anything.
#include "board.h"
#include "history.h"
#include "puzzle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string board() { return traceline(tab); }

// One step, as the game loop takes it: "1".."7" a press in the middle of that
// cell (a move made is remembered first), "u" undo, "r" start again.
bool step(const std::string &s)
{
    if (s == "u")
        return takeback();
    if (s == "r")
        return startagain();
    std::int32_t was[7];
    for (int k = 0; k < 7; k++)
        was[k] = tab[k];
    const int k = s[0] - '1';
    if (!applyclick(cellmidx(k), cellmidy()))
        return false;
    remember(was);
    return true;
}

struct stepcase {
    const char *s;    // the step
    bool acts;        // it changes the board (and the game shows and traces it)
    const char *then; // the board after it
};

struct gamecase {
    const char *name;
    std::vector<stepcase> steps;
};

const std::vector<gamecase> games = {
    {"atstart", // undo and start again at the start do nothing
     {{"u", false, "1110222"}, {"r", false, "1110222"}, {"u", false, "1110222"}}},
    {"onebyone", // undo takes moves back one at a time, back to the start and no further
     {{"3", true, "1101222"},
      {"5", true, "1121022"},
      {"6", true, "1121202"},
      {"u", true, "1121022"},
      {"u", true, "1101222"},
      {"u", true, "1110222"},
      {"u", false, "1110222"}}},
    {"nomove", // a press that moves nothing is not a move to take back
     {{"3", true, "1101222"},
      {"7", false, "1101222"},
      {"3", false, "1101222"},
      {"u", true, "1110222"}}},
    {"branch", // after an undo, another move is taken back to the board it was made on
     {{"3", true, "1101222"},
      {"5", true, "1121022"},
      {"u", true, "1101222"},
      {"2", true, "1011222"},
      {"u", true, "1101222"},
      {"u", true, "1110222"}}},
    {"restart", // start again in the middle: the start, and nothing left to undo
     {{"3", true, "1101222"},
      {"5", true, "1121022"},
      {"r", true, "1110222"},
      {"u", false, "1110222"},
      {"r", false, "1110222"},
      {"5", true, "1112022"},
      {"u", true, "1110222"}}},
    {"restartafterundo", // start again after an undo
     {{"3", true, "1101222"},
      {"5", true, "1121022"},
      {"u", true, "1101222"},
      {"r", true, "1110222"}}},
};

void PrintTo(const gamecase &c, std::ostream *os) { *os << c.name; }

class games_ : public ::testing::TestWithParam<gamecase> {};

TEST_P(games_, boardaftereachstep)
{
    startagain(); // nothing left from the case before
    startboard();
    for (const stepcase &c : GetParam().steps) {
        const std::string was = board();
        EXPECT_EQ(step(c.s), c.acts) << c.s << " on " << was;
        EXPECT_EQ(board(), c.then) << c.s << " on " << was;
    }
}

INSTANTIATE_TEST_SUITE_P(history, games_, ::testing::ValuesIn(games),
                         [](const ::testing::TestParamInfo<gamecase> &i) {
                             return std::string(i.param.name);
                         });

// The first winning game, then undo after the win, a second win, and undo all
// the way back, with start again after the second win.
TEST(history, afterthewin)
{
    const puzzle::Game &g = puzzle::first();
    ASSERT_EQ(g.cells.size(), 15u);
    startagain();
    startboard();
    auto play = [&] {
        for (size_t i = 0; i < g.cells.size(); i++) {
            ASSERT_TRUE(step(std::string(1, char('1' + g.cells[i]))));
            ASSERT_EQ(board(), g.boards[i]) << "move " << i;
        }
        ASSERT_TRUE(iswin());
    };
    play();
    EXPECT_TRUE(step("u"));
    EXPECT_EQ(board(), g.boards[13]);
    EXPECT_FALSE(iswin());
    EXPECT_TRUE(step(std::string(1, char('1' + g.cells[14])))); // the winning move again
    EXPECT_TRUE(iswin());
    for (int i = 13; i >= 0; i--) {
        EXPECT_TRUE(step("u"));
        EXPECT_EQ(board(), g.boards[i]);
    }
    EXPECT_TRUE(step("u"));
    EXPECT_EQ(board(), puzzle::START);
    EXPECT_FALSE(step("u"));
    play();
    EXPECT_TRUE(step("r"));
    EXPECT_EQ(board(), puzzle::START);
    EXPECT_FALSE(step("u"));
}

} // namespace
