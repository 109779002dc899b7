// display.cpp: the game's window and everything drawn in it.
#include "display.h"

#include "gfx/graphics.h"

#include <cstring>
#include <string>

namespace {

// The image of each cell value, looked up in the working directory.
const char *const images[3] = {"czarny.jpg", "ziel.jpg", "czer.jpg"};

const char *const caption = "Hop Swap";
const char *const credit = "Hop Swap - move every red piece left, every green piece right";

// The win banner: its text, in character cells of 8 * bannersize pixels square,
// the first one's top-left corner at (bannerx, bannery).
const char *const banner = "You win!";
const int bannerx = 130, bannery = 220, bannersize = 4;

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

void drawchanges(const std::int32_t (&was)[7])
{
    for (int k = 0; k < 7; k++)
        if (tab[k] != was[k])
            drawcell(k, tab[k]);
}

void drawbanner()
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, bannersize);
    outtextxy(bannerx, bannery, banner);
}

void dropbanner()
{
    // As many character cells as the banner has, blank: each is black all over.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, bannersize);
    outtextxy(bannerx, bannery, std::string(std::strlen(banner), ' ').c_str());
}
