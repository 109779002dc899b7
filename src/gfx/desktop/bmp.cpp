// bmp.cpp: BMP pictures decoded by SDL into 0x00RRGGBB pixels; decodeimage has
// read the picture's size from its header and refused it if too large.
#include "backend.h"

#include <SDL.h>
#include <cstring>
#include <new>

loadresult decodebmp(const unsigned char *data, std::size_t size, image &out, std::string &why)
{
    SDL_Surface *s = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
    SDL_Surface *c = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0) : nullptr;
    SDL_FreeSurface(s);
    if (c == nullptr)
        return unreadable("BMP", SDL_GetError(), why);
    out.w = c->w;
    out.h = c->h;
    out.px.reset(new (std::nothrow) std::uint32_t[std::size_t(c->w) * c->h]);
    if (!out.px) {
        SDL_FreeSurface(c);
        return LOAD_NOMEMORY;
    }
    for (int r = 0; r < c->h; r++)
        std::memcpy(&out.px[std::size_t(r) * c->w],
                    static_cast<unsigned char *>(c->pixels) + std::size_t(r) * c->pitch,
                    sizeof(std::uint32_t) * c->w);
    SDL_FreeSurface(c);
    return LOAD_OK;
}
