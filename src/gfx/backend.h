// backend.h: the contract between the layer's core and a back end: every function
// a back end provides (its window, its input, the repaint, the wait for input,
// the picture files, the alert, the words for assistive technology, the
// player's language, the exit), every duty it has, how it joins the build, and
// what the core gives it in return. The core (layer.cpp, picture.*, presses.*,
// font.*, access.*, formats.*, the one decoder: decode.*, decoders.cpp, bmp.cpp;
// the texts: words.*, catalogue.*; and for the back ends that want them
// imagefile.* and windowthread.*) includes no platform header but the POSIX file
// calls of imagefile.cpp, which mingw-w64 has too; a back end (desktop, web,
// windows, and headless for the tests) is the only code that includes its
// platform's, and keeps only what its platform does differently. The build
// links exactly one.
#pragma once

#include "access.h"
#include "formats.h"

#include <string>
#include <vector>

// ==== Functions a back end provides

// The program's short name: the first word of every line the layer writes on
// stderr, and the window's caption when the program gives none.
const char *progname();

// What initwindow asks for, already checked by the core: called once.
struct windowspec {
    int width, height; // the drawing area: 1..PICW by 1..PICH picture pixels
    std::string title; // the caption (never null: progname() by default)
    int left, top;     // the outer top-left corner, where the platform places windows
    bool closeends;    // closing the window ends the process with status 0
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

// describe's platform part (graphics.h), and the keyboard cursor's: every part
// of the window described now (access.h), ordered by id, and the pressable one
// that has the focus (-1: none), given after every change, from the game's
// thread; never blocks. The back end shows them to assistive technology as the
// window's children: buttons for the pressable parts, whose action is
// accesspress, and text for the others, the focused one focused (so that a
// screen reader reads a focused cell whose words change); one without a way
// to assistive technology does nothing.
void accessible(const std::vector<accesspart> &parts, int focus);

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

// Reads a picture file's bytes, whole, for a draw: every draw of a file reads
// it again (the core decodes it only when its bytes are not those it decoded
// last, picture.h), so that a file replaced between two draws shows at the next.
// On LOAD_FAILED, why says what went wrong ("No such file or directory", "is a
// directory", ...). Back ends that read the working folder link the core's
// imagefile.cpp, which reads it from disk within MAXFILEBYTES (readbytes); one
// that reads files its own way (the web one: the newest bytes the page holds)
// links its own, with the same promise.
loadresult readpicture(const char *path, std::vector<unsigned char> &out, std::string &why);

// The player's language: picks it and finds its catalogue, the platform's way
// (the desktop: the locale, as gettext reads it; Windows: the user's languages;
// the page: the reader's, as the page chose it). Called once, on the game's
// thread, before the window opens (startwords, words.h).
void startlanguage();

// A text in the player's language (words.h): one, in context when that is not
// null, or the plural of one and many for n when many is not null; the English
// when the catalogue has none. Back ends without gettext take cataloguetext
// (words.h), with the catalogue startlanguage gave usecatalogue.
const char *translated(const char *context, const char *one, const char *many, unsigned long n);

// ==== Duties no signature shows

// - Presses and keys go into the input record (presses.h) as they come, from
//   whatever thread receives them: recordpress with the press's own time and
//   its place in picture pixels, which pressat gives (the block a press lands
//   in on a window at scale n, the pixel on a canvas of any size), only
//   left-button presses inside the drawing area, and the press that brings the
//   window to the front counts; recordkey with the character a key types
//   (printable ASCII, and '\b' for Backspace; the keypad's digits type theirs
//   with or without Num Lock), once however long the key is held, and the
//   modifier keys held with it (Ctrl, Alt, the system key): what they do is the
//   core's to decide, the same on every build. The platform's double-click
//   rule goes to setclickrules.
// - A window shown at a whole-number scale takes the one dpiscale gives for
//   the screen's dpi (or the desktop's own whole-number scale, GDK_SCALE).
// - pic is read only while holding picmutex (picture.h), and held no longer
//   than one copy takes.
// - A window shows the picture again whenever the platform says it was
//   uncovered or changed scale, without being asked.
// - Standard descriptors 0, 1 and 2 are open (on /dev/null where they were
//   closed) before anything else is opened, so that no connection to a display
//   takes the place of standard output; and standard output carries the bytes
//   written, "\n" never turned into "\r\n".

// ==== How a back end joins the build

// Its files are in src/gfx/<name>/. The top CMakeLists.txt picks one back end
// for the platform it builds for and makes the library gfx of it: GFX_CORE (the
// core), the back end's own files, src/gfx/imagefile.cpp when it reads the
// working folder (readpicture) and src/gfx/windowthread.cpp when its input comes
// on a thread of its own (idle); its platform's libraries are linked PRIVATE,
// and src/gfx is the include folder of the library and of the game. The core
// links libjpeg-turbo, libpng and zlib (the builds that have no Debian package
// of them take scripts/decoders.sh's). The tests' headless back end is made
// the same way in tests/CMakeLists.txt (gfxheadless), and the fuzz targets link
// the core's formats and decoders (tests/fuzz).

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

// A screen reader's press of part id, from any thread: a press in its middle,
// as a left-button press there would be (never part of a double-click). False
// when there is no such pressable part.
bool accesspress(int id);

// The whole-number scale at which a screen of this many dots per inch shows the
// picture: the nearest to dpi / 96, from 1 to 4 (1 for a dpi that is none).
int dpiscale(double dpi);

// Also: formats.h (readheader, the walks of a JPEG's segments and a
// PNG's chunks, toobig, unreadable, overblack), decode.h (decodeimage: a
// picture's pixels), picture.h (pic, picmutex, PICW, PICH), presses.h (recordpress, pressat,
// recordkey and its modifiers, setclickrules, arrivals, waitarrival), windowthread.h (the hand-over
// between openwindow and a window thread, and idle for such back ends) and, for back ends that read
// the working folder, imagefile.h (readbytes).
