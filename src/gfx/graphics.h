// graphics.h: a small window-and-picture library with a classic procedural interface:
// one window, a retained picture that stays on screen, text, image files, mouse presses.
#pragma once

enum { DEFAULT_FONT = 0 };
enum { HORIZ_DIR = 0 };
enum { WM_LBUTTONDOWN = 513 }; // a left-button press inside the drawing area

// Opens the one window: a drawing area of width x height pixels (each kept
// within 1..520 and 1..280), black, with the caption title (the program's own
// name when there is none), its outer top-left corner at (left, top), not
// resizable. Returns once the window is on the screen; a second call does
// nothing. With closeflag, closing the window ends the process with status 0
// (standard output flushed). dbflag (double-buffering) is not supported and
// ignored. When no window can be made (no display), says so on stderr and ends
// the process with status 1. Returns 0.
int initwindow(int width, int height, const char *title = nullptr, int left = 0, int top = 0,
               bool dbflag = false, bool closeflag = true);

// Text size for outtextxy: character cells of 8*charsize pixels square (1..10).
// Only DEFAULT_FONT and HORIZ_DIR exist.
void settextstyle(int font, int direction, int charsize);

// Writes text (UTF-8) in white, each character cell filled black behind its
// glyph, the first cell's top-left at (x, y); then shows the picture.
void outtextxy(int x, int y, const char *text);

// How wide outtextxy draws text at the text size now, in pixels.
int textwidth(const char *text);

// Reads and decodes the whole image file (JPEG, PNG or BMP, told by its content)
// and draws it stretched to |right-left|+1 by |bottom-top|+1 pixels, top-left at
// (left, top); then shows the picture. A file that cannot be read or decoded, or
// whose picture is over 16 megapixels, changes nothing: one line on stderr says
// why, once per file name.
void readimagefile(const char *filename, int left, int top, int right, int bottom);

// Presses and keys share one record that keeps only the newest of them: a press
// made after a key replaces it, and a key a press.

// True while a left-button press waits to be taken; takes nothing. While none
// waits it may block for a while first (until a press or key comes, or about a
// tenth of a second; a second in the browser and on Windows, where each wake-up
// costs more), so a loop that polls it does not keep a processor busy.
bool ismouseclick(int kind);

// Hands over the waiting press's drawing-area position and clears it; stores -1
// in both when none waits.
void getmouseclick(int kind, int &x, int &y);

// True while a key waits to be taken; takes nothing. Blocks like ismouseclick.
// Keys that type a printable character count, the keypad's digits type theirs
// and Backspace types '\b'; other keys (arrows, Enter, Escape...) do not count,
// nor Space while the keyboard cursor shows (below). A key held down counts once.
bool kbhit();

// Hands over the waiting key's character and clears it; waits for one when
// none waits.
int getch();

// ---- For players who do not see the window: a screen reader, a keyboard cursor.
// None of these writes anything on standard output.

// Gives text to the user's assistive technology (a screen reader) to say now,
// once: what just happened. Draws nothing.
void announce(const char *text);

// Tells assistive technology what part id (0 to 15) of the window shows, in
// words, and where it is: columns left..right, rows top..bottom, both ends
// included; words "" (or null) takes the part away. A pressable part is offered
// as a button that a screen reader can press, which is a press in its middle.
// Draws nothing. The pressable parts, in the order of their ids, are the
// keyboard cursor's stops: Left and Right show the cursor (a white frame two
// pixels wide around the part it is on; the first arrow shows where it is) and
// move it, Enter or Space (while it shows) press the part it is on as a
// left-button press in its middle would, and a press of the mouse takes the
// frame away again. The cursor is on the part last pressed, by any means; until
// then on the first pressable part described.
void describe(int id, int left, int top, int right, int bottom, const char *words,
              bool pressable = false);
