// picture.cpp: the retained picture and the text and image drawing into it.
#include "picture.h"

#include "font.h"
#include "backend.h"

#include <algorithm>
#include <cstdlib>

std::uint32_t pic[PICH][PICW];
std::mutex picmutex;

namespace {

const std::uint32_t WHITE = 0xffffff, BLACK = 0;

} // namespace

void pictext(int x0, int y0, const char *text, int size)
{
    const long long n = size; // cells of 8n x 8n pixels
    std::lock_guard<std::mutex> hold(picmutex);
    for (long long i = 0; text[i] != 0; i++) {
        const unsigned char *g = glyph(static_cast<unsigned char>(text[i]));
        long long cx = x0 + 8 * n * i;
        if (cx >= PICW)
            break;
        for (long long r = std::max(0LL, -static_cast<long long>(y0)); r < 8 * n; r++) {
            long long py = y0 + r;
            if (py >= PICH)
                break;
            unsigned char bits = g[r / n];
            for (long long c = std::max(0LL, -cx); c < 8 * n && cx + c < PICW; c++)
                pic[py][cx + c] = (bits >> (7 - c / n)) & 1 ? WHITE : BLACK;
        }
    }
}

void picdraw(const image &im, int left, int top, int right, int bottom)
{
    // Nearest pixel, sampled at the centre of each target pixel, so a picture
    // the size of the rectangle is copied exactly.
    const long long W = std::abs(static_cast<long long>(right) - left) + 1;
    const long long H = std::abs(static_cast<long long>(bottom) - top) + 1;
    const long long x0 = std::max(0LL, -static_cast<long long>(left));
    const long long x1 = std::min(W, PICW - static_cast<long long>(left));
    const long long y0 = std::max(0LL, -static_cast<long long>(top));
    const long long y1 = std::min(H, PICH - static_cast<long long>(top));
    if (x0 >= x1 || y0 >= y1)
        return; // none of it lands on the picture (on either axis)
    std::lock_guard<std::mutex> hold(picmutex);
    if (im.w == W && im.h == H) { // already the rectangle's size: copy rows
        for (long long r = y0; r < y1; r++)
            std::copy(im.px.get() + r * W + x0, im.px.get() + r * W + x1, pic[top + r] + left + x0);
        return;
    }
    for (long long r = y0; r < y1; r++) {
        const std::uint32_t *src = &im.px[static_cast<std::size_t>((2 * r + 1) * im.h / (2 * H)) * im.w];
        std::uint32_t *dst = pic[top + r];
        for (long long c = x0; c < x1; c++)
            dst[left + c] = src[(2 * c + 1) * im.w / (2 * W)];
    }
}

imgresult picimage(const char *file, int left, int top, int right, int bottom,
                   std::string &why)
{
    image im;
    switch (loadimage(file, im, why)) {
    case LOAD_FAILED:
        return IMG_FAILED;
    case LOAD_NOMEMORY:
        return IMG_NOMEMORY;
    case LOAD_OK:
        break;
    }
    picdraw(im, left, top, right, bottom);
    return IMG_DRAWN;
}
