// presses.h: the record of left-button presses: one slot, filled by the window
// thread, emptied by the game thread. Needs no window.
#pragma once

// How close two presses must come, in time and in pixels on each axis, for the
// second to continue a run of quick presses (a double-click, a triple-click...).
void setclickrules(unsigned ms, int px);

// The window thread's report of a left-button press at (px, py), at time t in
// milliseconds (any clock that wraps at 2^32). Odd presses of a run are kept,
// replacing one not yet taken; even ones (the second of a double-click) are
// not. Returns whether it was kept.
bool recordpress(unsigned long t, int px, int py);

// True when a press waits. When none does, waits up to ms milliseconds for one.
bool waitpress(int ms);

// Hands over the waiting press and empties the slot; false, with -1 in both,
// when none waits.
bool takepress(int &px, int &py);
