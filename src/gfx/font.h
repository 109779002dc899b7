// font.h: the game's own 8x8 bitmap font: printable ASCII and the letters the
// game's languages write beyond it; text is UTF-8.
#pragma once

// Glyph rows of character c, top row first; in each row bit 7 is the leftmost
// pixel. A character the font lacks gets the replacement glyph (a box).
const unsigned char *glyph(char32_t c);

// Whether the font has a glyph of its own for c.
bool hasglyph(char32_t c);

// The character that begins the UTF-8 text (not empty), and text moved past
// it; a byte that begins no well-formed character is U+FFFD, one byte long.
char32_t nextcodepoint(const char *&text);

// How many characters the UTF-8 text is drawn as.
int textlength(const char *text);
