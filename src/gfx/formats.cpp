// formats.cpp: which kind of picture a file holds, told by its first bytes, and
// its header read and checked before any back end's decoder sees it.
#include "backend.h"
#include "imagefile.h"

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

// A side of at least one pixel each, and no more than MAXPIXELS in all.
bool sized(const char *kind, long long w, long long h, std::string &why)
{
    if (w < 1 || h < 1) {
        unreadable(kind, "its header declares " + std::to_string(w) + "x" + std::to_string(h) +
                             " pixels: a picture has at least one pixel a side",
                   why);
        return false;
    }
    return !toobig(w, h, why);
}

// ---- JPEG

// Walks the markers the way libjpeg reads them: bytes that are not a marker
// where one is due are skipped up to the next 0xff (libjpeg warns and goes on),
// a segment's length covers the segment, a scan's data runs up to the next
// marker that is not a restart. The size comes from the first frame header;
// every segment must lie within the file, the data must reach the end-of-image
// marker, no Huffman table may define more than 256 codes, and there may be no
// more than MAXSCANS scans (each costs a pass over the whole picture).
bool jpegheader(const unsigned char *d, std::size_t n, pictureinfo &info, std::string &why)
{
    long long w = -1, h = -1;
    int scans = 0;
    std::size_t i = 2; // after the start-of-image marker
    for (;;) {
        while (i < n && d[i] != 0xff) // not a marker: skipped, as libjpeg does
            i++;
        while (i + 1 < n && d[i + 1] == 0xff) // fill bytes
            i++;
        if (i + 2 > n)
            break;
        const unsigned m = d[i + 1];
        if (m == 0xd9) { // end of image
            if (w < 0) {
                unreadable("JPEG", "no frame header before its end", why);
                return false;
            }
            info = {"JPEG", w, h};
            return true;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xd0 && m <= 0xd8)) { // no segment follows
            i += 2;
            continue;
        }
        if (i + 4 > n)
            break;
        const std::size_t len = static_cast<std::size_t>(be(d + i + 2, 2));
        if (len < 2) {
            unreadable("JPEG", "a segment of length " + std::to_string(len), why);
            return false;
        }
        if (len > n - i - 2)
            break; // the segment claims more than the file holds
        const unsigned char *s = d + i + 4; // the segment's body, len - 2 bytes
        const bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
        if (sof && w < 0) {
            if (len < 7) {
                unreadable("JPEG", "its frame header is cut short", why);
                return false;
            }
            h = be(s + 1, 2);
            w = be(s + 3, 2);
            if (!sized("JPEG", w, h, why))
                return false;
        }
        if (m == 0xc4) { // Huffman tables: each a class and id, 16 counts, the codes
            for (std::size_t t = 0; t < len - 2;) {
                if (len - 2 - t < 17)
                    break; // libjpeg refuses a table cut short
                long long codes = 0;
                for (int k = 1; k <= 16; k++)
                    codes += s[t + k];
                if (codes > 256) {
                    unreadable("JPEG", "a Huffman table of " + std::to_string(codes) +
                                           " codes (256 at most)",
                               why);
                    return false;
                }
                t += 17 + static_cast<std::size_t>(codes);
            }
        }
        i += 2 + len;
        if (m == 0xda) { // a scan: its data runs up to the next marker but a restart
            if (w < 0) {
                unreadable("JPEG", "a scan before its frame header", why);
                return false;
            }
            if (++scans > MAXSCANS) {
                unreadable("JPEG", "more than " + std::to_string(MAXSCANS) +
                                       " scans (each decodes the whole picture again)",
                           why);
                return false;
            }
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
    unreadable("JPEG", "the JPEG data ends too early", why);
    return false;
}

// ---- PNG

// The size from IHDR, which comes first; then every chunk up to IEND must lie
// within the file: a length is never trusted beyond the bytes present.
bool pngheader(const unsigned char *d, std::size_t n, pictureinfo &info, std::string &why)
{
    if (n < 8 + 8 + 13 || std::memcmp(d + 12, "IHDR", 4) != 0 || be(d + 8, 4) != 13) {
        unreadable("PNG", n < 8 + 8 + 13 ? "the PNG data ends too early"
                                         : "it does not begin with its header chunk (IHDR)",
                   why);
        return false;
    }
    const long long w = be(d + 16, 4), h = be(d + 20, 4);
    if (!sized("PNG", w, h, why))
        return false;
    for (std::size_t i = 8; i < n;) {
        if (n - i < 12) {
            unreadable("PNG", "the PNG data ends too early", why);
            return false;
        }
        const long long len = be(d + i, 4);
        char type[5] = {0};
        for (int k = 0; k < 4; k++) {
            const unsigned char c = d[i + 4 + k];
            type[k] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?';
        }
        if (len > 0x7fffffffLL || static_cast<unsigned long long>(len) > n - i - 12) {
            unreadable("PNG", std::string("the PNG data ends too early: its ") + type +
                                  " chunk claims " + std::to_string(len) +
                                  " bytes, more than the file holds",
                       why);
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        i += 12 + static_cast<std::size_t>(len);
    }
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
        unreadable("BMP", "header cut short", why);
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
        unreadable("BMP", "the BMP data ends too early", why);
        return false;
    }
    info = {"BMP", w, h};
    return true;
}

} // namespace

bool toobig(long long w, long long h, std::string &why)
{
    if (w <= MAXPIXELS && h <= MAXPIXELS && w * h <= MAXPIXELS) // no overflow: sides first
        return false;
    why = "picture of " + std::to_string(w) + "x" + std::to_string(h) +
          " pixels is larger than 16 megapixels";
    return true;
}

loadresult unreadable(const char *kind, const std::string &reason, std::string &why)
{
    why = std::string("not a readable ") + kind + " picture: " + reason;
    return LOAD_FAILED;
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
    why = size == 0 ? "the file is empty" : "not a JPEG, PNG or BMP picture";
    return false;
}

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why)
{
    pictureinfo info;
    if (!readheader(data, size, info, why))
        return LOAD_FAILED;
    const char k = info.kind[0];
    loadresult r = k == 'J'   ? decodejpeg(data, size, out, why)
                   : k == 'P' ? decodepng(data, size, out, why)
                              : decodebmp(data, size, out, why);
    // What is drawn is exactly what the header declared, or nothing.
    if (r == LOAD_OK && (out.w != info.w || out.h != info.h || !out.px)) {
        const std::string got = std::to_string(out.w) + "x" + std::to_string(out.h);
        out = image();
        return unreadable(info.kind, "it decodes to " + got + " pixels, not the " +
                                         std::to_string(info.w) + "x" + std::to_string(info.h) +
                                         " its header declares",
                          why);
    }
    if (r != LOAD_OK)
        out = image();
    return r;
}
