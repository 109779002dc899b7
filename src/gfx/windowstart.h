// windowstart.h: the hand-over between initwindow, on the game's thread, and a
// back end's window thread, which makes the window.
#pragma once

#include <string>

// Window thread: the window is up and takes requests, or could not be made (why).
void windowstarted(bool ok, const std::string &why);

// initwindow: waits until the window thread has said; true when the window is
// up, otherwise false with the reason in why.
bool awaitwindow(std::string &why);

// True once the window is up: requests to the window thread may be sent.
bool windowisup();
