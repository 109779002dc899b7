// decode.cpp: a picture's bytes decoded by the decoder for its kind, once its
// header is read and checked (decodeimage, decode.h).
#include "decode.h"

#include "words.h"

int reduction(const pictureinfo &info, long long rectw, long long recth)
{
    if (info.kind[0] != 'J' || rectw < 1 || recth < 1)
        return 1;
    for (int d = 8; d > 1; d /= 2)
        if (info.w / d >= rectw && info.h / d >= recth)
            return d;
    return 1;
}

namespace {

// Whether w x h is the picture's size reduced by 1 or by one of 2, 4, 8 up to
// most: each side divided, rounded up.
bool allowed(const pictureinfo &info, int most, long long w, long long h)
{
    for (long long d = 1; d <= most; d *= 2)
        if (w == (info.w + d - 1) / d && h == (info.h + d - 1) / d)
            return true;
    return false;
}

} // namespace

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out, std::string &why,
                       long long rectw, long long recth)
{
    pictureinfo info;
    if (!readheader(data, size, info, why))
        return LOAD_FAILED;
    const char k = info.kind[0];
    const int most = reduction(info, rectw, recth);
    loadresult r = k == 'J'   ? decodejpeg(data, size, rectw, recth, out, why)
                   : k == 'P' ? decodepng(data, size, rectw, recth, out, why)
                              : decodebmp(data, size, rectw, recth, out, why);
    // What is drawn is exactly what the header declared (or that reduced, as
    // the rule allows), or nothing.
    if (r == LOAD_OK && (!allowed(info, most, out.w, out.h) || !out.px)) {
        const int w = out.w, h = out.h;
        out = image();
        return unreadable(info.kind,
                          format(_("it decodes to %dx%d pixels, not the %dx%d its header declares"),
                                 w, h, info.w, info.h),
                          why);
    }
    if (r != LOAD_OK)
        out = image();
    return r;
}
