// display.h: what the game shows: the window, the credit line, the cells and the
// win banner.
#pragma once

#include "board.h"

// Opens the window and draws the start screen: the credit line and the seven
// cells of the start position (from the image files, not from tab).
void drawstart();

// Draws cell k with the image of value v (EMPTY, GREEN or RED).
void drawcell(int k, int v);

// Shows a move: the piece in its new cell, then the emptied cell.
void drawmove(const move &m);

// Shows the board in tab where it differs from was, the board shown until now:
// each cell that changed drawn again, from left to right.
void drawchanges(const std::int32_t (&was)[7]);

// Writes "You win!" in large letters below the board.
void drawbanner();

// Takes the banner off: its place black again, as before the win.
void dropbanner();
