// decode.cpp: what a picture's first draw costs the game, for the pictures benchmark
// (bench_run --pictures), on the desktop and, built by the windows preset, on Windows.
//
//   bench_decode FILE...   opens the window as the game does (a back end may make its
//                          decoders there), then draws each file once into a cell
//                          through readimagefile (read, header checked, decoded,
//                          stretched) and prints "FILE MS" for each; ends by itself.
//
// A first draw is a decode: nothing drawn before can stand in for it.
#include "graphics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    initwindow(520, 280, "bench_decode");
    for (int i = 1; i < argc; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        readimagefile(argv[i], 50, 100, 100, 180); // cell 0, 51x81
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - t0;
        std::printf("%s %.2f\n", argv[i], took.count());
    }
    std::fflush(stdout);
    std::_Exit(0); // the window thread is left running: no teardown to race with
}
