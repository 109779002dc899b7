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

// Which picture pixel a press lands in along one axis: at is where it came,
// from the first pixel of the drawing area as shown, whose pixels picture
// pixels are shown shown long (in window pixels at a whole-number scale, or in a
// page's CSS pixels at any size). -1 when it is outside the drawing area.
int pressat(double at, double shown, int pixels);

// Modifier keys held with a key, as a back end tells them to recordkey: Ctrl,
// Alt, and the system key (Super, Windows, Command or Meta).
enum { KEYCTRL = 1, KEYALT = 2, KEYSYSTEM = 4 };

// The keys of the keyboard cursor that type no character, as a back end tells
// them to recordkey (Enter, the keypad's too, is '\r'): the core moves the
// cursor with them (access.h), and no program sees them as keys.
enum { KEYLEFT = 0x100, KEYRIGHT = 0x101 };

// A key that types character c (or is KEYLEFT, KEYRIGHT), with the modifier
// keys mods held. With Ctrl,
// Alt or the system key held a key does nothing, the keypad's digits included,
// the same on every build: such keys are the desktop's and the browser's
// shortcuts. Otherwise it replaces whatever waits, except that until the
// program first asks for keys (keysasked) a key never replaces a waiting press,
// so a program that reads only the mouse loses no press to a key. Returns
// whether the key counts (no such modifier held).
bool recordkey(int c, int mods);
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

// A press made other than with the mouse (the keyboard cursor's Enter, a
// screen reader's action on a button) at (px, py): it replaces whatever waits,
// and never starts or continues a run of quick presses.
void recordpick(int px, int py);

// Hands over the waiting press and empties the slot; false, with -1 in both,
// when no press waits. mouse (when given) says whether it was the mouse's.
bool takepress(int &px, int &py, bool *mouse = nullptr);

// The waiting key, left in the slot; -1 when no key waits.
int waitingkey();

// Hands over the waiting key and empties the slot; -1 when no key waits.
int takekey();
