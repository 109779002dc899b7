// bmp.cpp: BMP pictures decoded by stb_image into 0x00RRGGBB pixels, for the
// headless back end (the desktop's go through SDL); decodeimage has read the
// picture's size from its header and refused it if too large.
#include "backend.h"

#include <climits>
#include <cstring>
#include <new>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ASSERT(x) ((void)0)
#include <stb_image.h>

loadresult decodebmp(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    int w, h, n;
    unsigned char *rgb = stbi_load_from_memory(data, size > INT_MAX ? INT_MAX : int(size), &w, &h,
                                               &n, 3); // any alpha left out, as SDL does
    if (rgb == nullptr)
        return std::strcmp(stbi_failure_reason(), "outofmem") == 0
                   ? LOAD_NOMEMORY
                   : unreadable("BMP", stbi_failure_reason(), why);
    out.px.reset(new (std::nothrow) std::uint32_t[std::size_t(w) * h]);
    if (out.px)
        for (std::size_t i = 0; i < std::size_t(w) * h; i++)
            out.px[i] = std::uint32_t(rgb[3 * i]) << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    if (!out.px)
        return LOAD_NOMEMORY;
    out.w = w;
    out.h = h;
    return LOAD_OK;
}
