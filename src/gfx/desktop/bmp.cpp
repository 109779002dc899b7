// bmp.cpp: BMP pictures decoded by SDL into 0x00RRGGBB pixels; decodeimage has
// read the picture's size from its header and refused it if too large.
#include "backend.h"

#include <SDL.h>
#include <cstring>
#include <new>

namespace {

// A channel of mask's bits widened to 8 bits by repeating them, as ImageMagick
// and stb_image widen them (5 bits of 4 make 33, of 31 make 255). SDL's own
// conversion only shifts them (4 makes 32, 31 makes 248: a white 5-6-5 BMP
// would show grey).
std::uint32_t channel(std::uint32_t px, std::uint32_t mask, int shift, int loss)
{
    const int bits = 8 - loss;
    if (bits <= 0)
        return 0;
    std::uint32_t x = ((px & mask) >> shift) << loss;
    for (int k = bits; k < 8; k += bits)
        x |= x >> bits;
    return x & 0xff;
}

} // namespace

loadresult decodebmp(const unsigned char *data, std::size_t size, long long, long long, image &out,
                     std::string &why)
{
    SDL_Surface *s = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
    if (s == nullptr)
        return unreadable("BMP", SDL_GetError(), why);
    out.px.reset(new (std::nothrow) std::uint32_t[std::size_t(s->w) * s->h]);
    if (!out.px) {
        SDL_FreeSurface(s);
        return LOAD_NOMEMORY;
    }
    const SDL_PixelFormat *f = s->format;
    if (f->palette == nullptr && f->BytesPerPixel == 2) {
        // Bit fields of under 8 bits a channel (5-6-5, 5-5-5), widened here.
        for (int r = 0; r < s->h; r++) {
            const auto *row = reinterpret_cast<const Uint16 *>(
                static_cast<unsigned char *>(s->pixels) + std::size_t(r) * s->pitch);
            std::uint32_t *to = &out.px[std::size_t(r) * s->w];
            for (int x = 0; x < s->w; x++)
                to[x] = channel(row[x], f->Rmask, f->Rshift, f->Rloss) << 16 |
                        channel(row[x], f->Gmask, f->Gshift, f->Gloss) << 8 |
                        channel(row[x], f->Bmask, f->Bshift, f->Bloss);
        }
        out.w = s->w;
        out.h = s->h;
        SDL_FreeSurface(s);
        return LOAD_OK;
    }
    SDL_Surface *c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(s);
    if (c == nullptr) {
        out.px.reset();
        return unreadable("BMP", SDL_GetError(), why);
    }
    // SDL may fill the unused top byte with 0xff: the pixels are 0x00RRGGBB
    // whatever it leaves there.
    for (int r = 0; r < c->h; r++) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(
            static_cast<unsigned char *>(c->pixels) + std::size_t(r) * c->pitch);
        std::uint32_t *to = &out.px[std::size_t(r) * c->w];
        for (int x = 0; x < c->w; x++)
            to[x] = row[x] & 0xffffff;
    }
    out.w = c->w;
    out.h = c->h;
    SDL_FreeSurface(c);
    return LOAD_OK;
}
