// font.h: the game's own 8x8 bitmap font for printable ASCII.
#pragma once
// Glyph rows of character c (0x20..0x7E), top row first; in each row bit 7 is the
// leftmost pixel. Any other character gets the glyph of '?'.
const unsigned char *glyph(unsigned char c);
