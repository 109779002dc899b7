// formats.cpp: the picture formats as the core knows them (formats.h): which
// kind of picture a file holds, its parts walked and its header checked before
// any back end's decoder sees it, and decoded pixels made the layer's.
#include "formats.h"

#include "words.h"

#include <cstring>

namespace {

// Little-endian integers of a BMP header: unsigned, or signed (two's complement).
long long le(const unsigned char *p, int n, bool sign)
{
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    if (sign && (v >> (8 * n - 1)) & 1)
        return static_cast<long long>(v) - (1LL << (8 * n));
    return static_cast<long long>(v);
}

// Big-endian integers of JPEG and PNG headers.
long long be(const unsigned char *p, int n)
{
    long long v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

// What a walk's step makes of the walk: -1 it goes on; otherwise its result
// (1 stopped, 0 refused).
int ended(walkstep s) { return s == WALKON ? -1 : s == WALKSTOP; }

// A side of at least one pixel each, and no more than MAXPIXELS in all.
bool sized(const char *kind, long long w, long long h, std::string &why)
{
    if (w < 1 || h < 1) {
        unreadable(kind, nopixels(w, h), why);
        return false;
    }
    return !toobig(w, h, why);
}

// ---- JPEG

// The frame header's size, at most MAXSCANS scans, no Huffman table of more
// than 256 codes, the frame header before the first scan and the end.
bool jpegheader(const unsigned char *d, std::size_t n, pictureinfo &info, std::string &why)
{
    long long w = -1, h = -1;
    int scans = 0;
    const bool walked = jpegsegments(
        d, n,
        [&](const jpegsegment &s) {
            const unsigned m = s.marker;
            if (m == 0xd9 && w < 0) { // end of image
                unreadable("JPEG", _("no frame header before its end"), why);
                return WALKREFUSE;
            }
            const bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
            if (sof && w < 0) {
                if (s.len < 5) {
                    unreadable("JPEG", _("its frame header is cut short"), why);
                    return WALKREFUSE;
                }
                h = be(s.body + 1, 2);
                w = be(s.body + 3, 2);
                if (!sized("JPEG", w, h, why))
                    return WALKREFUSE;
            }
            if (m == 0xc4) { // Huffman tables: each a class and id, 16 counts, the codes
                for (std::size_t t = 0; t < s.len;) {
                    if (s.len - t < 17)
                        break; // libjpeg refuses a table cut short
                    long long codes = 0;
                    for (int k = 1; k <= 16; k++)
                        codes += s.body[t + k];
                    if (codes > 256) {
                        unreadable("JPEG",
                                   format(_("a Huffman table of %d codes (256 at most)"), codes),
                                   why);
                        return WALKREFUSE;
                    }
                    t += 17 + static_cast<std::size_t>(codes);
                }
            }
            if (m == 0xda) { // a scan
                if (w < 0) {
                    unreadable("JPEG", _("a scan before its frame header"), why);
                    return WALKREFUSE;
                }
                if (++scans > MAXSCANS) {
                    unreadable(
                        "JPEG",
                        format(_("more than %d scans (each decodes the whole picture again)"),
                               MAXSCANS),
                        why);
                    return WALKREFUSE;
                }
            }
            return WALKON;
        },
        why);
    if (walked)
        info = {"JPEG", w, h};
    return walked;
}

// ---- PNG

// The size from IHDR, which comes first; then every chunk up to IEND within the
// file (pngchunks).
bool pngheader(const unsigned char *d, std::size_t n, pictureinfo &info, std::string &why)
{
    if (n < 8 + 8 + 13 || std::memcmp(d + 12, "IHDR", 4) != 0 || be(d + 8, 4) != 13) {
        unreadable("PNG",
                   n < 8 + 8 + 13 ? _("the PNG data ends too early")
                                  : _("it does not begin with its header chunk (IHDR)"),
                   why);
        return false;
    }
    const long long w = be(d + 16, 4), h = be(d + 20, 4);
    if (!sized("PNG", w, h, why) || !pngchunks(
                                        d, n, [](const pngchunk &) { return WALKON; }, why))
        return false;
    info = {"PNG", w, h};
    return true;
}

// ---- BMP

// The size from the header (the old OS/2 one of 12 bytes has unsigned 16-bit
// sides, the others signed 32-bit ones, a negative height meaning top row
// first); an uncompressed picture's rows must lie within the file.
bool bmpheader(const unsigned char *d, std::size_t n, pictureinfo &info, std::string &why)
{
    if (n < 26) {
        unreadable("BMP", _("the BMP data ends too early"), why);
        return false;
    }
    const long long hdr = le(d + 14, 4, false);
    long long w, h, bits = 0, packing = 0;
    if (hdr == 12) {
        w = le(d + 18, 2, false);
        h = le(d + 20, 2, false);
        bits = le(d + 24, 2, false);
    } else {
        w = le(d + 18, 4, true);
        h = le(d + 22, 4, true);
        if (n >= 34) {
            bits = le(d + 28, 2, false);
            packing = le(d + 30, 4, false);
        }
    }
    if (h < 0)
        h = -h;
    if (!sized("BMP", w, h, why))
        return false;
    // Rows of whole 4-byte words, from the offset the file header gives.
    const bool plain = packing == 0 || packing == 3 || packing == 6; // RGB, bit fields
    const long long at = le(d + 10, 4, false);
    if (plain && bits >= 1 && bits <= 32 && at + (w * bits + 31) / 32 * 4 * h > (long long)n) {
        unreadable("BMP", _("the BMP data ends too early"), why);
        return false;
    }
    info = {"BMP", w, h};
    return true;
}

} // namespace

std::string amount(long long bytes)
{
    return bytes >= (1LL << 20) ? format(_("%d MiB"), bytes >> 20)
                                : format(translateplural("%d byte", "%d bytes", bytes), bytes);
}

std::string toolarge(long long cap)
{
    return format(_("the file is larger than any picture this game reads (%s at most)"),
                  amount(cap));
}

std::string nopixels(long long w, long long h)
{
    return format(_("its header declares %dx%d pixels: a picture has at least one pixel a side"), w,
                  h);
}

bool toobig(long long w, long long h, std::string &why)
{
    if (w <= MAXPIXELS && h <= MAXPIXELS && w * h <= MAXPIXELS) // no overflow: sides first
        return false;
    why = format(_("picture of %dx%d pixels is larger than 16 megapixels"), w, h);
    return true;
}

loadresult unreadable(const char *kind, const std::string &reason, std::string &why)
{
    // TRANSLATORS: the first %s is JPEG, PNG or BMP; the second why.
    why = format(_("not a readable %s picture: %s"), kind, reason);
    return LOAD_FAILED;
}

bool jpegsegments(const unsigned char *d, std::size_t n,
                  const std::function<walkstep(const jpegsegment &)> &each, std::string &why)
{
    std::size_t i = 2; // after the start-of-image marker
    for (;;) {
        while (i < n && d[i] != 0xff) // not a marker: skipped, as libjpeg does
            i++;
        while (i + 1 < n && d[i + 1] == 0xff) // fill bytes
            i++;
        if (i + 2 > n)
            break;
        jpegsegment s = {d[i + 1], i, i + 2, nullptr, 0};
        const unsigned m = s.marker;
        const bool alone = m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd9); // no segment
        if (!alone) {
            if (i + 4 > n)
                break;
            const std::size_t len = static_cast<std::size_t>(be(d + i + 2, 2));
            if (len < 2) {
                unreadable("JPEG", format(_("a segment of length %d"), len), why);
                return false;
            }
            if (len > n - i - 2)
                break; // the segment claims more than the file holds
            s.body = d + i + 4;
            s.len = len - 2;
            s.end = i + 2 + len;
        }
        if (const int r = ended(each(s)); r >= 0)
            return r;
        if (m == 0xd9) // end of image
            return true;
        i = s.end;
        if (m == 0xda) { // a scan: its data runs up to the next marker but a restart
            for (;;) {
                const void *q = i < n ? std::memchr(d + i, 0xff, n - i) : nullptr;
                if (q == nullptr) {
                    i = n;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const unsigned char *>(q) - d);
                if (i + 1 >= n)
                    break;
                const unsigned b = d[i + 1];
                if (b != 0 && (b < 0xd0 || b > 0xd7))
                    break;
                i += 2; // a stuffed 0xff byte, or a restart marker
            }
        }
    }
    unreadable("JPEG", _("the JPEG data ends too early"), why);
    return false;
}

