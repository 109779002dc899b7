// decode.cpp: JPEG (libjpeg-turbo), PNG (libpng) and BMP (SDL) pictures decoded
// into 0x00RRGGBB pixels, with oversized pictures refused from their headers.
#include "imagefile.h"

#include <SDL.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <new>
#include <png.h>

namespace {

bool toobig(long long w, long long h, std::string &why)
{
    if (w * h <= MAXPIXELS)
        return false;
    why = "picture of " + std::to_string(w) + "x" + std::to_string(h) +
          " pixels is larger than 16 megapixels";
    return true;
}

// ---- JPEG: libjpeg reports errors by longjmp, so this part keeps to C types.

struct jpegerr {
    jpeg_error_mgr mgr;
    jmp_buf back;
    int nomem;
    int cut;
    char msg[JMSG_LENGTH_MAX];
};

void jpegfail(j_common_ptr c)
{
    jpegerr *e = reinterpret_cast<jpegerr *>(c->err);
    e->nomem = c->err->msg_code == JERR_OUT_OF_MEMORY;
    c->err->format_message(c, e->msg);
    longjmp(e->back, 1);
}

// Warnings are counted, not printed; a cut-off file is told by its own warning,
// which a later one may follow.
void jpegwarn(j_common_ptr c, int level)
{
    if (level >= 0)
        return; // trace messages
    jpegerr *e = reinterpret_cast<jpegerr *>(c->err);
    c->err->num_warnings++;
    if (c->err->msg_code == JWRN_JPEG_EOF)
        e->cut = 1;
}

enum { J_OK, J_FAILED, J_NOMEM, J_TOOBIG };

// Decodes into a new[]'d buffer of *w * *h pixels.
int jpegdecode(const unsigned char *data, std::size_t size, std::uint32_t **px, int *w,
               int *h, char *msg)
{
    jpeg_decompress_struct c;
    jpegerr e;
    std::uint32_t *volatile out = nullptr;
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpegfail;
    e.mgr.emit_message = jpegwarn;
    e.nomem = 0;
    e.cut = 0;
    e.msg[0] = 0;
    if (setjmp(e.back)) {
        jpeg_destroy_decompress(&c);
        delete[] out;
        std::snprintf(msg, JMSG_LENGTH_MAX, "%s", e.msg);
        return e.nomem ? J_NOMEM : J_FAILED;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    *w = static_cast<int>(c.image_width);
    *h = static_cast<int>(c.image_height);
    if (static_cast<long long>(*w) * *h > MAXPIXELS) {
        jpeg_destroy_decompress(&c);
        return J_TOOBIG;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    c.out_color_space = JCS_EXT_BGRX; // bytes B,G,R,X: 0xXXRRGGBB
#else
    c.out_color_space = JCS_EXT_XRGB;
#endif
    jpeg_start_decompress(&c);
    out = new (std::nothrow) std::uint32_t[std::size_t(*w) * *h];
    if (out == nullptr) {
        jpeg_destroy_decompress(&c);
        return J_NOMEM;
    }
    while (c.output_scanline < c.output_height) {
        std::uint32_t *line = out + std::size_t(c.output_scanline) * *w;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
        jpeg_read_scanlines(&c, &row, 1);
        for (int i = 0; i < *w; i++)
            line[i] &= 0xffffff; // libjpeg sets the X byte to 0xff
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    // libjpeg makes up the missing end of a cut-off file; such a file was not read.
    if (e.cut) {
        delete[] out;
        std::snprintf(msg, JMSG_LENGTH_MAX, "the JPEG data ends too early");
        return J_FAILED;
    }
    *px = out;
    return J_OK;
}

loadresult loadjpeg(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    std::uint32_t *px = nullptr;
    int w = 0, h = 0;
    char msg[JMSG_LENGTH_MAX] = "";
    switch (jpegdecode(data, size, &px, &w, &h, msg)) {
    case J_OK:
        out.w = w;
        out.h = h;
        out.px.reset(px);
        return LOAD_OK;
    case J_TOOBIG:
        toobig(w, h, why);
        return LOAD_FAILED;
    case J_NOMEM:
        return LOAD_NOMEMORY;
    default:
        why = std::string("not a readable JPEG picture: ") + msg;
        return LOAD_FAILED;
    }
}

// ---- PNG: libpng's simplified interface; its header read fills in the size.

loadresult loadpng(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&p, data, size)) {
        why = std::string("not a readable PNG picture: ") + p.message;
        return LOAD_FAILED;
    }
    if (toobig(p.width, p.height, why)) {
        png_image_free(&p);
        return LOAD_FAILED;
    }
    p.format = PNG_FORMAT_BGRA;
    std::size_t n = std::size_t(p.width) * p.height;
    std::unique_ptr<std::uint32_t[]> px(new (std::nothrow) std::uint32_t[n]);
    if (!px) {
        png_image_free(&p);
        return LOAD_NOMEMORY;
    }
    if (!png_image_finish_read(&p, nullptr, px.get(), 0, nullptr)) {
        why = std::string("not a readable PNG picture: ") + p.message;
        return LOAD_FAILED;
    }
    // Transparent parts show black, like the window behind them.
    for (std::size_t i = 0; i < n; i++) {
        std::uint32_t v = px[i], a = v >> 24;
        if (a == 255) {
            px[i] = v & 0xffffff;
            continue;
        }
        std::uint32_t r = (v >> 16 & 255) * a / 255, g = (v >> 8 & 255) * a / 255,
                      b = (v & 255) * a / 255;
        px[i] = r << 16 | g << 8 | b;
    }
    out.w = static_cast<int>(p.width);
    out.h = static_cast<int>(p.height);
    out.px = std::move(px);
    return LOAD_OK;
}

// ---- BMP: the size is read from the header here, the pixels by SDL.

// Little-endian integers of the header: unsigned, or signed (two's complement).
long long le(const unsigned char *p, int n, bool sign)
{
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    if (sign && (v >> (8 * n - 1)) & 1)
        return static_cast<long long>(v) - (1LL << (8 * n));
    return static_cast<long long>(v);
}

loadresult loadbmp(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    if (size < 26) {
        why = "not a readable BMP picture: header cut short";
        return LOAD_FAILED;
    }
    long long hdr = le(data + 14, 4, false), w, h;
    if (hdr == 12) { // the old OS/2 header: unsigned 16-bit sizes
        w = le(data + 18, 2, false);
        h = le(data + 20, 2, false);
    } else { // signed 32-bit sizes; a negative height means top row first
        w = le(data + 18, 4, true);
        h = le(data + 22, 4, true);
    }
    if (toobig(w < 0 ? -w : w, h < 0 ? -h : h, why))
        return LOAD_FAILED;
    SDL_Surface *s = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
    SDL_Surface *c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0) : nullptr;
    SDL_FreeSurface(s);
    if (c == nullptr) {
        why = std::string("not a readable BMP picture: ") + SDL_GetError();
        return LOAD_FAILED;
    }
    out.w = c->w;
    out.h = c->h;
    out.px.reset(new (std::nothrow) std::uint32_t[std::size_t(c->w) * c->h]);
    if (!out.px) {
        SDL_FreeSurface(c);
        return LOAD_NOMEMORY;
    }
    for (int r = 0; r < c->h; r++)
        std::memcpy(&out.px[std::size_t(r) * c->w],
                    static_cast<unsigned char *>(c->pixels) + std::size_t(r) * c->pitch,
                    sizeof(std::uint32_t) * c->w);
    SDL_FreeSurface(c);
    return LOAD_OK;
}

} // namespace

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why)
{
    static const unsigned char pngsig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return loadjpeg(data, size, out, why);
    if (size >= 8 && std::memcmp(data, pngsig, 8) == 0)
        return loadpng(data, size, out, why);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return loadbmp(data, size, out, why);
    why = size == 0 ? "the file is empty" : "not a JPEG, PNG or BMP picture";
    return LOAD_FAILED;
}
