// display_test.cpp: what the game says to a screen reader (display.cpp on the
// headless back end): the words of each cell and text as the window shows them,
// and the sentence of each step, over one game of moves, moves taken back, a
// start again and the win.
#include "board.h"
#include "display.h"
#include "headless.h"
#include "history.h"
#include "puzzle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The words of the parts told, by id: "0: cell 1, green piece" and so on.
std::vector<std::string> told()
{
    int focus;
    std::vector<std::string> out;
    for (const accesspart &p : headlessparts(focus))
        out.push_back(std::to_string(p.id) + ": " + p.words);
    return out;
}

const char *const CREDIT = "7: Hop Swap - move every red piece left, every green piece right";

// The cells' words for a board written as seven digits, then the texts.
std::vector<std::string> cells(const std::string &board, std::vector<std::string> texts = {})
{
    const char *const what[3] = {"empty", "green piece", "red piece"};
    std::vector<std::string> out;
    for (int k = 0; k < 7; k++)
        out.push_back(std::to_string(k) + ": cell " + std::to_string(k + 1) + ", " +
                      what[board[static_cast<std::size_t>(k)] - '0']);
    out.push_back(CREDIT);
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

// What the game does on a press of cell k (main.cpp's play: the move drawn and
// said, the win shown and said).
void press(int k)
{
    std::int32_t was[7];
    for (int c = 0; c < 7; c++)
        was[c] = tab[c];
    if (std::optional<move> m = applyclick(cellmidx(k), cellmidy())) {
        remember(was);
        drawmove(*m);
    }
    if (iswin())
        drawbanner();
}

// Undo (or start again, with all): the board put back, drawn and said.
void goback(bool all)
{
    std::int32_t was[7];
    for (int c = 0; c < 7; c++)
        was[c] = tab[c];
    const bool won = iswin();
    if (!(all ? startagain() : takeback()))
        return;
    if (won)
        dropbanner();
    all ? drawstartagain(was) : drawtakeback(was);
}

// The sentence of the move from board a to board b: "Green piece from cell 3 to cell 4."
std::string movesaid(const std::string &a, const std::string &b)
{
    int from = 0, to = 0;
    for (int k = 0; k < 7; k++) {
        if (a[static_cast<std::size_t>(k)] != '0' && b[static_cast<std::size_t>(k)] == '0')
            from = k;
        if (a[static_cast<std::size_t>(k)] == '0' && b[static_cast<std::size_t>(k)] != '0')
            to = k;
    }
    return std::string(b[static_cast<std::size_t>(to)] == '1' ? "Green" : "Red") +
           " piece from cell " + std::to_string(from + 1) + " to cell " + std::to_string(to + 1) +
           ".";
}

TEST(display, every_part_and_every_step_in_words)
{
    drawstart();
    startboard();
    EXPECT_EQ(told(), cells(puzzle::START));
    struct step {
        std::function<void()> act;
        std::string board;                   // after it
        std::vector<std::string> said;       // in order
        std::vector<std::string> texts = {}; // the texts shown besides the credit line
    };
    const puzzle::Game &g = puzzle::first();
    std::vector<step> steps = {
        {[] { press(2); }, "1101222", {"Green piece from cell 3 to cell 4."}},
        {[] { press(4); }, "1121022", {"Red piece from cell 5 to cell 3."}},
        {[] { press(0); }, "1121022", {}},
        {[] { goback(false); },
         "1101222",
         {"Move taken back: red piece from cell 3 back to cell 5."}},
        {[] { goback(true); }, puzzle::START, {"Started again."}},
        {[] { goback(false); }, puzzle::START, {}},
    };
    std::string at = puzzle::START;
    for (std::size_t i = 0; i < g.cells.size(); i++) {
        const bool last = i + 1 == g.cells.size();
        std::vector<std::string> said{movesaid(at, g.boards[i])};
        if (last)
            said.push_back("You win!");
        const int k = g.cells[i];
        steps.push_back(
            {[k] { press(k); }, g.boards[i], said,
             last ? std::vector<std::string>{"8: You win!"} : std::vector<std::string>{}});
        at = g.boards[i];
    }
    steps.push_back({[] { press(0); }, puzzle::WON, {"You win!"}, {"8: You win!"}});
    const std::string before = g.boards[g.boards.size() - 2];
    steps.push_back({[] { goback(false); },
                     before,
                     {"Move taken back: green piece from cell 5 back to cell 4."}});
    for (const step &s : steps) {
        const std::size_t n = headlessannounced().size();
        s.act();
        const std::vector<std::string> all = headlessannounced();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(n), all.end()), s.said)
            << "to " << s.board;
        EXPECT_EQ(told(), cells(s.board, s.texts)) << "to " << s.board;
    }
}

} // namespace
