// access.cpp: the parts of the window told to assistive technology, and the
// keyboard cursor that moves between the pressable ones (access.h).
#include "access.h"

#include "backend.h"
#include "picture.h"
#include "presses.h"

#include <cstdint>
#include <mutex>

namespace {

// Guards the parts and the focus, which back ends read on threads of their own.
// Never destroyed, as the input record's (inputrecord.h).
std::mutex &m = *new std::mutex;
accesspart parts[MAXPARTS];
bool used[MAXPARTS];
int focus = -1; // a pressable part, or -1

// Game thread only: the cursor's frame, when it shows, and the pixels it covers.
bool shown;
constexpr std::uint32_t FRAME = 0xffffff;
constexpr int GAP = 0, THICK = 2; // the frame's distance from the part, its width
std::vector<std::uint32_t> under;
accesspart framed; // the part the frame is around

// Calls f(x, y) for each pixel of the frame around part p that lies in the picture.
template <class F> void eachframepixel(const accesspart &p, F f)
{
    const int l = p.left - GAP - THICK, t = p.top - GAP - THICK;
    const int r = p.right + GAP + THICK, b = p.bottom + GAP + THICK;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++) {
            const bool inside =
                x >= l + THICK && x <= r - THICK && y >= t + THICK && y <= b - THICK;
            if (!inside && x >= 0 && x < PICW && y >= 0 && y < PICH)
                f(x, y);
        }
}

// The frame taken away: the pixels it covered put back.
void unframe()
{
    if (!shown || under.empty())
        return;
    std::lock_guard<std::mutex> hold(picmutex);
    std::size_t i = 0;
    eachframepixel(framed, [&](int x, int y) { pic[y][x] = under[i++]; });
    under.clear();
}

// The frame drawn around the focused part, what it covers kept.
void frame()
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (focus < 0)
            return;
        framed = parts[focus];
    }
    std::lock_guard<std::mutex> hold(picmutex);
    eachframepixel(framed, [&](int x, int y) {
        under.push_back(pic[y][x]);
        pic[y][x] = FRAME;
    });
}

// Tells the back end the parts and the focus as they are now.
void tell()
{
    int f;
    std::vector<accesspart> now = accessparts(f);
    accessible(now, f);
}

// Moves the focus (and the frame, when it shows) to part id.
void focuson(int id)
{
    {
        std::lock_guard<std::mutex> hold(m);
        if (focus == id)
            return;
    }
    unframe();
    {
        std::lock_guard<std::mutex> hold(m);
        focus = id;
    }
    if (shown) {
        frame();
        askrepaint();
    }
    tell();
}

// The pressable part before (step -1) or after (+1) the focused one, or the
// focused one at the ends.
int next(int step)
{
    std::lock_guard<std::mutex> hold(m);
    for (int id = focus + step; id >= 0 && id < MAXPARTS; id += step)
        if (used[id] && parts[id].pressable)
            return id;
    return focus;
}

} // namespace

std::vector<accesspart> accessparts(int &f)
{
    std::lock_guard<std::mutex> hold(m);
    std::vector<accesspart> out;
    for (int id = 0; id < MAXPARTS; id++)
        if (used[id])
            out.push_back(parts[id]);
    f = focus;
    return out;
}

void describepart(int id, int left, int top, int right, int bottom, const char *words,
                  bool pressable)
{
    if (id < 0 || id >= MAXPARTS)
        return;
    const bool gone = words == nullptr || *words == 0;
    {
        std::lock_guard<std::mutex> hold(m);
        accesspart &p = parts[id];
        const accesspart was = p;
        p = {id,
             left < right ? left : right,
             top < bottom ? top : bottom,
             left < right ? right : left,
             top < bottom ? bottom : top,
             gone ? std::string() : std::string(words),
             pressable && !gone};
        if (used[id] == !gone && was.words == p.words && was.left == p.left && was.top == p.top &&
            was.right == p.right && was.bottom == p.bottom && was.pressable == p.pressable)
            return; // nothing new to tell
        used[id] = !gone;
        if (focus < 0 && p.pressable)
            focus = id; // the first pressable part has the focus until another takes it
        if (focus == id && !p.pressable)
            focus = -1;
    }
    tell();
}

void takecursorkeys()
{
    for (;;) {
        const int c = waitingkey();
        if (c == KEYLEFT || c == KEYRIGHT) {
            takekey();
            if (!shown) { // the first arrow shows where the cursor is
                shown = true;
                frame();
                askrepaint();
                tell();
            } else {
                focuson(next(c == KEYLEFT ? -1 : 1));
            }
        } else if (c == '\r' || (c == ' ' && shown)) {
            takekey();
            accesspart p;
            {
                std::lock_guard<std::mutex> hold(m);
                if (!shown || focus < 0)
                    continue;
                p = parts[focus];
            }
            recordpick((p.left + p.right) / 2, (p.top + p.bottom) / 2);
        } else {
            return;
        }
    }
}

void pressedat(int px, int py, bool mouse)
{
    int at = -1;
    {
        std::lock_guard<std::mutex> hold(m);
        for (int id = 0; id < MAXPARTS && at < 0; id++)
            if (used[id] && parts[id].pressable && px >= parts[id].left && px <= parts[id].right &&
                py >= parts[id].top && py <= parts[id].bottom)
                at = id;
    }
    if (mouse && shown) { // back to the mouse: no frame until the next arrow
        unframe();
        shown = false;
        askrepaint();
    }
    if (at >= 0)
        focuson(at);
}

bool accesspress(int id)
{
    accesspart p;
    {
        std::lock_guard<std::mutex> hold(m);
        if (id < 0 || id >= MAXPARTS || !used[id] || !parts[id].pressable)
            return false;
        p = parts[id];
    }
    recordpick((p.left + p.right) / 2, (p.top + p.bottom) / 2);
    return true;
}
