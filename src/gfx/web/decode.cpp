// decode.cpp: JPEG, PNG and BMP pictures decoded by the browser's own decoders
// (createImageBitmap), which its makers fuzz without end, into 0x00RRGGBB
// pixels. The core has read and checked the header first (readheader: the
// size, every length within the file, a JPEG's scans, its end), so the browser
// never sees a file that lies about its size, and the pixels it gives must be
// exactly the size the header declared.
#include "backend.h"
#include "pixels.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Begins the decodes of the other pictures the page holds, as fetch.cpp says.
void decodeothers(long long rectw, long long recth);

// The probe the page reads pictures with, once, to find its browser's exact way
// (jsbitmaps): a malloc'd buffer of 256 x 256 straight RGBA pixels, each level
// at each opacity (red the column, green its inverse, blue its bits flipped,
// opacity the row), followed by the same laid over black by overblack (opacity
// 255). Null when there is no memory for it.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char *webprobe()
{
    const std::size_t n = 256 * 256;
    auto *p = static_cast<unsigned char *>(std::malloc(8 * n));
    if (!p)
        return nullptr;
    for (std::size_t i = 0; i < n; i++) {
        const unsigned char x = static_cast<unsigned char>(i % 256);
        const unsigned char px[4] = {x, static_cast<unsigned char>(255 - x),
                                     static_cast<unsigned char>(x ^ 0xa5),
                                     static_cast<unsigned char>(i / 256)};
        std::memcpy(p + 4 * i, px, 4);
        std::uint32_t v;
        overblack(px, &v, 1, RGBA);
        const unsigned char out[4] = {static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v), 255};
        std::memcpy(p + 4 * n + 4 * i, out, 4);
    }
    return p;
}

