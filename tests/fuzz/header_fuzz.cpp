// header_fuzz.cpp: libFuzzer target: the core's header reader (readheader), the
// one check every build makes before its decoder (the page's, WIC, libjpeg and
// libpng), alone: it must say a size of 1x1 to 16 megapixels and a kind, or
// refuse with a reason; and the page's own steps around the browser's decoder:
// the file it hands over, still the same picture by its header, and the RGBA
// it gets back made 0x00RRGGBB over black, on bytes of that size.
#include "contract.h"
#include "web/pixels.h" // the page's steps, run here on the file's own bytes as the decoded RGBA

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pictureinfo info;
    std::string why;
    if (readheader(data, size, info, why)) {
        if (info.w < 1 || info.h < 1 || info.w * info.h > MAXPIXELS)
            std::abort();
        if (std::strcmp(info.kind, "JPEG") && std::strcmp(info.kind, "PNG") &&
            std::strcmp(info.kind, "BMP"))
            std::abort();
        // What the browser is given is still the same picture, no longer.
        std::vector<unsigned char> plain;
        pictureinfo again;
        std::string whyagain;
        if (!webplain(data, size, plain, whyagain) || plain.size() > size ||
            !readheader(plain.data(), plain.size(), again, whyagain) || again.w != info.w ||
            again.h != info.h || std::strcmp(again.kind, info.kind))
            std::abort();
        image out;
        const loadresult r = webpixels(data, size, info.w, info.h, info.kind[0] == 'B', out, why);
        checkdecoded(r, out, why);
        if (r == LOAD_OK && (out.w != info.w || out.h != info.h))
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
