// decode.cpp: JPEG, PNG and BMP pictures decoded in the program itself with
// stb_image, into 0x00RRGGBB pixels; oversized pictures are refused from their
// headers, before any pixel is decoded.
#include "imagefile.h"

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

const char *kind(const unsigned char *data, std::size_t size)
{
    static const unsigned char pngsig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return "JPEG";
    if (size >= 8 && std::memcmp(data, pngsig, 8) == 0)
        return "PNG";
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return "BMP";
    return nullptr;
}

} // namespace

loadresult decodeimage(const unsigned char *data, std::size_t size, image &out,
                       std::string &why)
{
    const char *k = kind(data, size);
    if (k == nullptr) {
        why = size == 0 ? "the file is empty" : "not a JPEG, PNG or BMP picture";
        return LOAD_FAILED;
    }
    int len = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    int w, h, n;
    if (!stbi_info_from_memory(data, len, &w, &h, &n)) {
        why = std::string("not a readable ") + k + " picture: " + stbi_failure_reason();
        return LOAD_FAILED;
    }
    if (static_cast<long long>(w) * h > MAXPIXELS) {
        why = "picture of " + std::to_string(w) + "x" + std::to_string(h) +
              " pixels is larger than 16 megapixels";
        return LOAD_FAILED;
    }
    unsigned char *px = stbi_load_from_memory(data, len, &w, &h, &n, 4);
    if (px == nullptr) {
        if (std::strcmp(stbi_failure_reason(), "outofmem") == 0)
            return LOAD_NOMEMORY;
        why = std::string("not a readable ") + k + " picture: " + stbi_failure_reason();
        return LOAD_FAILED;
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
