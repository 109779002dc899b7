// backend.h: the contract between the layer's core and a back end: every function
// a back end provides, every duty it has, how it joins the build, and what the
// core gives it in return. The core (layer.cpp, picture.*, presses.*, font.*,
// formats.*, decoded.cpp, and for the back ends that want them imagefile.* and
// windowthread.*) includes no platform header; a back end (desktop, web, windows, and headless
// for the tests) is the only code that includes its platform's, and keeps only
// what its platform does differently. The build links exactly one.
#pragma once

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

// Decoders: a picture whose first bytes say it is of that kind, its header
// already read and checked by the core (readheader, formats.h: at least 1x1, at
// most MAXPIXELS, every length within the file, a JPEG's scans counted), decoded
// into exactly the declared w x h pixels, row by row from the top, each
// 0x00RRGGBB, for a draw into a rectangle of rectw x recth pixels (0 x 0: none)
// that a JPEG's decoder may decode it reduced for, as the rule below says
// (reduction()); the others take it only as a hint of what comes. A decoder still
// refuses what it reads as too large (toobig gives the reason) and allocates no
// more than the declared picture needs plus what the file holds; any other
// refusal's reason is worded by unreadable(). LOAD_NOMEMORY when memory ran
// out. decodeimage refuses a result of any other size.
//
// The pixels are the same on every build (the reference tests hold the builds to
// ImageMagick's or Pillow's decode of the same file):
// - as stored: EXIF orientation is not followed (the page takes it out before
//   the browser sees the file: web/pixels.h);
// - no colour management: ICC profiles and PNG's gAMA, cHRM, sRGB and iCCP are
//   not applied; samples are drawn as the file holds them;
// - 16-bit samples are cut to their top byte, not rounded (as browsers show them);
// - gray is drawn as equal red, green and blue; palettes are looked up;
// - a CMYK or YCCK JPEG holds inverted inks (255 is no ink, as Adobe's programs
//   write them, with or without Adobe's marker): red, green and blue are C, M
//   and Y, each times K over 255, rounded to the nearest;
// - transparency (a PNG's alpha or tRNS) is laid over black by the core's one
//   rule, overblack (formats.h), from straight, not premultiplied, colour and
//   opacity: a decoder asks its platform for those (WIC for 32bppBGRA, the
//   browser for premultiplyAlpha 'none') and rounds nothing itself.
//
// Large JPEGs at a reduced scale, the one exception to "exactly": a picture
// drawn into a rectangle of at most half its width and half its height loses
// most of its pixels to the stretch, and a JPEG decoder can leave them out for a
// fraction of the time (a scaled inverse DCT: a 3000x4000 photo at 1/8 in a
// quarter of the time of the whole). The rule, on every build:
// - only a JPEG, and only by d = 2, 4 or 8 where the picture is at least d times
//   the rectangle's width and d times its height, so that each side keeps at
//   least the rectangle's pixels: reduction() below gives the largest such d
//   (1, none, for the game's own 51x81 pictures in their 51x81 cells, for any
//   picture drawn at its own size or larger, and for PNG and BMP). A decoder
//   takes that d, a smaller one of 2, 4, 8, or none, as its platform can.
// - Reduced by d, the picture is ceil(w/d) x ceil(h/d) pixels; its pixel (x, y)
//   stands for the d x d block of the whole picture's pixels from (d*x, d*y),
//   cut at the right and bottom edges. It is not exact: each channel of each
//   pixel lies within REDUCEDMAX levels of that block's mean in the whole
//   picture as decoded here, and within REDUCEDMEAN on average over the picture
//   (for photographs and the tests' pictures; a scaled DCT has no clipping and
//   its own rounding, so a block of hard, saturated edges can lie further).
//   The stretch then takes the nearest pixel of the reduced picture, as of any.
// - The kept pixels (picture.h) are those of the same decode: a file drawn again
//   into a rectangle of the same size shows exactly what it showed.
//
// A decoder may run on any thread, and on two at once for two files: what it
// keeps between calls (WIC's factory and its decoders' classes) is made once,
// under a lock. The core calls it from the thread that draws.
loadresult decodejpeg(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                      image &out, std::string &why);
loadresult decodepng(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why);
loadresult decodebmp(const unsigned char *data, std::size_t size, long long rectw, long long recth,
                     image &out, std::string &why);

// How far a reduced-scale JPEG's pixels may lie from the means of their blocks
// (the rule above): each channel of each pixel, and on average over the picture.
constexpr int REDUCEDMAX = 48;
constexpr double REDUCEDMEAN = 2.0;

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
// and src/gfx is the include folder of the library and of the game. The tests'
// headless back end is made the same way in tests/CMakeLists.txt (gfxheadless),
// and the fuzz targets link formats.cpp alone (tests/fuzz).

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

// Decodes bytes already in memory, by their content, for a draw into a
// rectangle of rectw x recth pixels (0 x 0: none, the picture whole):
// readheader first, then the back end's decoder for that kind, given the
// rectangle. On LOAD_OK, out is exactly the size the header declared, or that
// size reduced as the rule above lets a JPEG's decoder reduce it (anything else
// is refused), every pixel 0x00RRGGBB; on any other result out is empty and, on
// LOAD_FAILED, why says why.
loadresult decodeimage(const unsigned char *data, std::size_t size, image &out, std::string &why,
                       long long rectw = 0, long long recth = 0);

// The largest reduction a picture of this kind and size may be decoded at for a
// rectangle of rectw x recth pixels, as the rule above says: 8, 4 or 2 for a
// JPEG at least that many times the rectangle both ways, else 1 (none).
int reduction(const pictureinfo &info, long long rectw, long long recth);

// How many times a back end's decoder has been called in this process (by
// decodeimage): the tests' and the benchmarks' count of decodes.
unsigned long decodecount();

// The whole-number scale at which a screen of this many dots per inch shows the
// picture: the nearest to dpi / 96, from 1 to 4 (1 for a dpi that is none).
int dpiscale(double dpi);

// Also: formats.h (readheader, the walks of a JPEG's segments and a
// PNG's chunks, toobig, unreadable, overblack), picture.h (pic, picmutex, PICW,
// PICH), presses.h (recordpress, pressat, recordkey and its modifiers,
// setclickrules, arrivals, waitarrival), windowthread.h (the hand-over between
// openwindow and a window thread, and idle for such back ends) and, for back
// ends that read the working folder, imagefile.h (readbytes).