bool pngchunks(const unsigned char *d, std::size_t n,
               const std::function<walkstep(const pngchunk &)> &each, std::string &why)
{
    for (std::size_t i = 8; i < n;) { // after the signature
        if (n - i < 12) {
            unreadable("PNG", _("the PNG data ends too early"), why);
            return false;
        }
        const long long len = be(d + i, 4);
        const unsigned char *type = d + i + 4;
        // Length, type, data and checksum, all within the file.
        if (len > 0x7fffffffLL || static_cast<unsigned long long>(len) > n - i - 12) {
            std::string name;
            for (int k = 0; k < 4; k++) {
                const unsigned char c = type[k];
                name +=
                    (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?';
            }
            unreadable("PNG",
                       format(_("the PNG data ends too early: its %s chunk claims %d bytes, "
                                "more than the file holds"),
                              name, len),
                       why);
            return false;
        }
        const pngchunk c = {type, i, i + 12 + static_cast<std::size_t>(len), d + i + 8,
                            static_cast<std::size_t>(len)};
        if (const int r = ended(each(c)); r >= 0)
            return r;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        i = c.end;
    }
    return true;
}

void overblack(const unsigned char *from, std::uint32_t *to, std::size_t n, byteorder order)
{
    const int r = order == RGBA ? 0 : 2, b = 2 - r;
    for (std::size_t i = 0; i < n; i++, from += 4) {
        const unsigned a = from[3];
        to[i] = (from[r] * a / 255) << 16 | (from[1] * a / 255) << 8 | from[b] * a / 255;
    }
}

bool readheader(const unsigned char *data, std::size_t size, pictureinfo &info, std::string &why)
{
    static const unsigned char pngsig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    info = {};
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return jpegheader(data, size, info, why);
    if (size >= 8 && std::memcmp(data, pngsig, 8) == 0)
        return pngheader(data, size, info, why);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return bmpheader(data, size, info, why);
    why = size == 0 ? _("the file is empty") : _("not a JPEG, PNG or BMP picture");
    return false;
}
