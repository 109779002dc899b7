// decode_fuzz.cpp: libFuzzer target: decodeimage with the desktop's readers
// (the core's header reader, then libjpeg-turbo, libpng, SDL for BMP), the
// reader's contract checked on every input (contract.h).
#include "backend.h"
#include "contract.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    image out;
    std::string why;
    const loadresult r = decodeimage(data, size, out, why);
    checkdecoded(r, out, why);
    return 0;
}
