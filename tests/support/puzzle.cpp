// puzzle.cpp: the puzzle's model and its winning games (puzzle.h).
#include "puzzle.h"

#include <stdexcept>

namespace puzzle {
namespace {

// The game of these presses, its boards computed by pressed(); a press that
// moves nothing is a fault of this file.
Game play(const std::string &name, const std::vector<int> &cells)
{
    Game g{name, cells, {}};
    std::string b = START;
    for (int k : cells) {
        std::optional<std::string> n = pressed(b, k);
        if (!n)
            throw std::logic_error("puzzle: the " + name + " game presses cell " +
                                   std::to_string(k) + " of " + b);
        b = *n;
        g.boards.push_back(b);
    }
    if (b != WON)
        throw std::logic_error("puzzle: the " + name + " game ends on " + b);
    return g;
}

} // namespace

std::optional<std::string> pressed(const std::string &b, int k)
{
    if (k < 0 || k > 6 || b[k] == '0')
        return std::nullopt;
    const int dir = b[k] == '1' ? 1 : -1;
    for (int d : {k + dir, k + 2 * dir})
        if (d >= 0 && d <= 6 && b[d] == '0') {
            std::string n = b;
            n[d] = b[k];
            n[k] = '0';
            return n;
        }
    return std::nullopt;
}

bool isboard(const std::string &s)
{
    if (s.size() != 7 || s.find_first_not_of("012") != std::string::npos)
        return false;
    int n[3] = {0, 0, 0};
    for (char c : s)
        n[c - '0']++;
    return n[0] == 1 && n[1] == 3 && n[2] == 3;
}

const Game &first()
{
    static const Game g = play("first", {PUZZLE_FIRSTCELLS});
    return g;
}

const Game &mirror()
{
    static const Game g = play("mirror", {4, 2, 1, 3, 5, 6, 4, 2, 0, 1, 3, 5, 4, 2, 3});
    return g;
}

} // namespace puzzle
