// english.cpp: the back end's part of the texts for the fuzz targets, which
// link the core's readers without a back end: English, from no catalogue.
#include "backend.h"

const char *progname() { return "fuzz"; }

void startlanguage() {}

const char *translated(const char *, const char *one, const char *many, unsigned long n)
{
    return many && n != 1 ? many : one;
}
