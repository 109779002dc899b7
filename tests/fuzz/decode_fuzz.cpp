// decode_fuzz.cpp: libFuzzer target: decodeimage, the one decoder every build
// runs (the core's header reader, then libjpeg-turbo, libpng or the layer's own
// BMP reader), the reader's contract checked on every input (contract.h):
// decoded whole, and for a draw into one pixel, which decodes a JPEG of 8
// pixels a side or more at the largest reduced scale (1/8).
#include "decode.h"
#include "contract.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    for (long long side : {0, 1}) {
        image out;
        std::string why;
        const loadresult r = decodeimage(data, size, out, why, side, side);
        checkdecoded(r, out, why);
    }
    return 0;
}
