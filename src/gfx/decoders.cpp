// decoders.cpp: JPEG (libjpeg-turbo) and PNG (libpng) pictures decoded into
// 0x00RRGGBB pixels (decodejpeg, decodepng: decode.h), with oversized pictures
// refused from their headers, damaged data stopping a decode, and each
// library's allocations held to what the picture needs.
#include "decode.h"

#include "words.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <new>
#include <png.h>

namespace {

// ---- JPEG: libjpeg reports errors by longjmp, so this part keeps to C types.

struct jpegerr {
    jpeg_error_mgr mgr;
    jpeg_progress_mgr progress;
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

// Warnings are not printed. Damaged data stops the decode, as libjpeg-turbo
// advises for files from outside (its "stop on warning"): once a scan's data
// runs out or makes no sense, libjpeg would go on decoding made-up data for
// every block of every scan left, which for a large picture of a few kilobytes
// costs seconds. The rest (unknown versions, bytes between markers, a damaged
// ICC marker) is harmless and only counted.
void jpegwarn(j_common_ptr c, int level)
{
    if (level >= 0)
        return; // trace messages
    jpegerr *e = reinterpret_cast<jpegerr *>(c->err);
    c->err->num_warnings++;
    switch (c->err->msg_code) {
    case JWRN_JPEG_EOF:
        e->cut = 1;
        std::snprintf(e->msg, sizeof e->msg, "%s", _("the JPEG data ends too early"));
        longjmp(e->back, 1);
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: c->err->format_message(c, e->msg); longjmp(e->back, 1);
    default: break;
    }
}

// Stops a decode past MAXSCANS scans, as libjpeg-turbo advises for files from
// outside (its djpeg's -maxscans): readheader has counted them already, and this
// holds whatever the markers say.
void jpegscans(j_common_ptr c)
{
    if (!c->is_decompressor)
        return;
    const int scan = reinterpret_cast<j_decompress_ptr>(c)->input_scan_number;
    if (scan > MAXSCANS) {
        jpegerr *e = reinterpret_cast<jpegerr *>(c->err);
        std::snprintf(e->msg, sizeof e->msg, "%s",
                      format(_("more than %d scans"), MAXSCANS).c_str());
        longjmp(e->back, 1);
    }
}

// What a decode came to, for finish().
enum { D_OK, D_FAILED, D_NOMEM, D_TOOBIG };

// Turns a row of CMYK pixels into 0x00RRGGBB, in place. The inks are stored
// inverted (255 is no ink), as Adobe's programs write them and say in their
// APP14 marker; viewers and browsers read every CMYK JPEG so, marker or not, and
// so does this. Each of red, green and blue is the light its ink lets through
// times the light the black lets through: C * K / 255 (inverted), rounded.
void cmyktorgb(std::uint32_t *line, int w)
{
    unsigned char *p = reinterpret_cast<unsigned char *>(line);
    for (int i = 0; i < w; i++, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        line[i] = (c * k + 127) / 255 << 16 | (m * k + 127) / 255 << 8 | (y * k + 127) / 255;
    }
}

// Decodes into a new[]'d buffer of *w * *h pixels: the whole picture, or as
// far reduced as the rule lets it be for a draw into rectw x recth
// (reduction(), decode.h), by libjpeg's scaled inverse DCT, which reads every
// coefficient but computes 2, 4 or 8 times fewer pixels each way.
int jpegdecode(const unsigned char *data, std::size_t size, long long rectw, long long recth,
               std::uint32_t **px, int *w, int *h, char *msg)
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
        return e.nomem ? D_NOMEM : D_FAILED;
    }
    jpeg_create_decompress(&c);
    e.progress.progress_monitor = jpegscans;
    c.progress = &e.progress;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    *w = static_cast<int>(c.image_width);
    *h = static_cast<int>(c.image_height);
    if (static_cast<long long>(*w) * *h > MAXPIXELS) {
        jpeg_destroy_decompress(&c);
        return D_TOOBIG;
    }
    pictureinfo info;
    info.kind = "JPEG";
    info.w = *w;
    info.h = *h;
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned>(reduction(info, rectw, recth));
    // Four-channel pictures (CMYK, and YCCK, which libjpeg turns back into
    // CMYK) come out as CMYK and are made RGB here; the rest straight as RGB.
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        c.out_color_space = JCS_CMYK;
    else
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        c.out_color_space = JCS_EXT_BGRX; // bytes B,G,R,X: 0xXXRRGGBB
#else
        c.out_color_space = JCS_EXT_XRGB;
#endif
    jpeg_start_decompress(&c);
    *w = static_cast<int>(c.output_width); // the picture's sides divided by reduce, rounded up
    *h = static_cast<int>(c.output_height);
    out = new (std::nothrow) std::uint32_t[std::size_t(*w) * *h];
    if (out == nullptr) {
        jpeg_destroy_decompress(&c);
        return D_NOMEM;
    }
    // Either way a pixel is 4 bytes, read into its own place in the picture.
    while (c.output_scanline < c.output_height) {
        std::uint32_t *line = out + std::size_t(c.output_scanline) * *w;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(line);
        jpeg_read_scanlines(&c, &row, 1);
        if (cmyk)
            cmyktorgb(line, *w);
        else
            for (int i = 0; i < *w; i++)
                line[i] &= 0xffffff; // libjpeg sets the X byte to 0xff
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    // libjpeg makes up the missing end of a cut-off file; such a file was not read.
    if (e.cut) {
        delete[] out;
        std::snprintf(msg, JMSG_LENGTH_MAX, "%s", _("the JPEG data ends too early"));
        return D_FAILED;
    }
    *px = out;
    return D_OK;
}

// A decode's result (D_*) as the layer's: its w x h pixels px (new[]'d) into
// out, or the reason for its refusal (its decoder's message msg) in why.
loadresult finish(int r, std::uint32_t *px, long long w, long long h, const char *kind,
                  const char *msg, image &out, std::string &why)
{
    switch (r) {
    case D_OK:
        out.w = static_cast<int>(w);
        out.h = static_cast<int>(h);
        out.px.reset(px);
        return LOAD_OK;
    case D_TOOBIG: toobig(w, h, why); return LOAD_FAILED;
    case D_NOMEM: return LOAD_NOMEMORY;
    default: return unreadable(kind, msg, why);
    }
}

} // namespace

