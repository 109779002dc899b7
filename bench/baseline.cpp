// baseline.cpp: the least a program can do to show a 520x280 black window with SDL2,
// for the benchmark to compare Hop Swap with. It starts as the game's graphics layer
// does (X11 video driver, no framebuffer acceleration, no signal handlers, no X
// compose table unless the user names one), fills the window surface black, shows
// it, and then waits for events until the window is closed (showing the surface
// again when exposed). It makes its window on the main thread, where the game's
// window thread is a second one.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int, char **)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_baseline: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *win = SDL_CreateWindow("Hop Swap baseline", 0, 0, 520, 280, 0);
    if (win == nullptr) {
        std::fprintf(stderr, "bench_baseline: SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface *s = SDL_GetWindowSurface(win);
    if (s == nullptr) {
        std::fprintf(stderr, "bench_baseline: SDL_GetWindowSurface: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    SDL_UpdateWindowSurface(win);
    SDL_Event e;
    while (SDL_WaitEvent(&e)) {
        if (e.type == SDL_QUIT)
            break;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            SDL_UpdateWindowSurface(win);
    }
    // Ends at once, as the game does: tearing SDL down first (SDL_DestroyWindow,
    // SDL_Quit) here sometimes ended in an X BadWindow error and exit status 1.
    return 0;
}
