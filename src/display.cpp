// display.cpp: the game's window and everything drawn in it.
#include "display.h"

#include "gfx/graphics.h"

namespace {

// The image of each cell value, looked up in the working directory.
const char *const images[3] = {"czarny.jpg", "ziel.jpg", "czer.jpg"};

const char *const caption = "Hop Swap";
const char *const credit = "Hop Swap - move every red piece left, every green piece right";

} // namespace

void drawstart()
{
    initwindow(520, 280, caption, 0, 0, false, true);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(0, 0, credit);
    const int start[7] = {GREEN, GREEN, GREEN, EMPTY, RED, RED, RED};
    for (int k = 0; k < 7; k++)
        drawcell(k, start[k]);
}

void drawcell(int k, int v)
{
    readimagefile(images[v], cellleft(k), CELLTOP, cellright(k), CELLBOTTOM);
}

void drawmove(const move &m)
{
    drawcell(m.d, m.p);
    drawcell(m.s, EMPTY);
}

void drawbanner()
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 4);
    outtextxy(130, 220, "You win!");
}
