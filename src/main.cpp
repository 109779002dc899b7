// main.cpp: Hop Swap's entry point: the game loop and the console trace.
#include "board.h"
#include "display.h"
#include "gfx/graphics.h"

#include <cstdio>
#include <string>

namespace {

// One whole line at once, then flushed: a line is never seen half-written.
void say(const std::string &line)
{
    std::string l = line + "\n";
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

} // namespace

// Announces the win, on the console and in the window, when the board shows it.
void spr()
{
    if (!iswin())
        return;
    say("-->> YOU WIN!!! <<--");
    drawbanner();
}

namespace {

// Takes the next press, or key 1 to 7, into x and y: a key stands for a press in
// the middle of its cell (1 for cell 0). False for other keys, which do nothing.
bool take()
{
    while (!kbhit() && !ismouseclick(WM_LBUTTONDOWN)) {
    }
    if (!kbhit()) {
        getmouseclick(WM_LBUTTONDOWN, x, y);
        return true;
    }
    int c = getch();
    if (c < '1' || c > '7')
        return false;
    x = cellmidx(c - '1');
    y = cellmidy();
    return true;
}

} // namespace

int main()
{
    drawstart();
    startboard();
    for (;;) {
        if (!take())
            continue;
        if (std::optional<move> m = applyclick(x, y)) {
            drawmove(*m);
            say(traceline(tab));
        }
        spr();
    }
}
