// decode.cpp: what a picture's first draw costs the game, for the pictures benchmark
// (bench_run --pictures), on the desktop and, built by the windows preset, on Windows;
// and in the page (bench/web/run.py --pictures), built by the web preset as decode.html.
//
//   bench_decode FILE...   opens the window as the game does (a back end may make its
//                          decoders there), then draws each file once into a cell
//                          through readimagefile (read, header checked, decoded,
//                          stretched) and prints "FILE MS" for each; ends by itself.
//                          The page's takes the game's three file names, in the
//                          order its address's query turns them (decode.html?1).
//
// A first draw is a decode: nothing drawn before can stand in for it. In the page a
// file's first draw also waits for its bytes from the server, and begins the
// browser's decodes of the other files the page holds: both are paid before the
// timed draws, by a draw of each into one pixel outside the picture (a decode of
// its own, at the smallest scale), so that a timed draw is what a first draw of a
// file whose bytes are there costs.
#include "graphics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// clang-format off
EM_JS(int, turn, (), { return parseInt(location.search.slice(1)) || 0; });
// clang-format on
#endif

int main(int argc, char **argv)
{
    initwindow(520, 280, "bench_decode");
    std::vector<const char *> files(argv + 1, argv + argc);
#ifdef __EMSCRIPTEN__
    const char *game[3] = {"ziel.jpg", "czer.jpg", "czarny.jpg"};
    for (int i = 0; i < 3; i++)
        files.push_back(game[(i + turn()) % 3]);
    for (const char *f : files)
        readimagefile(f, -2, -2, -2, -2);
#endif
    for (const char *f : files) {
        const auto t0 = std::chrono::steady_clock::now();
        readimagefile(f, 50, 100, 100, 180); // cell 0, 51x81
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - t0;
        std::printf("%s %.2f\n", f, took.count());
    }
    std::fflush(stdout);
#ifndef __EMSCRIPTEN__
    std::_Exit(0); // the window thread is left running: no teardown to race with
#endif
}