loadresult decodejpeg(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                      image &out, std::string &why)
{
    std::uint32_t *px = nullptr;
    int w = 0, h = 0;
    char msg[JMSG_LENGTH_MAX] = "";
    const int r = jpegdecode(data, size, rectw, recth, &px, &w, &h, msg);
    return finish(r, px, w, h, "JPEG", msg, out, why);
}

namespace {

// ---- PNG: libpng's reading calls, row by row into the picture's own pixels.
// (Its simplified interface mis-places the rows of 16-bit interlaced pictures
// when asked for 8 bits.) Errors come by longjmp, so this part keeps to C types.

struct pngsource {
    const unsigned char *data;
    std::size_t size, at;
    int nomem;
    char msg[200];
};

void pngread(png_structp png, png_bytep to, std::size_t n)
{
    pngsource *s = static_cast<pngsource *>(png_get_io_ptr(png));
    if (n > s->size - s->at)
        png_error(png, _("the PNG data ends too early"));
    std::memcpy(to, s->data + s->at, n);
    s->at += n;
}

void pngfail(png_structp png, png_const_charp msg)
{
    pngsource *s = static_cast<pngsource *>(png_get_error_ptr(png));
    s->nomem = std::strcmp(msg, "Out of memory") == 0;
    std::snprintf(s->msg, sizeof s->msg, "%s", msg);
    png_longjmp(png, 1);
}

void pngwarn(png_structp, png_const_charp) {} // damaged extras are skipped, silently

// Decodes into a new[]'d buffer of *w * *h pixels, 0x00RRGGBB.
int pngdecode(pngsource *src, std::uint32_t **px, png_uint_32 *w, png_uint_32 *h)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, src, pngfail, pngwarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return D_NOMEM;
    }
    std::uint32_t *volatile out = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] out;
        return src->nomem ? D_NOMEM : D_FAILED;
    }
    png_set_read_fn(png, src, pngread);
    // Only the chunks a picture needs are read (IHDR, PLTE, tRNS, IDAT, IEND):
    // every other one is skipped unread (text, profiles, metadata: nothing is
    // allocated or inflated for them). Limits, whatever the core checked: a
    // side over 16 million, and a chunk other than IDAT over 1 MiB, are errors.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_user_limits(png, MAXPIXELS, MAXPIXELS);
    png_set_chunk_cache_max(png, 100);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    if (static_cast<long long>(*w) * *h > MAXPIXELS) {
        png_destroy_read_struct(&png, &info, nullptr);
        return D_TOOBIG;
    }
    // Every kind of PNG becomes 8-bit RGBA: palettes, gray of under 8 bits and
    // tRNS transparency expanded, 16-bit samples cut to their top byte (as web
    // browsers show them), gray made RGB, an opaque alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != 4 * std::size_t(*w))
        png_error(png, "unexpected pixel layout");
    out = new (std::nothrow) std::uint32_t[std::size_t(*w) * *h];
    if (out == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return D_NOMEM;
    }
    // An interlaced picture comes in passes, each filling in more pixels of
    // every row it touches: the rows stay where they are between passes.
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < *h; y++)
            png_read_row(png, reinterpret_cast<png_bytep>(out + std::size_t(y) * *w), nullptr);
    // Once every row is in, the picture is whole: what follows (text, the end
    // chunk) is not read.
    png_destroy_read_struct(&png, &info, nullptr);

    // Transparent parts show black, like the window behind them: the core's one
    // rule, from libpng's straight RGBA.
    std::uint32_t *o = out;
    overblack(reinterpret_cast<const unsigned char *>(o), o, std::size_t(*w) * *h, RGBA);
    *px = o;
    return D_OK;
}

} // namespace

loadresult decodepng(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    pngsource src = {data, size, 0, 0, ""};
    std::uint32_t *px = nullptr;
    png_uint_32 w = 0, h = 0;
    const int r = pngdecode(&src, &px, &w, &h);
    return finish(r, px, w, h, "PNG", src.msg, out, why);
}
