// board.cpp: the board, the move rules and the win test.
#include "board.h"

std::int32_t tab[7];
int x, y;

namespace {

// A rule: a press on cell s holding piece p moves it into cell d when d is empty.
struct rule {
    int s, p, d;
};

// Every slide and jump that stays on the board, in the order presses are tested
// against them. For a press the order matters only in principle: one press can
// satisfy at most one rule, since each needs the pressed cell occupied and the
// one empty cell ahead of it. A hint names the first of equally good moves in
// this order (movesfrom).
const rule rules[22] = {
    {2, GREEN, 3}, {4, RED, 3},   {2, GREEN, 4}, {4, RED, 2},   {1, GREEN, 2}, {5, RED, 4},
    {3, RED, 2},   {3, GREEN, 4}, {1, GREEN, 3}, {5, RED, 3},   {0, GREEN, 1}, {6, RED, 5},
    {3, RED, 1},   {3, GREEN, 5}, {6, RED, 4},   {4, GREEN, 6}, {4, GREEN, 5}, {2, RED, 1},
    {5, GREEN, 6}, {0, GREEN, 2}, {1, RED, 0},   {2, RED, 0},
};

// True when rule r fires on board b: its piece in its cell, its destination empty.
bool fires(const rule &r, const std::int32_t (&b)[7]) { return b[r.s] == r.p && b[r.d] == EMPTY; }

} // namespace

int cellat(int px, int py)
{
    if (py < CELLTOP || py > CELLBOTTOM)
        return -1;
    for (int k = 0; k < 7; k++)
        if (px >= cellleft(k) && px <= cellright(k))
            return k;
    return -1;
}

void startboard()
{
    const std::int32_t start[7] = {GREEN, GREEN, GREEN, EMPTY, RED, RED, RED};
    for (int k = 0; k < 7; k++)
        tab[k] = start[k];
}

std::optional<move> applyclick(int px, int py)
{
    int k = cellat(px, py);
    if (k < 0)
        return std::nullopt;
    for (const rule &r : rules) {
        if (r.s == k && fires(r, tab)) {
            const move m{r.s, r.d, r.p};
            makemove(tab, m);
            return m;
        }
    }
    return std::nullopt;
}

std::vector<move> movesfrom(const std::int32_t (&b)[7])
{
    std::vector<move> out;
    for (const rule &r : rules)
        if (fires(r, b))
            out.push_back(move{r.s, r.d, r.p});
    return out;
}

void makemove(std::int32_t (&b)[7], const move &m)
{
    b[m.d] = m.p;
    b[m.s] = EMPTY;
}

bool iswin(const std::int32_t (&b)[7])
{
    return b[0] == RED && b[1] == RED && b[2] == RED && b[4] == GREEN && b[5] == GREEN &&
           b[6] == GREEN;
}

std::string traceline(const std::int32_t (&b)[7])
{
    std::string s;
    for (std::int32_t v : b)
        s += std::to_string(v);
    return s;
}
