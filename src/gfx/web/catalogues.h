// catalogues.h: the catalogues of the languages the game speaks besides
// English, built into the page's program (catalogues.cmake writes them from
// po/'s, as the build makes them).
#pragma once

#include <cstddef>

struct builtcatalogue {
    const char *name; // as po/LINGUAS names it: "pl", "pt_BR"
    const unsigned char *bytes;
    std::size_t size;
};

extern const builtcatalogue builtcatalogues[];
extern const int builtcount;
