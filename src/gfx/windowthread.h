// windowthread.h: what the core gives back ends whose input arrives on a thread
// of their own (a window thread; the headless back end's caller): the hand-over
// between openwindow, on the game's thread, and the window thread, which makes
// the window; and their idle.
#pragma once

#include <string>

// Window thread: the window is up and takes requests (windowready is called),
// or could not be made (why).
void windowstarted(bool ok, const std::string &why);

// openwindow: waits until the window thread has said; true when the window is
// up, otherwise false with the reason in why.
bool awaitwindow(std::string &why);

// idle (backend.h) for these back ends is defined in windowthread.cpp: a wait
// on the input record of at most IDLEMS milliseconds, which a press or key ends
// at once. Each such back end says how long.
extern const int IDLEMS;
