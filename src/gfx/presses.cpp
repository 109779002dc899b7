// presses.cpp: the one-slot input record and the counting of quick presses.
#include "presses.h"

#include "inputrecord.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

// Presses and keys overwrite one shared slot under inputmutex, and each one stored raises a
// counter and wakes the waiters; the takers empty the slot under the same mutex. A reader must
// fetch arrivals before looking at the slot and pass that count to waitarrival, or it could sleep
// through an input that came in between. The run of quick presses is kept apart from the slot, so
// taking a press does not end a run.
inputrecord &input = *new inputrecord;
std::mutex &inputmutex = *new std::mutex;
std::condition_variable &inputarrived = *new std::condition_variable;

namespace {

// Puts k in the slot and wakes the waiters, after letting go of the mutex: a
// waiter woken while it is still held would only wait again, for the mutex
// (under Wine, one more round trip to its server for every press).
void fill(std::unique_lock<std::mutex> &held, inputkind k)
{
    // The caller has already written the slot's other fields under this same lock, so no taker
    // sees a new kind with old data.
    input.waiting = k;
    input.count++;
    held.unlock();
    inputarrived.notify_all();
}

} // namespace

void setclickrules(unsigned ms, int px)
{
    std::lock_guard<std::mutex> hold(inputmutex);
    input.clickms = ms;
    input.clickpx = px;
}

bool recordpress(unsigned long t, int px, int py)
{
    std::unique_lock<std::mutex> hold(inputmutex);
    // The mask keeps the difference right across the clock's wrap, also where long has 64 bits:
    // from 0xfffffff0 to 0x10 is 32 ms.
    unsigned long dt = (t - input.lastt) & 0xffffffffUL;
    bool quick = input.anyyet && dt <= input.clickms &&
                 std::abs(px - input.lastx) <= input.clickpx &&
                 std::abs(py - input.lasty) <= input.clickpx;
    input.runlen = quick ? input.runlen + 1 : 1;
    // Updated for dropped presses too, so each press is measured against the one just before it:
    // four quick presses count 1, 2, 3, 4, and the first and third are kept.
    input.anyyet = true;
    input.lastt = t;
    input.lastx = px;
    input.lasty = py;
    if (input.runlen % 2 == 0)
        return false;
    input.slotx = px;
    input.sloty = py;
    input.slotmouse = true;
    fill(hold, PRESSINPUT);
    return true;
}

void recordpick(int px, int py)
{
    std::unique_lock<std::mutex> hold(inputmutex);
    input.slotx = px;
    input.sloty = py;
    input.slotmouse = false;
    fill(hold, PRESSINPUT);
}

void keysasked()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    input.keysread = true;
}

bool keyswanted()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    return input.keysread;
}

int pressat(double at, double shown, int pixels)
{
    if (!(at >= 0 && at < shown)) // NaN too
        return -1;
    // With 520 pixels shown 1040 long, 3.0 gives 1.5 and so pixel 1.
    const double p = std::floor(at * pixels / shown);
    // Rounding just below the far edge could give pixels itself, one past the last.
    return p < pixels ? static_cast<int>(p) : pixels - 1;
}

bool recordkey(int c, int mods)
{
    if (mods & (KEYCTRL | KEYALT | KEYSYSTEM))
        return false;
    std::unique_lock<std::mutex> hold(inputmutex);
    // The key is dropped without counting as an arrival, yet still reported as one that counts.
    if (!input.keysread && input.waiting == PRESSINPUT)
        return true;
    input.slotkey = c;
    fill(hold, KEYINPUT);
    return true;
}

inputkind waitinginput()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    return input.waiting;
}

unsigned arrivals()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    return input.count;
}

void waitarrival(unsigned seen, int ms)
{
    std::unique_lock<std::mutex> hold(inputmutex);
    // The test for a changed count ignores spurious wakeups and still works when the counter
    // wraps.
    inputarrived.wait_for(hold, std::chrono::milliseconds(ms),
                          [seen] { return input.count != seen; });
}

bool takepress(int &px, int &py, bool *mouse)
{
    std::lock_guard<std::mutex> hold(inputmutex);
    if (input.waiting != PRESSINPUT) {
        px = py = -1;
        return false;
    }
    px = input.slotx;
    py = input.sloty;
    if (mouse)
        *mouse = input.slotmouse;
    input.waiting = NOINPUT;
    return true;
}

int waitingkey()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    return input.waiting == KEYINPUT ? input.slotkey : -1;
}

int takekey()
{
    std::lock_guard<std::mutex> hold(inputmutex);
    if (input.waiting != KEYINPUT)
        return -1;
    input.waiting = NOINPUT;
    return input.slotkey;
}