namespace {

// Module.hsBitmap(bytes, type, w, h, d): the browser's decode of a file's
// bytes, reduced by up to d where it may be (a JPEG of w x h, backend.h), a
// promise of {bitmap}, or {why} with its reason when it refuses them.
// Module.hsPixels(bitmap, kind): a promise of the bitmap's pixels as RGBA, row
// by row from the top, {px, blended}. kind 0: a picture without transparency
// (JPEG), read through a 2D canvas. kind 1: one that may have it (PNG), whose
// straight colour and opacity are wanted exactly, for the core to lay over
// black by its one rule (overblack), or, where this browser can give only that,
// the picture laid over black by the same rule (blended). kind 2: a BMP, whose
// fourth byte is not read as opacity: its straight colour. A 2D canvas keeps
// its pixels premultiplied, so that a half-transparent pixel comes back from it
// a level or two off, and the browsers differ in which other way gives them
// exactly (WebGL in Chromium, VideoFrame in Firefox; WebKit premultiplies as
// the core rounds): the first picture that needs it finds this browser's way
// once, by reading a PNG made here of every colour level at every opacity
// (webprobe) each way, and takes the first that gives exactly what it must.
// clang-format off
EM_JS(void, jsbitmaps, (int most, double mean), {
    const plain = {colorSpaceConversion: 'none', premultiplyAlpha: 'none'};
    // For a picture of w x h that may be reduced by up to d (2, 4 or 8: a
    // JPEG, backend.h), the browser's resizing of its decode by the largest of
    // those within d that keeps to the rule in this browser (hsReduces), which
    // saves reading back, copying and stretching the whole picture; the whole
    // picture otherwise.
    Module.hsBitmap = async (bytes, t, w, h, d) => {
        const ok = d > 1 ? await Module.hsReduces() : {};
        while (d > 1 && !ok[d])
            d /= 2;
        return createImageBitmap(new Blob([bytes], {type: t}), d > 1 ?
                                 Object.assign({resizeWidth: Math.ceil(w / d), resizeHeight: Math.ceil(h / d),
                                                resizeQuality: 'medium'}, plain) : plain)
            .then(bitmap => ({bitmap}), e => ({why: e && e.message ? ' (' + e.message + ')' : ""}));
    };
    const canvas = bitmap => {
        const w = bitmap.width, h = bitmap.height;
        const c = new OffscreenCanvas(w, h);
        const g = c.getContext('2d', {willReadFrequently: true});
        g.drawImage(bitmap, 0, 0);
        const px = g.getImageData(0, 0, w, h).data;
        c.width = c.height = 0; // the canvas's memory goes at once, not at the next collection
        return px;
    };
    const ways = {
        // Straight: WebGL uploads a bitmap made without premultiplied alpha as it is.
        gl: bitmap => {
            const w = bitmap.width, h = bitmap.height;
            if (Module.hsGL === undefined)
                try {
                    Module.hsGL = new OffscreenCanvas(1, 1).getContext('webgl',
                        {premultipliedAlpha: false, antialias: false, depth: false});
                } catch (e) {
                    Module.hsGL = null;
                }
            const gl = Module.hsGL;
            if (!gl || gl.isContextLost() || Math.max(w, h) > gl.getParameter(gl.MAX_TEXTURE_SIZE))
                return null;
            const t = gl.createTexture(), fb = gl.createFramebuffer();
            let px = new Uint8Array(w * h * 4);
            gl.bindTexture(gl.TEXTURE_2D, t);
            gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
            gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
            gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
            gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
            gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
            gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
            gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);
            if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE)
                gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
            else
                px = null;
            if (gl.getError() !== gl.NO_ERROR)
                px = null;
            gl.bindFramebuffer(gl.FRAMEBUFFER, null);
            gl.deleteFramebuffer(fb);
            gl.deleteTexture(t);
            return px;
        },
        // Straight, where the browser keeps the bitmap so.
        frame: async bitmap => {
            const w = bitmap.width, h = bitmap.height;
            const f = new VideoFrame(bitmap, {timestamp: 0, alpha: 'keep'});
            try {
                const px = new Uint8Array(w * h * 4);
                await f.copyTo(px, {format: 'RGBA', rect: {x: 0, y: 0, width: w, height: h},
                                    layout: [{offset: 0, stride: w * 4}]});
                return px;
            } finally {
                f.close();
            }
        },
        // Laid over black: the premultiplied pixels the canvas keeps, found again
        // from what it gives back (where the browser premultiplies as the core
        // rounds, and its way back can be undone).
        black: bitmap => {
            const px = canvas(bitmap);
            for (let i = 0; i < px.length; i += 4) {
                const a = px[i + 3];
                for (let k = i; k < i + 3; k++)
                    px[k] = Math.round(px[k] * a / 255);
                px[i + 3] = 255;
            }
            return px;
        },
    };
    // The probe as a PNG: 8-bit RGBA, its data in stored (uncompressed) deflate blocks.
    const png = (rgba, w, h) => {
        const crcs = new Int32Array(256).map((x, n) => {
            let c = n;
            for (let k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            return c;
        });
        const parts = [];
        const be = v => [v >>> 24, v >>> 16 & 255, v >>> 8 & 255, v & 255];
        const chunk = (type, data) => {
            const body = new Uint8Array(4 + data.length);
            body.set([...type].map(c => c.charCodeAt(0)));
            body.set(data, 4);
            let c = -1;
            for (const b of body)
                c = crcs[(c ^ b) & 255] ^ (c >>> 8);
            parts.push(new Uint8Array(be(data.length)), body, new Uint8Array(be(~c >>> 0)));
        };
        const raw = new Uint8Array(h * (1 + 4 * w));
        for (let y = 0; y < h; y++)
            raw.set(rgba.subarray(4 * w * y, 4 * w * (y + 1)), y * (1 + 4 * w) + 1);
        const z = [0x78, 0x01];
        let s1 = 1, s2 = 0;
        for (let at = 0; at < raw.length; at += 65535) {
            const n = Math.min(65535, raw.length - at);
            z.push(at + n === raw.length ? 1 : 0, n & 255, n >>> 8, ~n & 255, ~n >>> 8 & 255);
            for (let i = at; i < at + n; i++) {
                z.push(raw[i]);
                s1 = (s1 + raw[i]) % 65521;
                s2 = (s2 + s1) % 65521;
            }
        }
        z.push(...be((s2 << 16 | s1) >>> 0));
        parts.push(new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]));
        chunk('IHDR', [...be(w), ...be(h), 8, 6, 0, 0, 0]);
        chunk('IDAT', z);
        chunk('IEND', []);
        return new Blob(parts);
    };
    const find = async () => {
        const n = 256 * 256 * 4, p = Module._webprobe();
        if (!p)
            return null;
        const straight = HEAPU8.slice(p, p + n), blended = HEAPU8.slice(p + n, p + 2 * n);
        _free(p);
        const got = await Module.hsBitmap(await png(straight, 256, 256).arrayBuffer(), 'image/png');
        if (!got.bitmap)
            return null;
        // Opacity counts everywhere, colour only where there is some opacity.
        const exact = (px, want) => px && px.length === n &&
            want.every((v, i) => px[i] === v || ((i & 3) !== 3 && !want[i | 3]));
        let found = null;
        for (const way of ['gl', 'frame', 'black'])
            try {
                if (exact(await ways[way](got.bitmap), way === 'black' ? blended : straight)) {
                    found = way;
                    break;
                }
            } catch (e) {
            }
        got.bitmap.close();
        return found; // null, none exact: a 2D canvas, a level or two off
    };
    // Whether this browser's resizing by 2, 4 and 8 keeps to the rule for a
    // reduced picture (each channel within `most` levels of its d x d block's
    // mean, `mean` on average), found once from a picture of hard stripes (a
    // resize that takes a few pixels of each block rather than all of them is
    // far off there): {2: bool, 4: bool, 8: bool}.
    Module.hsReduces = () => Module.hsReduced = Module.hsReduced || (async () => {
        const n = 64, rgba = new Uint8Array(n * n * 4);
        for (let i = 0; i < n * n; i++) {
            const x = i % n, y = (i - x) / n, on = x % 8 < 2 || y % 8 === 5;
            rgba.set([on ? 255 : 0, on ? 255 : x * 4, on ? 0 : y * 4, 255], 4 * i);
        }
        const blob = png(rgba, n, n), ok = {};
        await Promise.all([2, 4, 8].map(async d => {
            ok[d] = false;
            try {
                const m = n / d;
                const r = await createImageBitmap(blob, Object.assign(
                    {resizeWidth: m, resizeHeight: m, resizeQuality: 'medium'}, plain));
                const px = canvas(r);
                r.close();
                let worst = 0, sum = 0;
                for (let i = 0; i < m * m; i++)
                    for (let c = 0; c < 3; c++) {
                        let s = 0;
                        for (let k = 0; k < d * d; k++)
                            s += rgba[4 * (((i / m | 0) * d + (k / d | 0)) * n + (i % m) * d + k % d) + c];
                        const e = Math.abs(px[4 * i + c] - s / (d * d));
                        worst = Math.max(worst, e);
                        sum += e;
                    }
                ok[d] = worst <= most && sum / (3 * m * m) <= mean;
            } catch (e) {
            }
        }));
        return ok;
    })();
    // Found as the program starts, beside the page's requests for its pictures,
    // so that a large JPEG's first draw does not wait for it.
    Module.hsReduces();
    Module.hsPixels = async (bitmap, kind) => {
        if (kind !== 0) {
            Module.hsWay = Module.hsWay || find();
            const way = await Module.hsWay;
            if (way && (kind === 1 || way !== 'black')) {
                const px = await ways[way](bitmap);
                if (px)
                    return {px, blended: way === 'black'};
            }
        }
        return {px: canvas(bitmap), blended: false};
    };
});
// clang-format on

