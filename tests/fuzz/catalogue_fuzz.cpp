// catalogue_fuzz.cpp: libFuzzer target: the catalogue reader (readcatalogue),
// which reads a .mo file from beside the program: it must refuse with a reason
// or take the file, and then every look-up (the first original, a plural of
// every form its rule gives) stays within the file.
#include "catalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    catalogue c;
    std::string why;
    if (!readcatalogue(std::vector<unsigned char>(data, data + size), c, why)) {
        if (why.empty())
            std::abort();
        return 0;
    }
    const char *texts[] = {"cell %d, empty", "Take back %d move", "", "\4", "zzz"};
    for (const char *t : texts)
        for (unsigned long n : {0UL, 1UL, 2UL, 5UL, 22UL, 101UL, 4294967295UL})
            if (const char *s = lookup(c, nullptr, t, "Take back %d moves", n))
                (void)std::strlen(s);
    return 0;
}
