// picture.h: the retained picture: one 520x280 image that every drawing call
// paints into and the window copies to the screen; and image files drawn into
// it, decoded once while they stay the same. Needs no window.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

enum { PICW = 520, PICH = 280 };

// Pixels as 0x00RRGGBB, row by row; starts black. Hold picmutex to touch it.
extern std::uint32_t pic[PICH][PICW];
extern std::mutex picmutex;

// Asks the back end to show the picture soon (requestrepaint, backend.h), once
// the window is up; asks again only once it has taken the request, so that a
// burst of drawing costs one repaint (layer.cpp).
void askrepaint();

// Text (UTF-8) in white on black character cells of 8*size pixels, one a
// character, the first at (x, y).
// Whatever falls outside the picture is clipped.
void pictext(int x, int y, const char *text, int size);

struct image;

// Draws the image stretched to |right-left|+1 by |bottom-top|+1 pixels with its
// top-left at (left, top), as readimagefile promises (graphics.h): the corners'
// order changes the size only, never where the image starts. Nearest pixel, so
// that an image of that size is copied exactly. Whatever falls outside the
// picture is clipped, on each axis.
void picdraw(const image &im, int left, int top, int right, int bottom);

enum imgresult { IMG_DRAWN, IMG_FAILED, IMG_NOMEMORY };

// Draws an image file into the rectangle, stretched as readimagefile promises.
// IMG_FAILED (with the reason in why) and IMG_NOMEMORY leave the picture as it was.
// Every draw reads the whole file (readpicture, backend.h); a file is decoded
// only when its bytes are not, byte for byte, those of the last draw of that
// file name into a rectangle of that size: then the pixels kept from that draw,
// already stretched, are drawn, exactly what decoding would draw (a refusal is
// kept too, and told as it was). What is kept is bounded: KEPTPICTURES draws'
// pixels of at most the picture's size (a larger rectangle keeps nothing), with
// their files' bytes, at most KEPTBYTES of them (a larger file keeps nothing);
// the draw least lately repeated makes room.
imgresult picimage(const char *file, int left, int top, int right, int bottom, std::string &why);

constexpr int KEPTPICTURES = 8;
constexpr long long KEPTBYTES = 64LL << 20;
