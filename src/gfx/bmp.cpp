// bmp.cpp: BMP pictures decoded into 0x00RRGGBB pixels by the layer's own reader
// (decodebmp, decode.h): every kind of BMP that Windows writes and image
// viewers read: the old OS/2 header and the Windows ones up to version 5;
// 1, 2, 4 and 8 bits a pixel through a palette, uncompressed or run-length
// encoded (RLE4, RLE8); 16 and 32 bits through bit fields (5-5-5 and 8-8-8 by
// default); 24 bits; rows from the bottom or, with a negative height, from the
// top. A fourth channel is not read as opacity: it is left out.
#include "decode.h"

#include "words.h"

#include <cstring>
#include <new>

namespace {

// Little-endian integers, unsigned.
std::uint32_t le16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le32(const unsigned char *p) { return le16(p) | le16(p + 2) << 16; }

// One channel of a bit-field pixel: where its mask's bits are, made 8 bits by
// repeating them (5 bits of 31 make 255, of 16 make 132), or the top 8 of more.
struct field {
    int shift = 0, bits = 0;
    explicit field(std::uint32_t mask = 0)
    {
        if (mask == 0)
            return;
        while (!(mask >> shift & 1))
            shift++;
        while (shift + bits < 32 && (mask >> (shift + bits) & 1))
            bits++;
    }
    std::uint32_t operator()(std::uint32_t px) const
    {
        if (bits == 0)
            return 0;
        std::uint32_t v = px >> shift & ((bits == 32 ? 0 : 1u << bits) - 1);
        if (bits >= 8)
            return v >> (bits - 8);
        std::uint32_t x = v << (8 - bits);
        for (int k = bits; k < 8; k += bits)
            x |= x >> bits;
        return x & 0xff;
    }
};

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3,
                        BI_ALPHABITFIELDS = 6;

// What the headers say, checked.
struct bmpinfo {
    long long w = 0, h = 0;
    bool topdown = false;
    int bits = 0;
    std::uint32_t packing = BI_RGB;
    field r, g, b;
    std::uint32_t palette[256] = {};
    int colours = 0;    // entries of the palette the file holds
    std::size_t at = 0; // where the pixels begin
};

// Reads the headers into info; false, with the reason, when the file is not a
// BMP this reader reads.
bool headers(const unsigned char *d, std::size_t n, bmpinfo &info, std::string &why)
{
    auto refuse = [&](const std::string &reason) {
        unreadable("BMP", reason, why);
        return false;
    };
    if (n < 26)
        return refuse(_("the BMP data ends too early"));
    const std::uint32_t size = le32(d + 14);
    if (size < 12 || size > n - 14)
        return refuse(format(_("a header of %d bytes"), size));
    const unsigned char *h = d + 14;
    std::size_t pal;  // where the palette begins
    int entry = 4;    // bytes a palette entry
    if (size == 12) { // OS/2 1.x: unsigned 16-bit sides, 3-byte palette entries
        info.w = le16(h + 4);
        info.h = le16(h + 6);
        info.bits = int(le16(h + 10));
        entry = 3;
    } else {
        if (size < 16)
            return refuse(format(_("a header of %d bytes"), size));
        info.w = static_cast<std::int32_t>(le32(h + 4));
        info.h = static_cast<std::int32_t>(le32(h + 8));
        info.bits = int(le16(h + 14));
        info.packing = size >= 20 ? le32(h + 16) : BI_RGB;
    }
    pal = 14 + size;
    if (info.h < 0) {
        info.topdown = true;
        info.h = -info.h;
    }
    if (info.w < 1 || info.h < 1)
        return refuse(nopixels(info.w, info.h));
    if (toobig(info.w, info.h, why))
        return false;
    const int bits = info.bits;
    const std::uint32_t p = info.packing;
    // OS/2 2.x's 64-byte header gives 3 and 4 other meanings (Huffman, RLE24).
    const bool os2 = size == 16 || size == 64;
    const bool palette = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const bool ok =
        (p == BI_RGB && (palette || bits == 16 || bits == 24 || bits == 32)) ||
        (p == BI_RLE8 && bits == 8) || (p == BI_RLE4 && bits == 4) ||
        (!os2 && (p == BI_BITFIELDS || p == BI_ALPHABITFIELDS) && (bits == 16 || bits == 32));
    if (!ok)
        return refuse(
            format(_("%d bits a pixel in packing %d, which no BMP writer makes"), bits, p));
    if ((p == BI_RLE8 || p == BI_RLE4) && info.topdown)
        return refuse(_("a run-length encoded picture from the top row (they go from the bottom)"));
    // Bit fields: in the header from version 2 (52 bytes) on, else after it.
    if (p == BI_BITFIELDS || p == BI_ALPHABITFIELDS) {
        const std::size_t masks = size >= 52 ? 14 + 40 : pal;
        if (masks + 12 > n)
            return refuse(_("the BMP data ends too early"));
        info.r = field(le32(d + masks));
        info.g = field(le32(d + masks + 4));
        info.b = field(le32(d + masks + 8));
        if (size < 52)
            pal += p == BI_ALPHABITFIELDS ? 16 : 12;
    } else if (bits == 16) {
        info.r = field(0x7c00);
        info.g = field(0x03e0);
        info.b = field(0x001f);
    } else if (bits == 24 || bits == 32) {
        info.r = field(0xff0000);
        info.g = field(0x00ff00);
        info.b = field(0x0000ff);
    }
    info.at = le32(d + 10);
    if (info.at > n)
        return refuse(_("the BMP data ends too early"));
    if (palette) {
        // As many entries as it says it uses (all that its bits reach when it
        // says 0), as far as the file holds them before the pixels.
        const std::uint32_t used = size >= 36 ? le32(h + 32) : 0;
        const long long most = 1LL << bits;
        long long count = used == 0 || used > most ? most : used;
        const std::size_t end = info.at > pal ? info.at : n;
        if (pal >= end)
            count = 0;
        else if (count > static_cast<long long>((end - pal) / entry))
            count = static_cast<long long>((end - pal) / entry);
        for (long long i = 0; i < count; i++) {
            const unsigned char *e = d + pal + std::size_t(i) * entry;
            info.palette[i] = std::uint32_t(e[2]) << 16 | std::uint32_t(e[1]) << 8 | e[0];
        }
        info.colours = static_cast<int>(count);
    }
    return true;
}

// Uncompressed rows, from the bottom or the top.
bool rows(const unsigned char *d, std::size_t n, const bmpinfo &info, std::uint32_t *out,
          std::string &why)
{
    const long long w = info.w, h = info.h, bits = info.bits;
    const long long stride = (w * bits + 31) / 32 * 4;
    if (static_cast<long long>(n - info.at) / stride < h) { // what readheader checks too
        unreadable("BMP", _("the BMP data ends too early"), why);
        return false;
    }
    for (long long y = 0; y < h; y++) {
        const unsigned char *row =
            d + info.at + std::size_t((info.topdown ? y : h - 1 - y) * stride);
        std::uint32_t *to = out + std::size_t(y * w);
        for (long long x = 0; x < w; x++) {
            std::uint32_t px;
            switch (bits) {
            case 32: px = le32(row + 4 * x); break;
            case 24: px = le16(row + 3 * x) | std::uint32_t(row[3 * x + 2]) << 16; break;
            case 16: px = le16(row + 2 * x); break;
            default: { // an index into the palette, its bits from the left
                const long long bit = x * bits;
                const std::uint32_t i = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                to[x] = int(i) < info.colours ? info.palette[i] : 0;
                continue;
            }
            }
            to[x] = info.r(px) << 16 | info.g(px) << 8 | info.b(px);
        }
    }
    return true;
}

// Run-length encoded rows (RLE8, RLE4), from the bottom: runs of one index (of
// two alternating ones in RLE4), runs of indices as they are, ends of rows, a
// jump ahead and the end of the picture. What no run reaches keeps palette
// entry 0; a run past the end of its row is cut there.
bool runs(const unsigned char *d, std::size_t n, const bmpinfo &info, std::uint32_t *out,
          std::string &why)
{
    const long long w = info.w, h = info.h;
    const bool four = info.packing == BI_RLE4;
    auto colour = [&](unsigned i) { return int(i) < info.colours ? info.palette[i] : 0; };
    const std::uint32_t blank = colour(0);
    for (long long i = 0; i < w * h; i++)
        out[i] = blank;
    long long x = 0, y = 0; // y counts rows from the bottom
    auto put = [&](unsigned i) {
        if (x < w && y < h)
            out[std::size_t((h - 1 - y) * w + x)] = colour(i);
        x++;
    };
    std::size_t at = info.at;
    while (y < h) {
        if (n - at < 2) {
            unreadable("BMP", _("the BMP data ends too early"), why);
            return false;
        }
        const unsigned count = d[at], value = d[at + 1];
        at += 2;
        if (count > 0) { // a run
            for (unsigned k = 0; k < count && x < w; k++)
                put(four ? (k % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) { // the end of a row
            x = 0;
            y++;
        } else if (value == 1) { // the end of the picture
            break;
        } else if (value == 2) { // a jump ahead
            if (n - at < 2) {
                unreadable("BMP", _("the BMP data ends too early"), why);
                return false;
            }
            x += d[at];
            y += d[at + 1];
            at += 2;
        } else { // value indices as they are, in whole 16-bit words
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) / 2 * 2;
            if (n - at < padded) {
                unreadable("BMP", _("the BMP data ends too early"), why);
                return false;
            }
            for (unsigned k = 0; k < value; k++)
                put(four ? (k % 2 ? d[at + k / 2] & 15 : d[at + k / 2] >> 4) : d[at + k]);
            at += padded;
        }
    }
    return true;
}

} // namespace

loadresult decodebmp(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    bmpinfo info;
    if (!headers(data, size, info, why))
        return LOAD_FAILED;
    std::unique_ptr<std::uint32_t[]> px(new (std::nothrow)
                                            std::uint32_t[std::size_t(info.w * info.h)]);
    if (!px)
        return LOAD_NOMEMORY;
    const bool rle = info.packing == BI_RLE8 || info.packing == BI_RLE4;
    if (!(rle ? runs : rows)(data, size, info, px.get(), why))
        return LOAD_FAILED;
    out.w = static_cast<int>(info.w);
    out.h = static_cast<int>(info.h);
    out.px = std::move(px);
    return LOAD_OK;
}
