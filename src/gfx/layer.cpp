// layer.cpp: the operations of graphics.h that are the same on every platform:
// the window's checks, text, image files and their messages, and taking presses
// and keys from the input record; the merging of repaint requests, and the
// scale of a screen's dpi. The back end (backend.h) opens the window, shows the
// picture and waits for input.
#include "access.h"
#include "backend.h"
#include "font.h"
#include "graphics.h"
#include "picture.h"
#include "presses.h"
#include "words.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

int textsize = 1; // game thread only

std::atomic<bool> windowup{false};     // the window takes repaint requests
std::atomic<bool> repaintasked{false}; // one is on its way, not yet taken

// After the line saying a file could not be drawn, once in the whole run and
// only for a missing file: where the program looked for its pictures and, where
// the back end knows them, where its own are and how to start it there.
void tellwhere(const char *file)
{
    static bool said;
    std::string here, own, start;
    if (said || !wherepictures(file, here, own, start))
        return;
    said = true;
    if (here.empty())
        return;
    // TRANSLATORS: %s is a folder; after it, where the installed pictures are.
    std::string line = format(_("looked for the pictures in %s (the working folder)"), here);
    if (!own.empty())
        // TRANSLATORS: the folder of the installed pictures, and the command that
        // starts the game there.
        line += format(_("; its own are in %s: %s"), own, start);
    std::fprintf(stderr, "%s: %s\n", progname(), line.c_str());
}

// True when something of this kind waits; when nothing does, first lets the
// back end wait a while for input. A key nobody has asked for yet counts as
// nothing, so a loop on ismouseclick alone never spins over one. The keyboard
// cursor's keys are the core's, never the program's (takecursorkeys).
bool awaitinput(inputkind kind)
{
    takecursorkeys();
    unsigned seen = arrivals();
    inputkind now = waitinginput();
    if (now == NOINPUT || (now == KEYINPUT && !keyswanted())) {
        idle(seen);
        takecursorkeys();
        now = waitinginput();
    }
    return now == kind;
}

} // namespace

// Asks the back end to show the picture; asks again only once it has taken the
// request, so that a burst of drawing costs one repaint, not one each.
void askrepaint()
{
    if (!windowup || repaintasked.exchange(true))
        return;
    requestrepaint();
}

[[noreturn]] void endprocess(int status, const std::string &why)
{
    static std::mutex once; // a second caller waits here until the first has ended it all
    once.lock();
    exitprocess(status, why.empty() ? "" : std::string(progname()) + ": " + why + "\n");
}

int dpiscale(double dpi)
{
    const double s = std::floor(dpi / 96 + 0.5);
    return !(s >= 1) ? 1 : s > 4 ? 4 : static_cast<int>(s);
}

void windowready() { windowup = true; }

void takerepaint() { repaintasked = false; }

int initwindow(int width, int height, const char *title, int left, int top, bool, bool closeflag)
{
    static bool started; // game thread only
    if (started)
        return 0;
    started = true;
    startwords(); // before the window's thread, which may say why it ends
    windowspec w;
    w.width = width < 1 ? 1 : width < PICW ? width : PICW;
    w.height = height < 1 ? 1 : height < PICH ? height : PICH;
    w.title = title ? title : progname();
    w.left = left;
    w.top = top;
    w.closeends = closeflag;
    std::string why;
    if (!openwindow(w, why))
        endprocess(1, format(_("cannot open the window: %s"), why));
    return 0;
}

void settextstyle(int, int, int charsize)
{
    textsize = charsize < 1 ? 1 : charsize > 10 ? 10 : charsize;
}

void outtextxy(int x, int y, const char *text)
{
    pictext(x, y, text, textsize);
    askrepaint();
}

int textwidth(const char *text) { return 8 * textsize * textlength(text); }

void readimagefile(const char *filename, int left, int top, int right, int bottom)
{
    static std::mutex m;
    static std::set<std::string> told; // files already complained about
    std::string why;
    switch (picimage(filename, left, top, right, bottom, why)) {
    case IMG_DRAWN: askrepaint(); break;
    case IMG_FAILED: {
        std::lock_guard<std::mutex> hold(m);
        if (told.insert(filename).second) {
            // TRANSLATORS: a picture file's name, and why it cannot be drawn.
            const std::string line = format(_("cannot draw %s: %s"), filename, why);
            std::fprintf(stderr, "%s: %s\n", progname(), line.c_str());
            tellwhere(filename);
        }
        break;
    }
    // The library's own box, in its own words on every build.
    case IMG_NOMEMORY: alert("Error", "Insufficient memory to read image"); break;
    }
}

bool ismouseclick(int kind) { return kind == WM_LBUTTONDOWN && awaitinput(PRESSINPUT); }

void getmouseclick(int kind, int &x, int &y)
{
    if (kind != WM_LBUTTONDOWN) {
        x = y = -1;
        return;
    }
    bool mouse = true;
    if (takepress(x, y, &mouse))
        pressedat(x, y, mouse);
}

bool kbhit()
{
    keysasked();
    return awaitinput(KEYINPUT);
}

int getch()
{
    keysasked();
    for (;;) {
        takecursorkeys();
        const unsigned seen = arrivals();
        const int c = takekey();
        if (c >= 0)
            return c;
        idle(seen);
    }
}

void announce(const char *text)
{
    if (text && *text)
        announcetext(text);
}

void describe(int id, int left, int top, int right, int bottom, const char *words, bool pressable)
{
    describepart(id, left, top, right, bottom, words, pressable);
}
