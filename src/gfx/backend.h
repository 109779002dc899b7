// backend.h: the contract between the layer's core and a back end: every function
// a back end provides, every duty it has, and what the core gives it in return.
// The core (layer.cpp, picture.*, presses.*, font.*, formats.cpp, imagefile.*,
// windowthread.*) includes no platform header; a back end (desktop, web, windows,
// and headless for the tests) is the only code that includes its platform's, and
// keeps only what its platform does differently. The build links exactly one.
#pragma once

#include "imagefile.h"

#include <string>

// ==== Functions a back end provides

// The program's short name: the first word of every line the layer writes on
// stderr, and the window's caption when the program gives none.
const char *progname();

// What initwindow asks for, already checked by the core: called once.
struct windowspec {
    int width, height;  // the drawing area: 1..PICW by 1..PICH picture pixels
    std::string title;  // the caption (never null: progname() by default)
    int left, top;      // the outer top-left corner, where the platform places windows
    bool closeends;     // closing the window ends the process with status 0
};

// initwindow's platform part: opens the window, its drawing area black (the
// picture, which starts black), not resizable, and returns true once it is on
// the screen and takes repaint requests; by then it has called windowready().
// Returns false, with the reason in why, when no window can be made: the core
// then says "cannot open the window: <why>" and ends the process with status 1.
bool openwindow(const windowspec &w, std::string &why);

// Asks the window side to show the picture soon. Called by the core at most
// once until the window side calls takerepaint(), from any thread; never blocks
// (not on the window, not on a pipe, not on picmutex).
void requestrepaint();

// Waits a while for input: returns as soon as a press or key arrives after the
// arrivals count was `seen` (presses.h), or when a short time has passed, so
// that a program that polls neither spins nor misses input. Also called before
// there is a window. Back ends whose input arrives on a thread of its own take
// the one in windowthread.cpp.
void idle(unsigned seen);

// Shows text to the user in a box of its own, titled where the platform's boxes
// have titles, and returns once the user has seen it.
void alert(const char *title, const char *text);

// announce's platform part: hands text (never empty) to the user's assistive
// technology to say, where the platform gives a program a way to; a back end
// without one does nothing. Writes nothing on standard output or stderr.
void announcetext(const char *text);

// For the line the core writes once in a run when a picture file is missing.
// False when the file is there after all (unreadable: the line before said
// why). Otherwise true, with the folder the program looked in (here; empty when
// it cannot be told) and, when the program's own pictures are elsewhere and
// hold this file, their folder (own) and the command that starts the program
// there (start); both empty otherwise.
bool wherepictures(const char *file, std::string &here, std::string &own, std::string &start);

// The end of the one way out of the process (endprocess, below): writes line
// (if any) on stderr, gives standard output at most half a second to go out (a
// reader that stopped reading never keeps the game alive), and ends the process
// with status, without running other threads' clean-up.
[[noreturn]] void exitprocess(int status, const std::string &line);

// Decoders: a picture whose first bytes say it is of that kind, its header
// already read and checked by the core (readheader, imagefile.h: at least 1x1,
// at most MAXPIXELS, every length within the file, a JPEG's scans counted),
// decoded into exactly the declared w x h pixels, each 0x00RRGGBB, transparent
// parts over black. A decoder still refuses what it reads as too large (toobig
// gives the reason) and allocates no more than the declared picture needs plus
// what the file holds; any other refusal's reason is worded by unreadable().
// LOAD_NOMEMORY when memory ran out. decodeimage refuses a result of another
// size than the header's.
loadresult decodejpeg(const unsigned char *data, std::size_t size, image &out, std::string &why);
loadresult decodepng(const unsigned char *data, std::size_t size, image &out, std::string &why);
loadresult decodebmp(const unsigned char *data, std::size_t size, image &out, std::string &why);

// loadimage (imagefile.h) comes from the core's imagefile.cpp, which reads the
// file from disk; a back end that reads files its own way (the web one fetches
// them beside the page) links its own instead, with the same promise.

// ==== Duties no signature shows

// - Presses and keys go into the input record (presses.h) as they come, from
//   whatever thread receives them: recordpress with the press's own time and
//   its place in picture pixels (a window shown at scale n gives the block a
//   press lands in), only left-button presses inside the drawing area, and the
//   press that brings the window to the front counts; recordkey with the
//   character a key types (printable ASCII, and '\b' for Backspace; the
//   keypad's digits type theirs with or without Num Lock), once however long
//   the key is held. The platform's
//   double-click rule goes to setclickrules.
// - pic is read only while holding picmutex (picture.h), and held no longer
//   than one copy takes.
// - A window shows the picture again whenever the platform says it was
//   uncovered or changed scale, without being asked.
// - Standard descriptors 0, 1 and 2 are open (on /dev/null where they were
//   closed) before anything else is opened, so that no connection to a display
//   takes the place of standard output; and standard output carries the bytes
//   written, "\n" never turned into "\r\n".

// ==== What the core gives a back end

// The one way out of the process, whichever thread comes first (the others wait
// here until it is over): says "<progname>: <why>" on stderr when why is not
// empty, and ends the process with status through exitprocess. Closing the
// window (when closeends) comes here with status 0.
[[noreturn]] void endprocess(int status, const std::string &why = "");

// The window is on the screen and takes repaint requests: from now on the core
// passes them on (requestrepaint). Called by openwindow, or by its window thread.
void windowready();

// The window side is about to copy the picture for a request: the next drawing
// asks again. Called before the copy, so that nothing drawn is left unshown.
void takerepaint();

// Also: picture.h (pic, picmutex, PICW, PICH), presses.h (recordpress,
// recordkey, setclickrules, arrivals, waitarrival), imagefile.h (decodeimage,
// readheader, readbytes, toobig, unreadable) and windowthread.h (the hand-over between
// openwindow and a window thread, and idle for such back ends).
