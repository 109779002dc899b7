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

// Writes "You win!" in large letters below the board.
void drawbanner();
