// hint.cpp: the shortest ways to the win, over the move rules, and the hint.
#include "hint.h"

#include "history.h"

#include <array>
#include <map>

namespace {

using board = std::array<std::int32_t, 7>;

// towin, remembering each board worked out in known. Every move takes a piece
// forwards for good (green right, red left), so no board comes back and the
// recursion ends; a game reaches 72 boards.
int distance(const std::int32_t (&b)[7], std::map<board, int> &known)
{
    board key;
    for (int k = 0; k < 7; k++)
        key[k] = b[k];
    if (auto it = known.find(key); it != known.end())
        return it->second;
    int best = iswin(b) ? 0 : -1;
    for (const move &m : movesfrom(b)) {
        std::int32_t n[7];
        for (int k = 0; k < 7; k++)
            n[k] = b[k];
        makemove(n, m);
        const int d = distance(n, known);
        if (d >= 0 && (best < 0 || d + 1 < best))
            best = d + 1;
    }
    known[key] = best;
    return best;
}

} // namespace

int towin(const std::int32_t (&b)[7])
{
    std::map<board, int> known;
    return distance(b, known);
}

std::optional<hint> gethint()
{
    std::map<board, int> known;
    const int d = distance(tab, known);
    if (d == 0)
        return std::nullopt;
    if (d > 0) {
        for (const move &m : movesfrom(tab)) {
            std::int32_t n[7];
            for (int k = 0; k < 7; k++)
                n[k] = tab[k];
            makemove(n, m);
            if (distance(n, known) == d - 1)
                return hint{0, m};
        }
    }
    std::int32_t b[7];
    for (int n = 1; boardago(n, b); n++)
        if (distance(b, known) >= 0)
            return hint{n, {}};
    return std::nullopt;
}
