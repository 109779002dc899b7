// picture.cpp: the retained picture and the text and image drawing into it; the
// pictures of image files kept while their files stay the same.
#include "picture.h"

#include "font.h"
#include "backend.h"
#include "decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

std::uint32_t pic[PICH][PICW];
std::mutex picmutex;

namespace {

const std::uint32_t WHITE = 0xffffff, BLACK = 0;

// Nearest pixel, sampled at the centre of each target pixel: the pixel of a
// side `from` long that pixel `at` of a side `to` long shows.
long long nearest(long long at, long long to, long long from)
{
    return (2 * at + 1) * from / (2 * to);
}

} // namespace

void pictext(int x0, int y0, const char *text, int size)
{
    const long long n = size; // cells of 8n x 8n pixels
    std::lock_guard<std::mutex> hold(picmutex);
    for (long long i = 0; *text != 0; i++) {
        const unsigned char *g = glyph(nextcodepoint(text));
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
    // Nearest pixel (nearest), so that a picture the size of the rectangle is
    // copied exactly.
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
        const std::uint32_t *src = &im.px[static_cast<std::size_t>(nearest(r, H, im.h)) * im.w];
        std::uint32_t *dst = pic[top + r];
        for (long long c = x0; c < x1; c++)
            dst[left + c] = src[nearest(c, W, im.w)];
    }
}

namespace {

// What a draw of a file into a rectangle of w x h pixels left to be drawn again
// (picimage): the file's bytes then, and what they came to.
struct kept {
    std::string name;
    long long w, h;
    std::vector<unsigned char> bytes;
    loadresult r;                    // LOAD_OK or LOAD_FAILED
    std::shared_ptr<const image> im; // on LOAD_OK, w x h pixels
    std::string why;                 // on LOAD_FAILED
    unsigned long used;              // when it was last drawn
};

std::mutex keptm;
std::vector<kept> keeps; // at most KEPTPICTURES
unsigned long draws;     // counts the draws that use keeps

// Whether the two files' bytes are the same, compared eight at a time, 256
// bytes to a test: the page's C library compares memory a byte at a time, too
// slowly for a photo's bytes at every draw, and a test per eight bytes would
// keep the compiler from comparing more at once.
bool same(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    if (a.size() != b.size())
        return false;
    const std::size_t n = a.size(), blocks = n / 256;
    const unsigned char *p = a.data(), *q = b.data();
    for (std::size_t i = 0; i < blocks; i++, p += 256, q += 256) {
        std::uint64_t differ = 0;
        for (int k = 0; k < 256; k += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, p + k, 8);
            std::memcpy(&y, q + k, 8);
            differ |= x ^ y;
        }
        if (differ)
            return false;
    }
    return std::equal(p, a.data() + n, q);
}

// The image stretched to w x h pixels, as picdraw stretches it.
std::shared_ptr<const image> stretched(const image &im, long long w, long long h)
{
    auto s = std::make_shared<image>();
    s->px.reset(new std::uint32_t[std::size_t(w * h)]);
    s->w = static_cast<int>(w);
    s->h = static_cast<int>(h);
    for (long long r = 0; r < h; r++) {
        const std::uint32_t *src = &im.px[static_cast<std::size_t>(nearest(r, h, im.h)) * im.w];
        for (long long c = 0; c < w; c++)
            s->px[std::size_t(r * w + c)] = src[nearest(c, w, im.w)];
    }
    return s;
}

// The picture of a file's bytes for a draw into a rectangle of w x h pixels, as
// picimage promises: kept from before, or decoded now (and kept, with a copy of
// the bytes).
loadresult picture(const char *file, const std::vector<unsigned char> &bytes, long long w,
                   long long h, std::shared_ptr<const image> &out, std::string &why)
{
    {
        std::lock_guard<std::mutex> hold(keptm);
        for (kept &k : keeps)
            if (k.name == file && k.w == w && k.h == h && same(k.bytes, bytes)) {
                k.used = ++draws;
                out = k.im;
                why = k.why;
                return k.r;
            }
    }
    image im;
    const loadresult r = decodeimage(bytes.data(), bytes.size(), im, why, w, h);
    if (r == LOAD_NOMEMORY)
        return r;                             // not kept: it may draw once there is memory
    const bool keep = w <= PICW * PICH / h && // w * h <= PICW * PICH, without overflow
                      static_cast<long long>(bytes.size()) <= KEPTBYTES;
    if (r == LOAD_OK)
        out = keep ? stretched(im, w, h) : std::make_shared<const image>(std::move(im));
    if (!keep)
        return r;
    std::lock_guard<std::mutex> hold(keptm);
    long long held = static_cast<long long>(bytes.size());
    for (std::size_t i = 0; i < keeps.size(); i++)
        if (keeps[i].name == file && keeps[i].w == w && keeps[i].h == h)
            keeps.erase(keeps.begin() + static_cast<long>(i--)); // what it keeps now replaces it
        else
            held += static_cast<long long>(keeps[i].bytes.size());
    while (!keeps.empty() && (keeps.size() >= std::size_t(KEPTPICTURES) || held > KEPTBYTES)) {
        auto least = std::min_element(keeps.begin(), keeps.end(),
                                      [](const kept &a, const kept &b) { return a.used < b.used; });
        held -= static_cast<long long>(least->bytes.size());
        keeps.erase(least);
    }
    keeps.push_back({file, w, h, bytes, r, out, r == LOAD_OK ? "" : why, ++draws});
    return r;
}

// What each drawing thread reads files into, kept from draw to draw: a file
// read at every draw (a photo of half a megabyte, twice a move) then costs no
// fresh memory, which is pages from the system, zeroed, at every draw. Given
// back after a file larger than READKEPT.
thread_local std::vector<unsigned char> readbuf;
constexpr std::size_t READKEPT = 16u << 20;

} // namespace

imgresult picimage(const char *file, int left, int top, int right, int bottom, std::string &why)
{
    std::vector<unsigned char> &bytes = readbuf;
    std::shared_ptr<const image> im;
    loadresult r = LOAD_NOMEMORY;
    try {
        bytes.clear();
        r = readpicture(file, bytes, why);
        if (r == LOAD_OK)
            r = picture(file, bytes, std::abs(static_cast<long long>(right) - left) + 1,
                        std::abs(static_cast<long long>(bottom) - top) + 1, im, why);
    } catch (const std::bad_alloc &) {
        r = LOAD_NOMEMORY;
    }
    if (bytes.capacity() > READKEPT)
        std::vector<unsigned char>().swap(bytes);
    if (r != LOAD_OK)
        return r == LOAD_FAILED ? IMG_FAILED : IMG_NOMEMORY;
    picdraw(*im, left, top, right, bottom);
    return IMG_DRAWN;
}
