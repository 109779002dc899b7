// inputrecord.h: what the record of input (presses.h) holds, for presses.cpp,
// which keeps it, and for the tests' support, which empties it between cases.
#pragma once

#include "presses.h"

#include <condition_variable>
#include <mutex>

struct inputrecord {
    inputkind waiting = NOINPUT; // what is in the slot
    int slotx = 0, sloty = 0;    // where the press was
    bool slotmouse = true;       // it was the mouse's (not recordpick's)
    int slotkey = 0;             // the key's character
    unsigned count = 0;          // arrivals so far
    bool keysread = false;       // the program reads keys

    unsigned clickms = 500; // the rule for quick presses (setclickrules)
    int clickpx = 4;
    bool anyyet = false;      // a press came before
    unsigned long lastt = 0;  // when and where the last one came
    int lastx = 0, lasty = 0; //
    unsigned long runlen = 0; // its place in the current run of quick presses
};

// The record, guarded by inputmutex; inputarrived is told of every arrival.
// Never destroyed: a thread that ends the process by exit() must not wait, in a
// destructor, for the game thread that waits on them.
extern inputrecord &input;
extern std::mutex &inputmutex;
extern std::condition_variable &inputarrived;
