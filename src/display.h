// display.h: what the game shows, and says to a screen reader: the window, the
// credit line, the cells, the win banner and a hint; what each part of the
// window holds in words (describe), and each step in a sentence (announce).
#pragma once

#include "board.h"
#include "hint.h"

// Opens the window and draws the start screen: the credit line and the seven
// cells of the start position (from the image files, not from tab).
void drawstart();

// Draws cell k with the image of value v (EMPTY, GREEN or RED), and says what
// it holds: "cell 3, green piece" (cells counted from 1, as the keys are).
void drawcell(int k, int v);

// Shows a move: the piece in its new cell, then the emptied cell; and says it:
// "Green piece from cell 3 to cell 4."
void drawmove(const move &m);

// Show the board in tab where it differs from was, the board shown until now
// (each cell that changed drawn again, from left to right), after the last
// move was taken back ("Move taken back: green piece from cell 4 back to cell
// 3.") or every move ("Started again.").
void drawtakeback(const std::int32_t (&was)[7]);
void drawstartagain(const std::int32_t (&was)[7]);

// Writes "You win!" in large letters below the board, and says it.
void drawbanner();

// Takes the banner off: its place black again, as before the win.
void dropbanner();

// Shows hint h: a mark above the cell of the piece to move, or "Take back N
// moves" where the banner goes (never shown then: the won board has no hint);
// and says it in words to a screen reader (announce): "Hint: green piece from
// cell 3 to cell 4.", "No way to win from here: take back 2 moves." (cells
// counted from 1, as the keys are). A hint shown before is taken down first.
void drawhint(const hint &h);

// Takes down the hint shown, if any: its place black again, as before it.
void drophint();
