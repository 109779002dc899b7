// decoded.cpp: a picture's bytes decoded by the back end's decoder for its
// kind, once the core has read and checked its header (decodeimage, backend.h).
#include "backend.h"

#include <atomic>

namespace {

std::atomic<unsigned long> decodes{0};

} // namespace

unsigned long decodecount() { return decodes; }

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why)
{
    pictureinfo info;
    if (!readheader(data, size, info, why))
        return LOAD_FAILED;
    const char k = info.kind[0];
    decodes++;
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
