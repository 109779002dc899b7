// windowstart.cpp: the hand-over between initwindow and the window thread.
#include "windowstart.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex m;
std::condition_variable said;
enum { STARTING, UP, FAILED } state = STARTING;
std::string reason;
// Mirrors state being UP, but atomic, so windowisup reads it without taking m.
std::atomic<bool> up{false};

} // namespace

void windowstarted(bool ok, const std::string &why)
{
    std::lock_guard<std::mutex> hold(m);
    state = ok ? UP : FAILED;
    up = ok;
    reason = why;
    said.notify_all();
}

bool awaitwindow(std::string &why)
{
    std::unique_lock<std::mutex> hold(m);
    // Testing state lets a report made before this wait began return at once, and sends a spurious
    // wake-up back to waiting.
    said.wait(hold, [] { return state != STARTING; });
    why = reason;
    return state == UP;
}

bool windowisup() { return up; }
