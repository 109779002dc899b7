// cells.h: where the seven cells of the board are, in drawing-area pixels: the
// one statement of it, for the game (board.h) and for the tests that look at
// what it draws.
#pragma once

// Cell k spans columns cellleft(k)..cellright(k) and rows CELLTOP..CELLBOTTOM,
// both ends included. Between two cells lies a gap of 9 columns that belongs
// to no cell.
enum { CELLTOP = 100, CELLBOTTOM = 180 };
constexpr int cellleft(int k) { return 50 + 60 * k; }
constexpr int cellright(int k) { return 100 + 60 * k; }
// The middle of cell k, where a press surely lands in it.
constexpr int cellmidx(int k) { return (cellleft(k) + cellright(k)) / 2; }
constexpr int cellmidy() { return (CELLTOP + CELLBOTTOM) / 2; }
