// pixels.cpp: what the page does around the browser's decoder: the file handed
// over without what would make the browser turn the picture, and the RGBA it
// gives back made the layer's 0x00RRGGBB pixels, transparent parts over black.
// No platform header: the fuzz targets run it natively.
#include "imagefile.h"

#include <cstring>
#include <new>
#include <vector>

void webplain(const unsigned char *d, std::size_t n, std::vector<unsigned char> &out)
{
    out.assign(d, d + n);
    auto be = [&](std::size_t at, int k) {
        std::size_t v = 0;
        for (int i = 0; i < k; i++)
            v = v << 8 | d[at + i];
        return v;
    };
    std::size_t keep = 0, i;
    // Walked as readheader walks them (formats.cpp), so that what is taken out
    // is a whole segment by its reckoning too.
    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8) { // JPEG: APP1 Exif segments, up to the first scan
        out.resize(2);
        keep = i = 2;
        while (i + 4 <= n && d[i] == 0xff && d[i + 1] != 0xda && d[i + 1] != 0xd9) {
            if (d[i + 1] == 0xff) { // a fill byte
                i++;
                continue;
            }
            const unsigned m = d[i + 1];
            if (m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd8)) { // no segment follows
                i += 2;
                continue;
            }
            const std::size_t len = be(i + 2, 2);
            if (len < 2 || len > n - i - 2)
                break;
            // Taken out only where a marker follows, so that the file still
            // begins as a JPEG does (with a marker after its first).
            const bool exif = d[i + 1] == 0xe1 && len >= 8 &&
                              std::memcmp(d + i + 4, "Exif\0\0", 6) == 0 &&
                              i + 2 + len < n && d[i + 2 + len] == 0xff;
            if (exif) {
                out.insert(out.end(), d + keep, d + i);
                keep = i + 2 + len;
            }
            i += 2 + len;
        }
        out.insert(out.end(), d + keep, d + n);
    } else if (n >= 8 && d[0] == 0x89 && d[1] == 'P') { // PNG: eXIf chunks
        out.resize(8);
        keep = i = 8;
        while (i + 12 <= n) {
            const std::size_t len = be(i, 4);
            if (len > n - i - 12)
                break;
            if (std::memcmp(d + i + 4, "eXIf", 4) == 0) {
                out.insert(out.end(), d + keep, d + i);
                keep = i + 12 + len;
            }
            i += 12 + len;
        }
        out.insert(out.end(), d + keep, d + n);
    }
}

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
