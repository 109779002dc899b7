// history.h: the moves that can be taken back: the board before each move made
// since the start, newest last. Knows nothing of windows, pictures or the console.
#pragma once

#include <cstdint>

// Keeps b, the board as it stood before the move just made.
void remember(const std::int32_t (&b)[7]);

// Puts the board from before the last move remembered back into tab, and
// forgets that move. At the start (no move remembered) false, tab untouched.
bool takeback();

// Puts the board from before the first move remembered (the start position)
// back into tab and forgets every move: what taking back each move in turn
// comes to. At the start false, tab untouched, as takeback; so right after it
// takeback and startagain do nothing until a move is made.
bool startagain();

// Puts the board as it stood n moves ago into b (1: before the last move
// remembered; the number of moves remembered: the start). False, b untouched,
// when fewer than n moves are remembered or n is below 1.
bool boardago(int n, std::int32_t (&b)[7]);
