// pixels.cpp: the RGBA the browser's decoder gives the page, made the layer's
// 0x00RRGGBB pixels, transparent parts over black. No platform header: the fuzz
// targets run it natively.
#include "imagefile.h"

#include <new>

loadresult webpixels(const unsigned char *rgba, std::size_t size, long long w, long long h,
                     image &out, std::string &why)
{
    if (w < 1 || h < 1 || toobig(w, h, why)) {
        if (w < 1 || h < 1)
            why = "the browser gave a picture without pixels";
        return LOAD_FAILED;
    }
    const std::size_t n = std::size_t(w * h);
    if (size / 4 < n) {
        why = "the browser gave fewer pixels than the picture has";
        return LOAD_FAILED;
    }
    std::unique_ptr<std::uint32_t[]> px(new (std::nothrow) std::uint32_t[n]);
    if (!px)
        return LOAD_NOMEMORY;
    // Each channel times the opacity, rounded down, as ImageMagick lays a
    // picture on black (the desktop's PNG reader does the same).
    for (std::size_t i = 0; i < n; i++) {
        const unsigned char *p = rgba + 4 * i;
        const unsigned a = p[3];
        px[i] = (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | p[2] * a / 255;
    }
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.px = std::move(px);
    return LOAD_OK;
}
