// main.cpp: Hop Swap's entry point: the game loop and the console trace.
#include "board.h"
#include "display.h"
#include "gfx/graphics.h"
#include "hint.h"
#include "history.h"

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

// What the player asked for.
enum { NOTHING, PRESS, UNDO, RESTART, HINT };

// Takes the next press, or key, and says what it asks for. A press, or key 1 to
// 7, is a PRESS with its point in x and y: a key stands for a press in the
// middle of its cell (1 for cell 0). U or Backspace asks to take the last move
// back, R to start again, H for a hint (either case). Other keys ask for NOTHING.
int take()
{
    while (!kbhit() && !ismouseclick(WM_LBUTTONDOWN)) {
    }
    if (!kbhit()) {
        getmouseclick(WM_LBUTTONDOWN, x, y);
        return PRESS;
    }
    int c = getch();
    if (c >= '1' && c <= '7') {
        x = cellmidx(c - '1');
        y = cellmidy();
        return PRESS;
    }
    if (c == 'u' || c == 'U' || c == '\b')
        return UNDO;
    if (c == 'r' || c == 'R')
        return RESTART;
    if (c == 'h' || c == 'H')
        return HINT;
    return NOTHING;
}

// A press: offered to the move rules; a move made is remembered, drawn and
// traced. Then the win is announced, as after every press, while it stands.
void play()
{
    std::int32_t was[7];
    for (int k = 0; k < 7; k++)
        was[k] = tab[k];
    if (std::optional<move> m = applyclick(x, y)) {
        remember(was);
        drawmove(*m);
        say(traceline(tab));
    }
    spr();
}

// Undo or start again: when there is a move to take back, the board it puts
// back is shown as a move's is (the cells that changed drawn again, the banner
// taken off a won board) and traced. The board it puts back is never won (no
// move leads on from the win), so no win line follows. At the start nothing
// happens at all.
void goback(int what)
{
    std::int32_t was[7];
    for (int k = 0; k < 7; k++)
        was[k] = tab[k];
    const bool won = iswin();
    if (!(what == UNDO ? takeback() : startagain()))
        return;
    if (won)
        dropbanner();
    if (what == UNDO)
        drawtakeback(was);
    else
        drawstartagain(was);
    say(traceline(tab));
}

// A hint, shown until the next press or key; none on the won board. It prints
// nothing: standard output stays the trace and the win.
void givehint()
{
    if (std::optional<hint> h = gethint())
        drawhint(*h);
}

} // namespace

int main()
{
    drawstart();
    startboard();
    for (;;) {
        int what = take();
        drophint();
        if (what == PRESS)
            play();
        else if (what == HINT)
            givehint();
        else if (what != NOTHING)
            goback(what);
    }
}
