// decodes.cpp: the layer's decodes counted (decodes.h).
#include "decodes.h"

#include "decode.h"

#include <atomic>

namespace {

std::atomic<unsigned long> decodes{0};

} // namespace

unsigned long decodecount() { return decodes; }

// The names --wrap gives decodeimage itself and the wrapper (DECODEIMAGE:
// decodeimage's name for the linker, from support.cmake).
loadresult realdecode(const unsigned char *data, std::size_t size, image &out, std::string &why,
                      long long rectw, long long recth) asm("__real_" DECODEIMAGE);
loadresult counteddecode(const unsigned char *data, std::size_t size, image &out, std::string &why,
                         long long rectw, long long recth) asm("__wrap_" DECODEIMAGE);

loadresult counteddecode(const unsigned char *data, std::size_t size, image &out, std::string &why,
                         long long rectw, long long recth)
{
    decodes++;
    return realdecode(data, size, out, why, rectw, recth);
}
