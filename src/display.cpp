// display.cpp: the game's window and everything drawn in it.
#include "display.h"

#include "gfx/graphics.h"
#include "gfx/words.h"

#include <cstring>
#include <string>

namespace {

// The image of each cell value, looked up in the working directory.
const char *const images[3] = {"czarny.jpg", "ziel.jpg", "czer.jpg"};

// The game's name, which no language translates.
const char *const caption = "Hop Swap";
// TRANSLATORS: the line across the top of the window, drawn in the game's 8x8
// font: 65 characters at most.
const char *const credit = N_("Hop Swap - move every red piece left, every green piece right");

// The win banner: its text, in character cells of 8 * bannersize pixels square,
// the first one's top-left corner at (bannerx, bannery). Drawn in English in
// every language, as standard output's win line is; its words for the ear are
// the player's language's (spokenbanner).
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
int wordsx(const std::string &s)
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, wordsize);
    return (520 - textwidth(s.c_str())) / 2;
}

// The parts of the window told to assistive technology (describe): cells 0 to
// 6 by their numbers, then the texts.
enum { CREDITPART = 7, BANNERPART = 8, HINTPART = 9 };

// Tells the words of a text drawn at (px, py) in size `size` as part id.
// (The words are those drawn, in words for the ear when they differ.)
void describetext(int id, int px, int py, int size, const std::string &s,
                  const char *words = nullptr)
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
    describe(id, px, py, px + textwidth(s.c_str()) - 1, py + 8 * size - 1,
             words ? words : s.c_str());
}

const char *spokenbanner() { return translatecontext("spoken", "You win!"); }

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
    outtextxy(0, 0, _(credit));
    describetext(CREDITPART, 0, 0, 1, _(credit));
    const int start[7] = {GREEN, GREEN, GREEN, EMPTY, RED, RED, RED};
    for (int k = 0; k < 7; k++)
        drawcell(k, start[k]);
}

void drawcell(int k, int v)
{
    readimagefile(images[v], cellleft(k), CELLTOP, cellright(k), CELLBOTTOM);
    // TRANSLATORS: what a screen reader says of a cell, numbered from 1 on the left.
    const char *const holds[3] = {N_("cell %d, empty"), N_("cell %d, green piece"),
                                  N_("cell %d, red piece")};
    const std::string words = format(_(holds[v]), k + 1);
    describe(k, cellleft(k), CELLTOP, cellright(k), CELLBOTTOM, words.c_str(), true);
}

void drawmove(const move &m)
{
    drawcell(m.d, m.p);
    drawcell(m.s, EMPTY);
    // TRANSLATORS: said after a move, the piece's cell before it and after.
    const char *const said = m.p == GREEN ? N_("Green piece from cell %d to cell %d.")
                                          : N_("Red piece from cell %d to cell %d.");
    announce(format(_(said), m.s + 1, m.d + 1).c_str());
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
    const char *const said = tab[to] == GREEN
                                 ? N_("Move taken back: green piece from cell %d back to cell %d.")
                                 : N_("Move taken back: red piece from cell %d back to cell %d.");
    announce(format(_(said), from + 1, to + 1).c_str());
}

void drawstartagain(const std::int32_t (&was)[7])
{
    drawchanges(was);
    announce(_("Started again."));
}

void drawbanner()
{
    settextstyle(DEFAULT_FONT, HORIZ_DIR, bannersize);
    outtextxy(bannerx, bannery, banner);
    describetext(BANNERPART, bannerx, bannery, bannersize, banner, spokenbanner());
    announce(spokenbanner());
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
        const char *const said = h.m.p == GREEN ? N_("Hint: green piece from cell %d to cell %d.")
                                                : N_("Hint: red piece from cell %d to cell %d.");
        announce(format(_(said), h.m.s + 1, h.m.d + 1).c_str());
    } else {
        // TRANSLATORS: drawn under the board at twice the size of the line at
        // the top: 32 characters at most.
        const std::string words =
            format(translateplural("Take back %d move", "Take back %d moves", h.back), h.back);
        const int left = wordsx(words);
        show(left, wordsy, wordsize, words);
        describetext(HINTPART, left, wordsy, wordsize, words);
        announce(format(translateplural("No way to win from here: take back %d move.",
                                        "No way to win from here: take back %d moves.", h.back),
                        h.back)
                     .c_str());
    }
}

void drophint()
{
    if (shown.empty())
        return;
    // As many character cells as the hint has, blank: each is black all over.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, shownsize);
    outtextxy(shownx, showny, std::string(textwidth(shown.c_str()) / (8 * shownsize), ' ').c_str());
    shown.clear();
    describe(HINTPART, 0, 0, 0, 0, "");
}
