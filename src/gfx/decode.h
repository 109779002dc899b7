// decode.h: the one picture decoder every build runs, part of the layer's core:
// a file's bytes, its header read and checked first (readheader, formats.h),
// decoded by its kind: JPEG by libjpeg-turbo and PNG by libpng (decoders.cpp),
// BMP by the layer's own reader (bmp.cpp). The desktop links Debian's builds of
// the two libraries, the page and the Windows program builds of Debian's
// sources of the same versions (scripts/decoders.sh): the pixels are the same
// on every build.
#pragma once

#include "formats.h"

// ==== What a picture decodes to
//
// Exactly the declared w x h pixels, row by row from the top, each 0x00RRGGBB
// (but for large JPEGs, below), the pixels as the file stores them (the
// reference tests hold every build to ImageMagick's or Pillow's decode):
// - EXIF orientation is not followed;
// - no colour management: ICC profiles and PNG's gAMA, cHRM, sRGB and iCCP are
//   not applied;
// - 16-bit samples are cut to their top byte, not rounded (as browsers show them);
// - gray is drawn as equal red, green and blue; palettes are looked up;
// - a CMYK or YCCK JPEG holds inverted inks (255 is no ink, as Adobe's programs
//   write them, with or without Adobe's marker): red, green and blue are C, M
//   and Y, each times K over 255, rounded to the nearest;
// - a PNG's transparency (alpha or tRNS) is laid over black by overblack
//   (formats.h); a BMP's fourth channel is not read as opacity.
//
// Large JPEGs at a reduced scale, the one exception to "exactly": a picture
// drawn into a rectangle of at most half its width and half its height loses
// most of its pixels to the stretch, and libjpeg-turbo can leave them out for a
// fraction of the time (a scaled inverse DCT: a 3000x4000 photo at 1/8 in a
// quarter of the time of the whole). The rule:
// - only a JPEG, and only by d = 2, 4 or 8 where the picture is at least d times
//   the rectangle's width and d times its height, so that each side keeps at
//   least the rectangle's pixels: reduction() gives the largest such d (1, none,
//   for the game's own 51x81 pictures in their 51x81 cells, for any picture
//   drawn at its own size or larger, and for PNG and BMP); the JPEG decoder
//   takes that d.
// - Reduced by d, the picture is ceil(w/d) x ceil(h/d) pixels; its pixel (x, y)
//   stands for the d x d block of the whole picture's pixels from (d*x, d*y),
//   cut at the right and bottom edges. It is not exact: each channel of each
//   pixel lies within REDUCEDMAX levels of that block's mean in the whole
//   picture as decoded here, and within REDUCEDMEAN on average over the picture
//   (for photographs and the tests' pictures; a scaled DCT has no clipping and
//   its own rounding, so a block of hard, saturated edges can lie further).
//   The stretch then takes the nearest pixel of the reduced picture, as of any.
// - The kept pixels (picture.h) are those of the same decode: a file drawn again
//   into a rectangle of the same size shows exactly what it showed.
//
// The decoders keep nothing between calls: any thread may decode, two at once.
constexpr int REDUCEDMAX = 48;
constexpr double REDUCEDMEAN = 2.0;

// Decodes bytes in memory, by their content, for a draw into a rectangle of
// rectw x recth pixels (0 x 0: none, the picture whole): readheader first, then
// the decoder for that kind. On LOAD_OK, out is exactly the size the header
// declared, or that size reduced as the rule above lets a JPEG be (anything else
// is refused), every pixel 0x00RRGGBB; on any other result out is empty and, on
// LOAD_FAILED, why says why; LOAD_NOMEMORY when memory ran out.
loadresult decodeimage(const unsigned char *data, std::size_t size, image &out, std::string &why,
                       long long rectw = 0, long long recth = 0);

// The largest reduction a picture of this kind and size may be decoded at for a
// rectangle of rectw x recth pixels, as the rule above says: 8, 4 or 2 for a
// JPEG at least that many times the rectangle both ways, else 1 (none).
int reduction(const pictureinfo &info, long long rectw, long long recth);

// The decoders decodeimage hands a picture to, by its first bytes, once its
// header is read and checked (at least 1x1, at most MAXPIXELS, every length
// within the file, a JPEG's scans counted); rectw x recth is the rectangle it is
// drawn into, which the JPEG decoder reduces it for (reduction()). Each still
// refuses what it reads as too large (toobig gives the reason) and allocates no
// more than the declared picture needs plus what the file holds; any other
// refusal's reason is worded by unreadable().
loadresult decodejpeg(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                      image &out, std::string &why);
loadresult decodepng(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why);
loadresult decodebmp(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why);
