// decode.cpp: JPEG, PNG and BMP pictures decoded by the browser's own decoders
// (createImageBitmap), which its makers fuzz without end, into 0x00RRGGBB
// pixels. The core has read and checked the header first (readheader: the
// size, every length within the file, a JPEG's scans, its end), so the browser
// never sees a file that lies about its size, and the pixels it gives must be
// exactly the size the header declared.
#include "backend.h"
#include "imagefile.h"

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

// Module.hsBitmap(bytes, type): the browser's decode of a file's bytes, a
// promise of {bitmap}, or {why} with its reason when it refuses them.
EM_JS(void, jsbitmaps, (), {
    Module.hsBitmap = (bytes, t) =>
        createImageBitmap(new Blob([bytes], {type: t}),
                          {colorSpaceConversion: 'none', premultiplyAlpha: 'none'})
            .then(bitmap => ({bitmap}), e => ({why: e && e.message ? ' (' + e.message + ')' : ""}));
});

// Set up as the program starts, before main.
const bool bitmapsready = (jsbitmaps(), true);

// The browser's decodes of pictures begun ahead of their draw (startdecode),
// while the program draws something else: each a promise of {bitmap} or {why},
// with the bytes and type it decodes. At most 8 are kept; one taken by jsdecode
// leaves the list.
EM_JS(void, jsahead, (const unsigned char *data, double size, const char *type), {
    const ahead = Module.hsAhead = Module.hsAhead || [];
    const bytes = HEAPU8.slice(data, data + size), t = UTF8ToString(type);
    ahead.push({bytes, type: t, done: Module.hsBitmap(bytes, t)});
    while (ahead.length > 8)
        ahead.shift().done.then(r => r.bitmap && r.bitmap.close());
});

// Decodes size bytes at data, of the given MIME type, with the browser, without
// colour management or premultiplied alpha (as the desktop's readers): 0 with
// the picture's size in *w, *h and its RGBA in a malloc'd buffer at *rgba; 1
// when the browser refuses it, with its reason in why (at most whylen bytes);
// 2 when there was no memory for the pixels. The decode runs off the page's
// thread; the program waits for it (Asyncify), the page does not. A decode of
// the same bytes begun ahead is waited for rather than begun again.
EM_ASYNC_JS(int, jsdecode, (const unsigned char *data, double size, const char *type, int *w,
                            int *h, unsigned char **rgba, char *why, int whylen), {
    const t = UTF8ToString(type), ahead = Module.hsAhead || [];
    const at = ahead.findIndex(a => {
        if (a.type !== t || a.bytes.length !== size)
            return false;
        for (let i = 0; i < size; i++)
            if (a.bytes[i] !== HEAPU8[data + i])
                return false;
        return true;
    });
    const got = await (at >= 0 ? ahead.splice(at, 1)[0].done
                               : Module.hsBitmap(HEAPU8.slice(data, data + size), t));
    if (!got.bitmap) {
        stringToUTF8('the browser cannot decode it' + got.why, why, whylen);
        return 1;
    }
    const bitmap = got.bitmap;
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

const char *mimetype(const char *kind)
{
    return kind[0] == 'J' ? "image/jpeg" : kind[0] == 'P' ? "image/png" : "image/bmp";
}

} // namespace

// Begins the browser's decode of a picture the program is likely to draw soon,
// so that the decodes of several files run side by side, not one after
// another: its header read and checked first, as decodeimage does, and only for
// a picture of at most maxpixels pixels. decodeimage, given the same bytes,
// takes the decode begun here.
void startdecode(const unsigned char *data, std::size_t size, long long maxpixels)
{
    pictureinfo info;
    std::string why;
    if (!readheader(data, size, info, why) || info.w * info.h > maxpixels)
        return;
    std::vector<unsigned char> plain;
    webplain(data, size, plain);
    jsahead(plain.data(), static_cast<double>(plain.size()), mimetype(info.kind));
}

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
