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

int main()
{
    drawstart();
    startboard();
    for (;;) {
        while (!ismouseclick(WM_LBUTTONDOWN)) {
        }
        getmouseclick(WM_LBUTTONDOWN, x, y);
        if (std::optional<move> m = applyclick(x, y)) {
            drawmove(*m);
            say(traceline(tab));
        }
        spr();
    }
}
