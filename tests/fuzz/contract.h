// contract.h: what every picture reader promises, checked by the fuzz targets on
// every input they try; a breach aborts, which libFuzzer reports as a crash.
#pragma once

#include "formats.h"

#include <cstdio>
#include <cstdlib>

// On LOAD_OK: at least 1x1, at most MAXPIXELS, pixels there, each 0x00RRGGBB.
// On LOAD_FAILED: a reason. LOAD_NOMEMORY: memory ran out (not expected under
// libFuzzer's caps, which report an allocation over them first).
inline void checkdecoded(loadresult r, const image &out, const std::string &why)
{
    auto breach = [](const char *what) {
        std::fprintf(stderr, "reader's contract broken: %s\n", what);
        std::abort();
    };
    if (r == LOAD_OK) {
        if (out.w < 1 || out.h < 1)
            breach("a side below 1 pixel");
        if (static_cast<long long>(out.w) * out.h > MAXPIXELS)
            breach("more than 16 megapixels");
        if (!out.px)
            breach("no pixels");
        for (long long i = 0, n = static_cast<long long>(out.w) * out.h; i < n; i++)
            if (out.px[i] >> 24)
                breach("a pixel not 0x00RRGGBB");
    } else if (r == LOAD_FAILED) {
        if (why.empty())
            breach("a refusal without a reason");
    } else if (r != LOAD_NOMEMORY) {
        breach("an unknown result");
    }
}
