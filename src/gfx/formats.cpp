// formats.cpp: which kind of picture a file holds, told by its first bytes, and
// the checks made before any back end decodes it.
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

// A BMP's size from its header, before any decoder sizes a buffer for it.
bool bmpfits(const unsigned char *data, std::size_t size, std::string &why)
{
    if (size < 26) {
        unreadable("BMP", "header cut short", why);
        return false;
    }
    long long hdr = le(data + 14, 4, false), w, h;
    if (hdr == 12) { // the old OS/2 header: unsigned 16-bit sizes
        w = le(data + 18, 2, false);
        h = le(data + 20, 2, false);
    } else { // signed 32-bit sizes; a negative height means top row first
        w = le(data + 18, 4, true);
        h = le(data + 22, 4, true);
    }
    return !toobig(w < 0 ? -w : w, h < 0 ? -h : h, why);
}

} // namespace

bool toobig(long long w, long long h, std::string &why)
{
    if (w * h <= MAXPIXELS)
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

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why)
{
    static const unsigned char pngsig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return decodejpeg(data, size, out, why);
    if (size >= 8 && std::memcmp(data, pngsig, 8) == 0)
        return decodepng(data, size, out, why);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return bmpfits(data, size, why) ? decodebmp(data, size, out, why) : LOAD_FAILED;
    why = size == 0 ? "the file is empty" : "not a JPEG, PNG or BMP picture";
    return LOAD_FAILED;
}
