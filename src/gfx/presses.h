// presses.h: the record of input: one slot holding the newest left-button press
// or key not yet taken, filled by the window side, emptied by the game. Also the
// rule that tells the second press of a double-click. Needs no window.
#pragma once

// How close two presses must come, in time and in pixels on each axis, for the
// second to continue a run of quick presses (a double-click, a triple-click...).
void setclickrules(unsigned ms, int px);

// A left-button press at (px, py), at time t in milliseconds (any clock that
// wraps at 2^32). Odd presses of a run are kept, replacing whatever waits; even
// ones (the second of a double-click) are not. Returns whether it was kept.
bool recordpress(unsigned long t, int px, int py);

// A key that types character c, replacing whatever waits. Until the program
// first asks for keys (keysasked) a key never replaces a waiting press, so a
// program that reads only the mouse loses no press to a key.
void recordkey(int c);
void keysasked();
bool keyswanted();

enum inputkind { NOINPUT, PRESSINPUT, KEYINPUT };

// What waits in the slot now.
inputkind waitinginput();

// Counts everything recorded so far; it changes whenever a press or key arrives.
unsigned arrivals();

// Waits up to ms milliseconds until something arrives after the count was seen.
// For back ends with a window thread; returns at once when it already has.
void waitarrival(unsigned seen, int ms);

// True when a press waits. When none does, waits up to ms milliseconds for one.
bool waitpress(int ms);

// Hands over the waiting press and empties the slot; false, with -1 in both,
// when no press waits.
bool takepress(int &px, int &py);

// Hands over the waiting key and empties the slot; -1 when no key waits.
int takekey();
