// pixels.cpp: what the page does around the browser's decoder (pixels.h): the
// file handed over without what would make the browser turn the picture, and
// the RGBA it gives back made the layer's 0x00RRGGBB pixels.
#include "pixels.h"

#include <cstring>
#include <new>

bool webplain(const unsigned char *d, std::size_t n, std::vector<unsigned char> &out,
              std::string &why)
{
    out.clear();
    std::size_t kept = 0; // copied up to here
    auto leaveout = [&](std::size_t from, std::size_t to) {
        out.insert(out.end(), d + kept, d + from);
        kept = to;
    };
    bool walked = true;
    if (n >= 4 && d[0] == 0xff && d[1] == 0xd8) { // JPEG: APP1 Exif segments, up to the first scan
        walked = jpegsegments(
            d, n,
            [&](const jpegsegment &s) {
                if (s.marker == 0xda || s.marker == 0xd9)
                    return WALKSTOP;
                // Taken out only where a marker follows, so that the file still
                // begins as a JPEG does (with a marker after its first).
                if (s.marker == 0xe1 && s.len >= 6 && std::memcmp(s.body, "Exif\0\0", 6) == 0 &&
                    s.end < n && d[s.end] == 0xff)
                    leaveout(s.at, s.end);
                return WALKON;
            },
            why);
    } else if (n >= 8 && d[0] == 0x89 && d[1] == 'P') { // PNG: eXIf chunks
        walked = pngchunks(
            d, n,
            [&](const pngchunk &c) {
                if (std::memcmp(c.type, "eXIf", 4) == 0)
                    leaveout(c.at, c.end);
                return WALKON;
            },
            why);
    }
    out.insert(out.end(), d + kept, d + n);
    return walked;
}

loadresult webpixels(const unsigned char *rgba, std::size_t size, long long w, long long h,
                     bool opaque, image &out, std::string &why)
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
    if (opaque)
        for (std::size_t i = 0; i < n; i++, rgba += 4)
            px[i] = std::uint32_t(rgba[0]) << 16 | std::uint32_t(rgba[1]) << 8 | rgba[2];
    else
        overblack(rgba, px.get(), n, RGBA);
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.px = std::move(px);
    return LOAD_OK;
}
