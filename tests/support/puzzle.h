// puzzle.h: Hop Swap's puzzle as every C++ test that plays knows it (and the
// benchmark): the start, the win, a model of the move rules written from their
// description rather than from the game's code, and the two winning games with
// the board after each move, computed by that model. A board is written as the
// game prints it: seven digits, cell 0 first, 0 empty, 1 green, 2 red.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The cells pressed in the first winning game, from the start: a list a C array
// can be made of too (the benchmark's).
#define PUZZLE_FIRSTCELLS 2, 4, 5, 3, 1, 0, 2, 4, 6, 5, 3, 1, 2, 4, 3

namespace puzzle {

inline const std::string START = "1110222";
inline const std::string WON = "2220111";
// The line the game prints after the winning move, and at each press after it.
inline const std::string WINLINE = "-->> YOU WIN!!! <<--";

// The board after a press on cell k of board b: a green piece moves right, a red
// one left, into the empty cell next to it or the one beyond (over one piece);
// nullopt when the press moves nothing.
std::optional<std::string> pressed(const std::string &b, int k);
// Seven cells holding three green pieces, three red ones and one empty cell.
bool isboard(const std::string &s);

// A game played from the start: the cells pressed, and the board after each press.
struct Game {
    std::string name;
    std::vector<int> cells;
    std::vector<std::string> boards;
};
// The two winning games, the only ones (board_test finds them by searching the
// whole game): "first", and "mirror", the first seen in a mirror (cells from the
// right, colours swapped).
const Game &first();
const Game &mirror();

} // namespace puzzle