// Set up as the program starts, before main.
const bool bitmapsready = (jsbitmaps(REDUCEDMAX, REDUCEDMEAN), true);

// The browser's decodes of pictures begun ahead of their draw (startdecode),
// while the program draws something else: each a promise of {bitmap} or {why},
// with the bytes, type and largest reduction d it decodes (the picture being w
// x h). At most 8 are kept; one taken by jsdecode leaves the list.
// clang-format off
EM_JS(void, jsahead, (const unsigned char *data, double size, const char *type, int w, int h,
                      int d), {
    const ahead = Module.hsAhead = Module.hsAhead || [];
    const bytes = HEAPU8.slice(data, data + size), t = UTF8ToString(type);
    ahead.push({bytes, type: t, d, done: Module.hsBitmap(bytes, t, w, h, d)});
    while (ahead.length > 8)
        ahead.shift().done.then(r => r.bitmap && r.bitmap.close());
});
// clang-format on

// Decodes size bytes at data, of the given MIME type, with the browser, without
// colour management or premultiplied alpha (as the desktop's readers), reduced
// by up to rd, the picture being pw x ph, where the browser can keep to the
// rule (1: whole): 0 with
// the picture's size in *w, *h and its RGBA in a malloc'd buffer at *rgba, as
// hsPixels gives it for a picture of that kind, *blended set when it is laid
// over black already; 1 when the browser refuses it, with its reason in why (at
// most whylen bytes); 2 when there was no memory for the pixels. The decode runs
// off the page's thread; the program waits for it (Asyncify), the page does not.
// A decode of the same bytes begun ahead is waited for rather than begun again.
// clang-format off
EM_ASYNC_JS(int, jsdecode, (const unsigned char *data, double size, const char *type, int kind,
                            int pw, int ph, int rd, int *w, int *h, unsigned char **rgba,
                            int *blended, char *why, int whylen), {
    const t = UTF8ToString(type), ahead = Module.hsAhead || [];
    const at = ahead.findIndex(a => {
        if (a.type !== t || a.bytes.length !== size || a.d !== rd)
            return false;
        for (let i = 0; i < size; i++)
            if (a.bytes[i] !== HEAPU8[data + i])
                return false;
        return true;
    });
    const got = await (at >= 0 ? ahead.splice(at, 1)[0].done
                               : Module.hsBitmap(HEAPU8.slice(data, data + size), t, pw, ph, rd));
    if (!got.bitmap) {
        stringToUTF8('the browser cannot decode it' + got.why, why, whylen);
        return 1;
    }
    const bitmap = got.bitmap;
    const width = bitmap.width, height = bitmap.height;
    let px;
    try {
        px = await Module.hsPixels(bitmap, kind);
    } finally {
        bitmap.close();
    }
    HEAP32[blended >> 2] = px.blended ? 1 : 0;
    px = px.px;
    const p = _malloc(Math.max(px.length, 1));
    if (!p)
        return 2;
    HEAPU8.set(px, p);
    HEAP32[w >> 2] = width;
    HEAP32[h >> 2] = height;
    HEAPU32[rgba >> 2] = p;
    return 0;
});
// clang-format on

