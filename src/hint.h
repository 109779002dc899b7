// hint.h: the hint: the move that starts a shortest way to the win, or how many
// moves to take back to the nearest earlier board from which the win can still
// be reached. Worked out from the move rules (board.h) and the moves made
// (history.h); knows nothing of windows, pictures or the console.
#pragma once

#include "board.h"

#include <optional>

// How many moves the shortest way from board b to the win takes: 0 on the win
// itself, -1 when no sequence of moves reaches it.
int towin(const std::int32_t (&b)[7]);

// What a hint says about the board in tab.
struct hint {
    int back; // 0: the win can be reached, and m starts a shortest way to it;
              // n > 0: it cannot, and the board n moves back is the nearest
              // earlier one from which it can
    move m;   // when back is 0: the first such move in the rules' order
};

// The hint for the board in tab and the moves made. Nothing on the won board,
// and nothing for a board the win cannot be reached from when no earlier board
// remembered can reach it either (never in a game: the start always can).
std::optional<hint> gethint();
