// layer.cpp: the operations of graphics.h that are the same on every platform:
// text, image files, and taking presses and keys from the input record. The
// back end (backend.h) shows the picture and waits for input.
#include "backend.h"
#include "graphics.h"
#include "imagefile.h"
#include "picture.h"
#include "presses.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

int textsize = 1; // game thread only

// True when something of this kind waits; when nothing does, first lets the
// back end wait a while for input. A key nobody has asked for yet counts as
// nothing, so a loop on ismouseclick alone never spins over one.
bool awaitinput(inputkind kind)
{
    unsigned seen = arrivals();
    inputkind now = waitinginput();
    if (now == NOINPUT || (now == KEYINPUT && !keyswanted())) {
        idle(seen);
        now = waitinginput();
    }
    return now == kind;
}

} // namespace

void settextstyle(int, int, int charsize)
{
    textsize = charsize < 1 ? 1 : charsize > 10 ? 10 : charsize;
}

void outtextxy(int x, int y, const char *text)
{
    pictext(x, y, text, textsize);
    askrepaint();
}

void readimagefile(const char *filename, int left, int top, int right, int bottom)
{
    static std::mutex m;
    static std::set<std::string> told; // files already complained about
    std::string why;
    switch (picimage(filename, left, top, right, bottom, why)) {
    case IMG_DRAWN:
        askrepaint();
        break;
    case IMG_FAILED: {
        std::lock_guard<std::mutex> hold(m);
        if (told.insert(filename).second) {
            std::fprintf(stderr, "%s: cannot draw %s: %s\n", progname(), filename, why.c_str());
            picturemissing(filename);
        }
        break;
    }
    case IMG_NOMEMORY:
        nomemory();
        break;
    }
}

bool ismouseclick(int kind)
{
    return kind == WM_LBUTTONDOWN && awaitinput(PRESSINPUT);
}

void getmouseclick(int kind, int &x, int &y)
{
    if (kind != WM_LBUTTONDOWN) {
        x = y = -1;
        return;
    }
    takepress(x, y);
}

bool kbhit()
{
    keysasked();
    return awaitinput(KEYINPUT);
}

int getch()
{
    keysasked();
    int c;
    while ((c = takekey()) < 0)
        idle(arrivals());
    return c;
}