loadresult browserdecode(const unsigned char *data, std::size_t size, const char *type,
                         const char *kind, long long rectw, long long recth, image &out,
                         std::string &why)
{
    decodeothers(rectw, recth);
    int w = 0, h = 0;
    unsigned char *rgba = nullptr;
    char msg[256] = "";
    pictureinfo info;
    if (!readheader(data, size, info, why))
        return LOAD_FAILED;
    std::vector<unsigned char> plain;
    if (!webplain(data, size, plain, why))
        return LOAD_FAILED;
    int blended = 0;
    switch (jsdecode(plain.data(), static_cast<double>(plain.size()), type,
                     kind[0] == 'J'   ? 0
                     : kind[0] == 'P' ? 1
                                      : 2,
                     static_cast<int>(info.w), static_cast<int>(info.h),
                     reduction(info, rectw, recth), &w, &h, &rgba, &blended, msg, sizeof msg)) {
    case 0: break;
    case 2: return LOAD_NOMEMORY;
    default: return unreadable(kind, msg, why);
    }
    const loadresult got = webpixels(rgba, std::size_t(w) * std::size_t(h) * 4, w, h,
                                     blended || kind[0] == 'B', out, why);
    std::free(rgba);
    if (got == LOAD_FAILED)
        return unreadable(kind, why, why);
    return got;
}

const char *mimetype(const char *kind)
{
    return kind[0] == 'J' ? "image/jpeg" : kind[0] == 'P' ? "image/png" : "image/bmp";
}

} // namespace

// Begins the browser's decode of a picture the program is likely to draw soon,
// into a rectangle of rectw x recth, so that the decodes of several files run
// side by side, not one after another: its header read and checked first, as
// decodeimage does. decodeimage, given the same bytes and a rectangle that
// reduces them alike, takes the decode begun here.
void startdecode(const unsigned char *data, std::size_t size, long long rectw, long long recth)
{
    pictureinfo info;
    std::string why;
    if (!readheader(data, size, info, why))
        return;
    std::vector<unsigned char> plain;
    if (!webplain(data, size, plain, why))
        return;
    jsahead(plain.data(), static_cast<double>(plain.size()), mimetype(info.kind),
            static_cast<int>(info.w), static_cast<int>(info.h), reduction(info, rectw, recth));
}

loadresult decodejpeg(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                      image &out, std::string &why)
{
    return browserdecode(data, size, "image/jpeg", "JPEG", rectw, recth, out, why);
}

loadresult decodepng(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why)
{
    return browserdecode(data, size, "image/png", "PNG", rectw, recth, out, why);
}

loadresult decodebmp(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why)
{
    return browserdecode(data, size, "image/bmp", "BMP", rectw, recth, out, why);
}
