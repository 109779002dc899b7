// windowthread.cpp: what back ends with a window thread share: the hand-over
// between openwindow and that thread, and the wait for input.
#include "windowthread.h"

#include "backend.h"
#include "presses.h"

#include <condition_variable>
#include <mutex>

namespace {

// Never destroyed, like the input record's (inputrecord.h).
std::mutex &m = *new std::mutex;
std::condition_variable &said = *new std::condition_variable;
enum { STARTING, UP, FAILED } state = STARTING;
std::string reason;

} // namespace

void windowstarted(bool ok, const std::string &why)
{
    if (ok)
        windowready();
    std::lock_guard<std::mutex> hold(m);
    state = ok ? UP : FAILED;
    reason = why;
    said.notify_all();
}

bool awaitwindow(std::string &why)
{
    std::unique_lock<std::mutex> hold(m);
    said.wait(hold, [] { return state != STARTING; });
    why = reason;
    return state == UP;
}

void idle(unsigned seen)
{
    waitarrival(seen, IDLEMS); // a press or key wakes it at once
}
