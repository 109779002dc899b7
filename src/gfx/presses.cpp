// presses.cpp: the one-slot press record and the counting of quick presses.
#include "presses.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex m;
std::condition_variable arrived;
bool waiting;     // a press is in the slot
int slotx, sloty; // where

unsigned clickms = 500;
int clickpx = 4;
bool anyyet;           // a press came before
unsigned long lastt;   // when and where the last one came
int lastx, lasty;
unsigned long runlen;  // its place in the current run of quick presses

} // namespace

void setclickrules(unsigned ms, int px)
{
    std::lock_guard<std::mutex> hold(m);
    clickms = ms;
    clickpx = px;
}

bool recordpress(unsigned long t, int px, int py)
{
    std::lock_guard<std::mutex> hold(m);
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
    waiting = true;
    arrived.notify_all();
    return true;
}

bool waitpress(int ms)
{
    std::unique_lock<std::mutex> hold(m);
    if (!waiting && ms > 0)
        arrived.wait_for(hold, std::chrono::milliseconds(ms), [] { return waiting; });
    return waiting;
}

bool takepress(int &px, int &py)
{
    std::lock_guard<std::mutex> hold(m);
    if (!waiting) {
        px = py = -1;
        return false;
    }
    px = slotx;
    py = sloty;
    waiting = false;
    return true;
}
