// backend.h: what each platform's back end gives the common core of the layer.
// The core (picture, font, input record, the operations in layer.cpp) includes
// no platform header; a back end (desktop, web, windows) provides these.
#pragma once

#include <string>

// The program's short name, for messages on stderr.
const char *progname();

// Asks for the retained picture to be shown; returns without waiting for it.
void askrepaint();

// Waits a while for input: until something arrives after the arrivals count
// was `seen` (see presses.h), or a short time passes.
void idle(unsigned seen);

// Tells the user that there was no memory to read an image, and returns once
// the user has seen it.
void nomemory();

// Called after saying that the picture file could not be drawn, once per file:
// may tell the user, once in the whole run, where the program looked for its
// pictures and where the installed ones are.
void picturemissing(const char *file);
