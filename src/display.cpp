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

// A hint's mark: a V, white on black like all text, pointing down at the piece
// to move from just above its cell, in character cells of 8 * marksize pixels;
// its ink is the glyph's left 7 of 8 columns, centred on the cell.
const char *const mark = "V";
const int marksize = 3;
const int marky = CELLTOP - 8 * marksize - 2;
int markx(int k) { return cellmidx(k) - (7 * marksize) / 2; }

// A hint's words, in character cells of 8 * wordsize pixels, smaller than the
// banner and centred on the banner's rows and across the window (520 wide).
const int wordsize = 2;
const int wordsy = bannery + 4 * (bannersize - wordsize);
int wordsx(const std::string &s) { return 520 / 2 - 4 * wordsize * static_cast<int>(s.size()); }

// The hint shown: text drawn at (shownx, showny) in size shownsize; empty: none.
std::string shown;
int shownx, showny, shownsize;

void show(int px, int py, int size, const std::string &s)
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
    outtextxy(px, py, s.c_str());
    shown = s;
    shownx = px;
    showny = py;
    shownsize = size;
}

std::string moves(int n) { return std::to_string(n) + (n == 1 ? " move" : " moves"); }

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

void drawhint(const hint &h)
{
    drophint();
    if (h.back == 0) {
        show(markx(h.m.s), marky, marksize, mark);
        announce(("Hint: " + std::string(h.m.p == GREEN ? "green" : "red") + " piece from cell " +
                  std::to_string(h.m.s + 1) + " to cell " + std::to_string(h.m.d + 1) + ".")
                     .c_str());
    } else {
        const std::string words = "Take back " + moves(h.back);
        show(wordsx(words), wordsy, wordsize, words);
        announce(("No way to win from here: take back " + moves(h.back) + ".").c_str());
    }
}

void drophint()
{
    if (shown.empty())
        return;
    // As many character cells as the hint has, blank: each is black all over.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, shownsize);
    outtextxy(shownx, showny, std::string(shown.size(), ' ').c_str());
    shown.clear();
}
