// history.cpp: the boards before each move, for taking moves back.
#include "history.h"

#include "board.h"

#include <array>
#include <vector>

namespace {

// The board before each move made since the start, oldest first. Every move
// takes a piece forwards for good, so a game holds a few dozen at most.
std::vector<std::array<std::int32_t, 7>> past;

void put(const std::array<std::int32_t, 7> &b)
{
    for (int k = 0; k < 7; k++)
        tab[k] = b[k];
}

} // namespace

void remember(const std::int32_t (&b)[7])
{
    std::array<std::int32_t, 7> a;
    for (int k = 0; k < 7; k++)
        a[k] = b[k];
    past.push_back(a);
}

bool takeback()
{
    if (past.empty())
        return false;
    put(past.back());
    past.pop_back();
    return true;
}

bool startagain()
{
    if (past.empty())
        return false;
    put(past.front());
    past.clear();
    return true;
}

bool boardago(int n, std::int32_t (&b)[7])
{
    if (n < 1 || static_cast<std::size_t>(n) > past.size())
        return false;
    const std::array<std::int32_t, 7> &a = past[past.size() - static_cast<std::size_t>(n)];
    for (int k = 0; k < 7; k++)
        b[k] = a[k];
    return true;
}
