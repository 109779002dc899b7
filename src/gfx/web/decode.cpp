// decode.cpp: JPEG, PNG and BMP pictures decoded in the program itself with
// stb_image, into 0x00RRGGBB pixels; oversized pictures are refused from their
// headers, before any pixel is decoded.
#include "backend.h"

#include <cstring>
#include <new>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_SIMD
#define STBI_ASSERT(x) ((void)0)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wshadow"
#pragma clang diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

// Any of the three kinds, named for messages.
loadresult stbdecode(const unsigned char *data, std::size_t size, const char *k, image &out,
                     std::string &why)
{
    int len = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    int w, h, n;
    if (!stbi_info_from_memory(data, len, &w, &h, &n))
        return unreadable(k, stbi_failure_reason(), why);
    if (toobig(w, h, why))
        return LOAD_FAILED;
    unsigned char *px = stbi_load_from_memory(data, len, &w, &h, &n, 4);
    if (px == nullptr) {
        if (std::strcmp(stbi_failure_reason(), "outofmem") == 0)
            return LOAD_NOMEMORY;
        return unreadable(k, stbi_failure_reason(), why);
    }
    std::size_t count = std::size_t(w) * h;
    out.px.reset(new (std::nothrow) std::uint32_t[count]);
    if (!out.px) {
        stbi_image_free(px);
        return LOAD_NOMEMORY;
    }
    // Transparent parts show black, like the window behind them.
    for (std::size_t i = 0; i < count; i++) {
        const unsigned char *p = px + 4 * i;
        std::uint32_t a = p[3];
        out.px[i] = (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | p[2] * a / 255;
    }
    stbi_image_free(px);
    out.w = w;
    out.h = h;
    return LOAD_OK;
}

} // namespace

loadresult decodejpeg(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return stbdecode(data, size, "JPEG", out, why);
}

loadresult decodepng(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return stbdecode(data, size, "PNG", out, why);
}

loadresult decodebmp(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    return stbdecode(data, size, "BMP", out, why);
}
