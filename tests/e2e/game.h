// game.h: the game under test, for the files of game cases (game_test.cpp, the
// cases every build plays, and windows_test.cpp, the Windows build's own): the
// program and how it starts (launch.h), its X server, the regions of its window,
// the comparisons of what it shows with what it must show, and where screenshots
// go. game.cpp is compiled into each test program, with that program's definitions.
#pragma once

#include "launch.h"
#include "pictures.h"
#include "puzzle.h"
#include "xdriver.h"

#include <cstdint>
#include <string>
#include <vector>

using pics::AREAH;
using pics::AREAW;
using pics::CELLH;
using pics::cellleft;
using pics::CELLTOP;
using pics::CELLW;
using pics::FILES;

using puzzle::START;
using puzzle::WINLINE;
using puzzle::WON;

constexpr std::uint32_t BLACK = 0x000000, WHITE = 0xffffff;
constexpr xd::Rect CREDIT{0, 0, AREAW, 8};
constexpr xd::Rect BANNER{130, 220, 8 * 32, 32}; // "You win!" in 32x32 cells

xd::Rect cellrect(int k);

struct Pt {
    int x, y;
};
Pt centre(int k);
// The corners of cell k, the outermost pixels that still belong to it.
Pt corner(int k, int i);
std::string str(Pt p);

[[noreturn]] void fail(const std::string &why); // throws std::runtime_error
void need(bool ok, const std::string &why);
std::string hex(std::uint32_t v);

// A private X server and a connection to it.
struct Screen {
    explicit Screen(const std::string &size = "1024x768x24") : x(10000, size) {}
    xd::Xvfb x;
    xd::Display d{x.display()};
};

// ---- screenshots

std::string shotsdir();
// A file name for a screenshot of a failure in the current test.
std::string failshot(const std::string &what);
// Screenshots of each program under names of their own: the two may run at once.
std::string shotname(const std::string &name);

// ---- pixels

// The window's drawing area, all black.
xd::Image blank();
void blit(xd::Image &dst, const xd::Image &src, int x0, int y0);
// Pixels of r in img that differ from want (an image of r's size).
size_t mismatches(const xd::Image &img, xd::Rect r, const xd::Image &want);
// Mean difference per colour channel between r in img and want (an image of r's size).
double distance(const xd::Image &img, xd::Rect r, const xd::Image &want);
// Pixels of r in img that are neither of the two colours.
size_t others(const xd::Image &img, xd::Rect r, std::uint32_t a, std::uint32_t b);
size_t countin(const xd::Image &img, xd::Rect r, std::uint32_t rgb);
// Where and how got differs from want, for failure messages.
std::string describe(const xd::Image &got, const xd::Image &want);
