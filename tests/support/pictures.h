// pictures.h: pictures for every test: a picture in memory, the files the tests
// make of it (JPEG, PNG, BMP, CMYK JPEG, headers declaring other sizes), the
// reference decoders a drawing is compared with, and the game's cell pictures
// and screen geometry. Bytes are held in a std::string; whatever cannot be done
// throws std::runtime_error saying what.
#pragma once

#include "cells.h"   // the cells (src/cells.h)
#include "picture.h" // the drawing area: the layer's picture (src/gfx/picture.h)

#include <cstdint>
#include <string>
#include <vector>

namespace pics {

// A picture: w x h pixels, row by row, each 0x00RRGGBB.
struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;

    uint32_t at(int x, int y) const;             // throws std::out_of_range
    bool savepng(const std::string &path) const; // false when it cannot be written
    bool empty() const { return px.empty(); }
};

// ---- files

// The whole file; throws when it cannot be read.
std::string readfile(const std::string &path);
// Writes data to path, replacing it; throws when it cannot.
void writefile(const std::string &path, const std::string &data);

// ---- pictures made by the tests

// A baseline JPEG at the given quality. With fullchroma, colour is not
// subsampled: at quality 100, flat 8x8 blocks then come back within a step or
// two of their colour.
std::string makejpeg(const Image &im, int quality = 92, bool fullchroma = false);
// A JPEG of four inks, each pixel 0xCCMMYYKK, stored as CMYK or (ycck) as YCCK,
// with Adobe's marker (the inks then read inverted, as Adobe's files and print
// workflows store them) or without it.
std::string makecmykjpeg(const Image &inks, int quality, bool ycck, bool adobe);
// An 8-bit RGB PNG.
std::string makepng(const Image &im);
// An 8-bit RGBA PNG with alpha[i] for pixel i; opaque where alpha is too short.
std::string makepng(const Image &im, const std::vector<unsigned char> &alpha);
// An uncompressed 24-bit BMP with the 40-byte header, rows bottom up.
std::string makebmp(const Image &im);

// Copies of a picture whose header, sound in every byte, declares w x h pixels
// instead; the data after it is left as it was. (A negative BMP height is a
// picture stored top down.)
std::string jpegdeclaring(std::string jpeg, uint16_t w, uint16_t h);
std::string pngdeclaring(std::string png, uint32_t w, uint32_t h);
std::string bmpdeclaring(std::string bmp, int32_t w, int32_t h);
// A BMP with the 12-byte OS/2 header (sizes unsigned 16-bit) declaring w x h,
// over 64 bytes of pixels.
std::string os2bmpdeclaring(uint16_t w, uint16_t h);

// What a picture file is, from its header: "JPEG progressive 3 components",
// "JPEG Adobe transform 2 4 components", "PNG 16-bit type 2 interlaced tRNS",
// "BMP 24-bit"; "" for anything else.
std::string kindof(const std::string &bytes);

// ---- reference decoders

// The JPEG's pixels as libjpeg decodes them with its defaults (islow DCT, RGB;
// CMYK and YCCK read as inverted inks, as Adobe's files store them); throws,
// naming `what`, when libjpeg cannot decode it.
Image jpegbytes(const std::string &data, const std::string &what);
Image jpeg(const std::string &path);

// ImageMagick's program, where Debian's package puts it.
extern const char *const MAGICK;
// Runs a program (looked up in PATH); its standard output. Throws when it cannot
// be run or does not succeed (scripts/deps.sh test installs the tools).
std::string run(const std::vector<std::string> &argv);
// The file as ImageMagick shows it: transparent parts over black (overblack()),
// 8 bits a channel.
Image bymagick(const std::string &path);
// The file as Pillow shows it in RGB: 16-bit samples cut to their top byte, as
// web browsers show them (ImageMagick rounds them to 255 steps instead).
Image bypillow(const std::string &path);

// ---- large JPEGs at a reduced scale (the rule in src/gfx/decode.h)

// The picture stretched to w x h, nearest pixel, as the layer stretches it (the
// pixel under the centre of each of the rectangle's pixels).
Image stretched(const Image &im, int w, int h);
// "" when got, a draw into a rectangle of its size (or the reduced picture
// itself), shows the picture full (as decoded whole) as the rule lets a build
// draw it: the whole picture stretched,
// exactly; or, for a picture at least twice the rectangle both ways, the
// picture reduced by 2, 4 or 8 (as far as each side keeps the rectangle's) and
// stretched, within the rule's tolerance (REDUCEDMAX at a pixel, REDUCEDMEAN on
// average) of its block means. Otherwise how near it came. d, when given, is
// set to the reduction that matched (the nearest, where several do).
std::string drawnfrom(const Image &got, const Image &full, int *d = nullptr);

// ---- transparency

// A pixel of colour rgb (0x00RRGGBB) and opacity a (0 transparent, 255 opaque) as
// every build shows it: over black, each channel times a / 255, rounded down.
uint32_t overblack(uint32_t rgb, unsigned a);
// An 8-bit RGBA PNG as every build must draw it: its pixels, read by libpng,
// each put over black by overblack(). Throws when libpng cannot read it.
Image overblackpng(const std::string &path);
// tests/fixtures/alpha.png, the transparency fixture every build draws (desktop,
// Windows, the page): a cell's size, nine bands of opacities from 0 to 255 (64
// and 191 among them), made by tests/fixtures/make-alpha.py.
extern const char *const ALPHAPNG;

// ---- the game's picture: its drawing area (the layer's picture) and its cells,
// as the game's headers state them

constexpr int AREAW = PICW, AREAH = PICH;
using ::cellleft;
using ::CELLTOP;
constexpr int CELLW = cellright(0) - cellleft(0) + 1, CELLH = CELLBOTTOM - CELLTOP + 1;

// The file of each cell value: 0 empty, 1 green piece, 2 red piece.
inline const char *const FILES[3] = {"czarny.jpg", "ziel.jpg", "czer.jpg"};
// The picture of each cell value, from the project's assets; throws unless 51x81.
const Image &cellpicture(int value);

} // namespace pics
