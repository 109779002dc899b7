// access.h: the core's side of assistive technology and of the keyboard cursor:
// the parts of the window the program describes (describe, graphics.h), which
// the back end gives to a screen reader (accessible, backend.h), and the
// cursor that Left and Right move between the pressable ones, drawn as a frame
// around the one it is on once an arrow key has been used. Needs no window.
#pragma once

#include <string>
#include <vector>

// One part of the window as the program described it: its place in picture
// pixels (both ends included) and its words; a pressable one is a button.
struct accesspart {
    int id;
    int left, top, right, bottom;
    std::string words;
    bool pressable;
};

// Parts have ids 0 to MAXPARTS - 1.
constexpr int MAXPARTS = 16;

// describe's work (graphics.h), on the game thread: keeps the part (or takes it
// away when words is empty) and tells the back end.
void describepart(int id, int left, int top, int right, int bottom, const char *words,
                  bool pressable);

// Game thread, before any input is looked at: takes the keyboard cursor's keys
// from the input record. Left and Right show the cursor (the first time, on the
// part it is on) and move it to the pressable part before or after in the order
// of the ids, staying at the ends; Enter, and Space, once the cursor shows,
// press the part it is on (recordpick in its middle). Enter and the arrows
// otherwise do nothing: no program sees them as keys.
void takecursorkeys();

// Game thread, for a press the program has taken at (px, py): the pressable
// part there, if any, has the focus from now on; a press of the mouse takes
// the cursor's frame away (the player plays with the mouse again).
void pressedat(int px, int py, bool mouse);

// The parts as described now, ordered by id, and the pressable part that has
// the focus (-1 while none has), for the back end (any thread).
std::vector<accesspart> accessparts(int &focus);
