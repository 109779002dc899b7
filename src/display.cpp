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

// The parts of the window told to assistive technology (describe): cells 0 to
// 6 by their numbers, then the texts.
enum { CREDITPART = 7, BANNERPART = 8, HINTPART = 9 };

// Tells the words of a text drawn at (px, py) in size `size` as part id.
void describetext(int id, int px, int py, int size, const std::string &s)
{
    describe(id, px, py, px + 8 * size * static_cast<int>(s.size()) - 1, py + 8 * size - 1,
             s.c_str());
}

const char *const colours[3] = {"empty", "green", "red"};

// "green piece" for GREEN, as the sentences name a piece.
std::string piece(int p) { return std::string(colours[p]) + " piece"; }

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

// Shows the board in tab where it differs from was: each cell that changed
// drawn again, from left to right.
void drawchanges(const std::int32_t (&was)[7])
{
    for (int k = 0; k < 7; k++)
        if (tab[k] != was[k])
            drawcell(k, tab[k]);
}

} // namespace

void drawstart()
{
    initwindow(520, 280, caption, 0, 0, false, true);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(0, 0, credit);
    describetext(CREDITPART, 0, 0, 1, credit);
    const int start[7] = {GREEN, GREEN, GREEN, EMPTY, RED, RED, RED};
    for (int k = 0; k < 7; k++)
        drawcell(k, start[k]);
}

void drawcell(int k, int v)
{
    readimagefile(images[v], cellleft(k), CELLTOP, cellright(k), CELLBOTTOM);
    const std::string words =
        "cell " + std::to_string(k + 1) + ", " + (v == EMPTY ? std::string(colours[v]) : piece(v));
    describe(k, cellleft(k), CELLTOP, cellright(k), CELLBOTTOM, words.c_str(), true);
}

void drawmove(const move &m)
{
    drawcell(m.d, m.p);
    drawcell(m.s, EMPTY);
    std::string words = piece(m.p) + " from cell " + std::to_string(m.s + 1) + " to cell " +
                        std::to_string(m.d + 1) + ".";
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    announce(words.c_str());
}

void drawtakeback(const std::int32_t (&was)[7])
{
    drawchanges(was);
    int from = 0, to = 0; // where the piece was, and where it is again
    for (int k = 0; k < 7; k++) {
        if (was[k] != EMPTY && tab[k] == EMPTY)
            from = k;
        if (was[k] == EMPTY && tab[k] != EMPTY)
            to = k;
    }
    announce(("Move taken back: " + piece(tab[to]) + " from cell " + std::to_string(from + 1) +
              " back to cell " + std::to_string(to + 1) + ".")
                 .c_str());
}

void drawstartagain(const std::int32_t (&was)[7])
{
    drawchanges(was);
    announce("Started again.");
}

void drawbanner()
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, bannersize);
    outtextxy(bannerx, bannery, banner);
    describetext(BANNERPART, bannerx, bannery, bannersize, banner);
    announce(banner);
}

void dropbanner()
{
    // As many character cells as the banner has, blank: each is black all over.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, bannersize);
    outtextxy(bannerx, bannery, std::string(std::strlen(banner), ' ').c_str());
    describe(BANNERPART, 0, 0, 0, 0, "");
}

void drawhint(const hint &h)
{
    drophint();
    if (h.back == 0) {
        show(markx(h.m.s), marky, marksize, mark);
        announce(("Hint: " + piece(h.m.p) + " from cell " + std::to_string(h.m.s + 1) +
                  " to cell " + std::to_string(h.m.d + 1) + ".")
                     .c_str());
    } else {
        const std::string words = "Take back " + moves(h.back);
        show(wordsx(words), wordsy, wordsize, words);
        describetext(HINTPART, wordsx(words), wordsy, wordsize, words);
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
    describe(HINTPART, 0, 0, 0, 0, "");
}
