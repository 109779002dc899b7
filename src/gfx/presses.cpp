// presses.cpp: the one-slot input record and the counting of quick presses.
#include "presses.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex m;
std::condition_variable arrived;
inputkind waiting; // what is in the slot
int slotx, sloty;  // where the press was
int slotkey;       // the key's character
unsigned count;    // arrivals so far
bool keysread;     // the program reads keys

unsigned clickms = 500;
int clickpx = 4;
bool anyyet;         // a press came before
unsigned long lastt; // when and where the last one came
int lastx, lasty;
unsigned long runlen; // its place in the current run of quick presses

// Puts k in the slot and wakes the waiters, after letting go of m: a waiter
// woken while m is still held would only wait again, for m (under Wine, one
// more round trip to its server for every press).
void fill(std::unique_lock<std::mutex> &held, inputkind k)
{
    waiting = k;
    count++;
    held.unlock();
    arrived.notify_all();
}

} // namespace

void setclickrules(unsigned ms, int px)
{
    std::lock_guard<std::mutex> hold(m);
    clickms = ms;
    clickpx = px;
}

bool recordpress(unsigned long t, int px, int py)
{
    std::unique_lock<std::mutex> hold(m);
    unsigned long dt = (t - lastt) & 0xffffffffUL;
    bool quick = anyyet && dt <= clickms && std::abs(px - lastx) <= clickpx &&
                 std::abs(py - lasty) <= clickpx;
    runlen = quick ? runlen + 1 : 1;
    anyyet = true;
    lastt = t;
    lastx = px;
    lasty = py;
    if (runlen % 2 == 0)
        return false;
    slotx = px;
    sloty = py;
    fill(hold, PRESSINPUT);
    return true;
}

void keysasked()
{
    std::lock_guard<std::mutex> hold(m);
    keysread = true;
}

bool keyswanted()
{
    std::lock_guard<std::mutex> hold(m);
    return keysread;
}

int pressat(double at, double shown, int pixels)
{
    if (!(at >= 0 && at < shown)) // NaN too
        return -1;
    const double p = std::floor(at * pixels / shown);
    return p < pixels ? static_cast<int>(p) : pixels - 1;
}

bool recordkey(int c, int mods)
{
    if (mods & (KEYCTRL | KEYALT | KEYSYSTEM))
        return false;
    std::unique_lock<std::mutex> hold(m);
    if (!keysread && waiting == PRESSINPUT)
        return true;
    slotkey = c;
    fill(hold, KEYINPUT);
    return true;
}

inputkind waitinginput()
{
    std::lock_guard<std::mutex> hold(m);
    return waiting;
}

unsigned arrivals()
{
    std::lock_guard<std::mutex> hold(m);
    return count;
}

void waitarrival(unsigned seen, int ms)
{
    std::unique_lock<std::mutex> hold(m);
    arrived.wait_for(hold, std::chrono::milliseconds(ms), [seen] { return count != seen; });
}

bool waitpress(int ms)
{
    std::unique_lock<std::mutex> hold(m);
    if (waiting != PRESSINPUT && ms > 0)
        arrived.wait_for(hold, std::chrono::milliseconds(ms), [] { return waiting == PRESSINPUT; });
    return waiting == PRESSINPUT;
}

bool takepress(int &px, int &py)
{
    std::lock_guard<std::mutex> hold(m);
    if (waiting != PRESSINPUT) {
        px = py = -1;
        return false;
    }
    px = slotx;
    py = sloty;
    waiting = NOINPUT;
    return true;
}

int takekey()
{
    std::lock_guard<std::mutex> hold(m);
    if (waiting != KEYINPUT)
        return -1;
    waiting = NOINPUT;
    return slotkey;
}
