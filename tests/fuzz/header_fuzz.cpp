// header_fuzz.cpp: libFuzzer target: the core's header reader (readheader), the
// check every decode makes before its decoder, alone: it must say a size of
// 1x1 to 16 megapixels and a kind, or refuse with a reason.
#include "contract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pictureinfo info;
    std::string why;
    if (readheader(data, size, info, why)) {
        if (info.w < 1 || info.h < 1 || info.w * info.h > MAXPIXELS)
            std::abort();
        if (std::strcmp(info.kind, "JPEG") && std::strcmp(info.kind, "PNG") &&
            std::strcmp(info.kind, "BMP"))
            std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}
