// pressprobe: a bare program on the graphics layer for the window tests. It opens
// the window and prints each left-button press it takes as "x y", one line per
// press, flushed at once.
//   --draw  first writes "probe" at (10,10) in size-2 text
//   --slow  sleeps 300 ms after taking each press (presses made meanwhile
//           collapse into the newest)
#include "graphics.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char **argv)
{
    bool slow = false, draw = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--slow") == 0)
            slow = true;
        else if (std::strcmp(argv[i], "--draw") == 0)
            draw = true;
    }
    initwindow(520, 280, "Press probe", 0, 0, false, true);
    if (draw) {
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
        outtextxy(10, 10, "probe");
    }
    for (;;) {
        while (!ismouseclick(WM_LBUTTONDOWN)) {
        }
        int x, y;
        getmouseclick(WM_LBUTTONDOWN, x, y);
        char line[32];
        int n = std::snprintf(line, sizeof line, "%d %d\n", x, y);
        std::fwrite(line, 1, static_cast<size_t>(n), stdout); // one write per line:
        std::fflush(stdout);                                  // stdout is fully buffered
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}
