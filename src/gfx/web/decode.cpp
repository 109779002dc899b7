// decode.cpp: JPEG, PNG and BMP pictures decoded by the browser's own decoders
// (createImageBitmap), which its makers fuzz without end, into 0x00RRGGBB
// pixels. The core has read and checked the header first (readheader: the
// size, every length within the file, a JPEG's scans, its end), so the browser
// never sees a file that lies about its size, and the pixels it gives must be
// exactly the size the header declared.
#include "backend.h"

#include <emscripten.h>

#include <cstdlib>
#include <vector>

// What the page does around the browser's decoder (pixels.cpp): the file
// without its EXIF orientation (a JPEG's APP1 Exif segments, a PNG's eXIf
// chunks), which the browser would follow, turning the picture, where the other
// builds draw it as stored; and the browser's RGBA made the layer's pixels.
void webplain(const unsigned char *data, std::size_t size, std::vector<unsigned char> &out);
loadresult webpixels(const unsigned char *rgba, std::size_t size, long long w, long long h,
                     image &out, std::string &why);

namespace {

// Decodes size bytes at data, of the given MIME type, with the browser, without
// colour management or premultiplied alpha (as the desktop's readers): 0 with
// the picture's size in *w, *h and its RGBA in a malloc'd buffer at *rgba; 1
// when the browser refuses it, with its reason in why (at most whylen bytes);
// 2 when there was no memory for the pixels. The decode runs off the page's
// thread; the program waits for it (Asyncify), the page does not.
EM_ASYNC_JS(int, jsdecode, (const unsigned char *data, double size, const char *type, int *w,
                            int *h, unsigned char **rgba, char *why, int whylen), {
    let bitmap;
    try {
        const blob = new Blob([HEAPU8.slice(data, data + size)], {type: UTF8ToString(type)});
        bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none',
                                                premultiplyAlpha: 'none'});
    } catch (e) {
        const said = e && e.message ? ' (' + e.message + ')' : "";
        stringToUTF8('the browser cannot decode it' + said, why, whylen);
        return 1;
    }
    const width = bitmap.width, height = bitmap.height;
    const c = new OffscreenCanvas(width, height);
    const g = c.getContext('2d', {willReadFrequently: true});
    g.drawImage(bitmap, 0, 0);
    bitmap.close();
    const px = g.getImageData(0, 0, width, height).data;
    c.width = c.height = 0; // the canvas's memory goes at once, not at the next collection
    const p = _malloc(Math.max(px.length, 1));
    if (!p)
        return 2;
    HEAPU8.set(px, p);
    HEAP32[w >> 2] = width;
    HEAP32[h >> 2] = height;
    HEAPU32[rgba >> 2] = p;
    return 0;
});

loadresult browserdecode(const unsigned char *data, std::size_t size, const char *type,
                         const char *kind, image &out, std::string &why)
{
    int w = 0, h = 0;
    unsigned char *rgba = nullptr;
    char msg[256] = "";
    std::vector<unsigned char> plain;
    webplain(data, size, plain);
    switch (jsdecode(plain.data(), static_cast<double>(plain.size()), type, &w, &h, &rgba, msg,
                     sizeof msg)) {
    case 0:
        break;
    case 2:
        return LOAD_NOMEMORY;
    default:
        return unreadable(kind, msg, why);
    }
    loadresult r = webpixels(rgba, std::size_t(w) * std::size_t(h) * 4, w, h, out, why);
    std::free(rgba);
    if (r == LOAD_FAILED)
        return unreadable(kind, why, why);
    return r;
}

} // namespace

loadresult decodejpeg(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return browserdecode(data, size, "image/jpeg", "JPEG", out, why);
}

loadresult decodepng(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return browserdecode(data, size, "image/png", "PNG", out, why);
}

loadresult decodebmp(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return browserdecode(data, size, "image/bmp", "BMP", out, why);
}
