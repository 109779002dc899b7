// board.h: the puzzle of Hop Swap: the board, the seven cells as click targets,
// the move rules and the win test. Knows nothing of windows, pictures or the console.
#pragma once

#include "cells.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The board, cell 0 leftmost: 0 empty, 1 green piece (moves right), 2 red piece
// (moves left). Holds three 1s, three 2s and one 0 once startboard has run.
extern std::int32_t tab[7];

// The point the game last acted on, in drawing-area pixels: where the last press
// taken landed, or the middle of the cell whose key was pressed (0 before either).
extern int x, y;

enum { EMPTY = 0, GREEN = 1, RED = 2 };

// The cell under a point (cells.h), or -1.
int cellat(int px, int py);

// A move made: the piece p went from cell s into the empty cell d.
struct move {
    int s, d, p;
};

// Puts the start position 1,1,1,0,2,2,2 into tab.
void startboard();

// Offers a press at (px, py) to the move rules, in their fixed order, and makes
// the move of the rule that fires. Returns that move, or nothing when no rule
// fires (the press is in no cell, on the empty cell, or on a blocked piece).
std::optional<move> applyclick(int px, int py);

// Every move the rules allow on board b, in the rules' fixed order (at most
// four: two pieces behind the empty cell on each side).
std::vector<move> movesfrom(const std::int32_t (&b)[7]);

// Makes move m on board b: the piece into the empty cell, its own cell empty.
void makemove(std::int32_t (&b)[7], const move &m);

// True when the red pieces fill cells 0-2 and the green ones cells 4-6 of b.
bool iswin(const std::int32_t (&b)[7] = tab);

// The board as the game prints it: seven digits, cell 0 first, no line end.
std::string traceline(const std::int32_t (&b)[7]);
